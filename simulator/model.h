// The simulator's one shared model: attached devices, open handles, the call
// log, injected faults and the counters, all behind one lock. The D2XX calls,
// the control interface and the configuration loader all work on it.
#ifndef ORV31T_SIM_MODEL_H
#define ORV31T_SIM_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instrument.h"
#include "orv31t_sim.h"

namespace orvsim {

struct Device {
    int id;
    std::string description;
    std::string serial;
    uint8_t userArea[SIM_USER_AREA_SIZE];
    Instrument instrument;
};

struct Handle {
    int device;
    std::vector<uint8_t> reply;  // bytes waiting for FT_Read
    size_t replyHead;            // first byte not yet delivered
    uint32_t resets;
    uint32_t purgeMask;
    uint32_t readTimeout;
    uint32_t writeTimeout;
    uint32_t latency;
};

struct Fault {
    uint32_t status;
    int skip;       // calls still to let pass before failing
    int remaining;  // calls still to fail; -1 for every call
};

constexpr uint32_t kNoLimit = UINT32_MAX;

struct Model {
    std::vector<std::unique_ptr<Device>> devices;  // attached, in attach order
    int nextDeviceId = 1;
    std::map<uintptr_t, Handle> handles;  // open handles only
    std::vector<SimLogEntry> log;
    std::vector<uint64_t> logThreads;  // the calling thread of each entry (OrvSim_ThreadTag)
    std::vector<std::unique_ptr<uint8_t[]>> logStore;  // data of entries, freed at a reset
    size_t logStoreUsed = 0;                           // bytes used in the last block
    size_t logStoreBlockSize = 0;
    Fault faults[SIM_CALL_COUNT] = {};
    uint32_t writeLimit = kNoLimit;
    uint32_t readLimit = kNoLimit;
    int readLimitSkip = 0;  // reads still to pass whole before readLimit applies
    bool logging = true;
    uint32_t userAreaLimit = kNoLimit;
    int nullHandleOpens = 0;  // opens still to answer FT_OK with a null handle
    int staleHandleUses = 0;
    int protocolErrors = 0;
};

// The lock and the model. The model is created, with its start-up
// configuration loaded, on first use; call with the lock held.
std::mutex &ModelLock();
Model &TheModel();

Device *FindDevice(Model &model, int id);
int AttachDevice(Model &model, const char *description, const char *serial, const uint8_t *userArea);
void ResetModel(Model &model);
// Reset, then the devices of a configuration file: 0, -1 when the file cannot
// be read, or the number of the first line not understood. Each such line is
// described in problems, when given, as "path:line: key: why".
int LoadConfigFile(Model &model, const char *path, std::vector<std::string> *problems = nullptr);
// What the model holds when ORV31T_SIM_CONFIG names no file.
void AttachDefaultInstrument(Model &model);
void BuildUserArea(uint8_t *userArea, uint8_t deviceType, double point1Value, uint16_t point1Code, double point2Value,
                   uint16_t point2Code);

}  // namespace orvsim

#endif
