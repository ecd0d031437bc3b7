// The simulated instrument behind one attached device: the frame decoder, the
// registers, the recording engine and the sample memory. Kept apart from the
// D2XX layer so that the instrument's behaviour can be read (and changed) in
// one place, without the handle and log bookkeeping around it.
//
// Nothing here locks: every function is called with the model lock held.
#ifndef ORV31T_SIM_INSTRUMENT_H
#define ORV31T_SIM_INSTRUMENT_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <vector>

#include "orv31t_sim.h"

namespace orvsim {

constexpr uint32_t kRingSizeType0 = 0x200000;
constexpr uint32_t kRingSizeType1 = 0x80000;
constexpr uint32_t kDefaultSamplesPerRead = 4096;
constexpr double kDefaultNanosecondsPerTick = 10.0;

// Command bytes the instrument understands.
enum : uint8_t {
    CMD_CONTROL = 0x20,
    CMD_MODE = 0x22,
    CMD_COUNT = 0x23,
    CMD_INTERVAL = 0x24,
    CMD_TRIGGER_LEVEL = 0x25,
    CMD_TRIGGER_SETTING = 0x26,
    CMD_READOUT_ADDRESS = 0x29,
    CMD_READOUT_COUNT = 0x2A,
    CMD_GET_STATUS = 0x41,
    CMD_GET_MODE = 0x42,
    CMD_GET_COUNT = 0x43,
    CMD_GET_WRITE_POINTER = 0x48,
    CMD_GET_TRIGGER_ADDRESS = 0x4C,
};
enum : uint32_t { CONTROL_STOP = 1, CONTROL_START = 2, CONTROL_READOUT = 8 };

// Conversion between codes and calibrated values, derived from the user area
// the same way the host library derives it.
struct Calibration {
    double gain;
    double offset;
};
Calibration CalibrationFromUserArea(const uint8_t *userArea);

// The signal in calibrated units at sample i, and its code (rounded, clamped
// to 0..65535; a value that is not a number gives 0).
double SignalValue(const SimSignal &signal, uint64_t sampleIndex);
uint16_t SignalCode(const SimSignal &signal, const Calibration &calibration, uint64_t sampleIndex);
SimSignal DefaultSignal();
// The period of a periodic signal when it is a whole number of samples, else 0.
uint32_t WholePeriod(const SimSignal &signal);

constexpr int kRegisterCount = 5;  // 0x41, 0x42, 0x43, 0x48, 0x4C
// Index of a register read command in Instrument::forced, or -1.
int RegisterIndex(uint8_t command);

struct Instrument {
    uint32_t ringSize;             // M: a power of two
    std::vector<uint16_t> memory;  // M codes once first needed, empty before
    SimSignal signal;
    Calibration calibration;
    std::vector<uint16_t> periodCodes;  // one period of codes, when the period allows; built on demand

    // Settings as the frames left them (raw 24-bit parameters).
    uint32_t modeWord;
    uint32_t countParameter;
    uint32_t intervalParameter;
    uint32_t levelCode;
    uint32_t settingParameter;
    uint32_t readoutAddress;
    uint32_t readoutCountParameter;
    uint32_t framesReceived;

    // Recording engine.
    bool running;
    bool fired;     // trigger condition met
    bool done;      // the requested samples were all written
    bool fullTurn;  // the write pointer has wrapped at least once
    uint32_t writePointer;
    uint32_t triggerAddress;
    uint64_t written;   // samples written since the start, pre-trigger included
    uint32_t recorded;  // samples counted towards the count: from the trigger sample on
    uint16_t previousCode;
    std::chrono::steady_clock::time_point startTime;

    // Progress.
    uint32_t samplesPerRead;
    bool realtime;
    double nanosecondsPerTick;

    bool forced[kRegisterCount];
    uint32_t forcedValue[kRegisterCount];
};

// A fresh instrument of the device type named by byte 0 of the user area.
Instrument NewInstrument(const uint8_t *userArea);
void SetSignal(Instrument &instrument, const SimSignal &signal);

// Takes the bytes of one write; replies (register values, readout samples) are
// appended to `reply`. Returns the number of protocol errors found.
int InstrumentReceive(Instrument &instrument, const uint8_t *bytes, size_t length, std::vector<uint8_t> &reply);

// Runs the recording on by up to `samples` samples.
void AdvanceRecording(Instrument &instrument, uint64_t samples);
// The 24-bit register value a read command would give now (no progress made).
uint32_t RegisterValue(const Instrument &instrument, uint8_t command);

void WriteMemory(Instrument &instrument, uint32_t address, const uint16_t *codes, uint32_t count);
void ReadMemory(Instrument &instrument, uint32_t address, uint16_t *codes, uint32_t count);

}  // namespace orvsim

#endif
