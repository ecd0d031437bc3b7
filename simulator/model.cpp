// Life cycle of the shared model: its lock, its creation with the start-up
// configuration, attaching devices and resetting.
#include "model.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace orvsim {

// The lock is a function-local static, so it is built on first use.
std::mutex &ModelLock() {
    static std::mutex lock;
    return lock;
}

// On the first call, a non-empty ORV31T_SIM_CONFIG names a file to load, and every problem
// reported is printed to stderr. Without that variable, one default instrument is attached.
Model &TheModel() {
    static Model *model = nullptr;
    if (model == nullptr) {
        // Never freed: D2XX calls may still arrive while the process unloads.
        model = new Model();
        const char *path = getenv("ORV31T_SIM_CONFIG");
        if (path != nullptr && path[0] != '\0') {
            std::vector<std::string> problems;
            if (LoadConfigFile(*model, path, &problems) < 0)
                fprintf(stderr, "ftd2xx simulator: %s: cannot read the file\n", path);
            for (const std::string &problem : problems) fprintf(stderr, "ftd2xx simulator: %s\n", problem.c_str());
        } else {
            AttachDefaultInstrument(*model);
        }
    }
    return *model;
}

// This is a linear search that returns null for an id that was never attached or has since been
// detached.
Device *FindDevice(Model &model, int id) {
    for (std::unique_ptr<Device> &device : model.devices)
        if (device->id == id) return device.get();
    return nullptr;
}

// The layout is: byte 0 holds the type, bytes 2 to 9 and 10 to 17 hold the two values as double
// bit patterns low byte first, and bytes 18 to 21 hold the two codes low byte first. All other
// bytes are zero.
void BuildUserArea(uint8_t *userArea, uint8_t deviceType, double point1Value, uint16_t point1Code, double point2Value,
                   uint16_t point2Code) {
    memset(userArea, 0, SIM_USER_AREA_SIZE);
    userArea[0] = deviceType;
    uint64_t bits;
    memcpy(&bits, &point1Value, 8);
    for (int i = 0; i < 8; ++i) userArea[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    memcpy(&bits, &point2Value, 8);
    for (int i = 0; i < 8; ++i) userArea[10 + i] = static_cast<uint8_t>(bits >> (8 * i));
    userArea[18] = static_cast<uint8_t>(point1Code);
    userArea[19] = static_cast<uint8_t>(point1Code >> 8);
    userArea[20] = static_cast<uint8_t>(point2Code);
    userArea[21] = static_cast<uint8_t>(point2Code >> 8);
}

// Ids count up from nextDeviceId and are not reused until a reset. Null texts become empty, and
// the instrument is built from the device's own copy of the user area.
int AttachDevice(Model &model, const char *description, const char *serial, const uint8_t *userArea) {
    std::unique_ptr<Device> device(new Device());
    device->id = model.nextDeviceId++;
    device->description = description ? description : "";
    device->serial = serial ? serial : "";
    if (userArea)
        memcpy(device->userArea, userArea, SIM_USER_AREA_SIZE);
    else
        memset(device->userArea, 0, SIM_USER_AREA_SIZE);
    device->instrument = NewInstrument(device->userArea);
    int id = device->id;
    model.devices.push_back(std::move(device));
    return id;
}

// This default maps code 0 to -10 and code 65535 to +10 on a type 0 instrument.
void AttachDefaultInstrument(Model &model) {
    uint8_t userArea[SIM_USER_AREA_SIZE];
    BuildUserArea(userArea, 0, -10.0, 0, 10.0, 65535);
    AttachDevice(model, "ORV-31T", "1001", userArea);
}

// Clearing logStore frees the bytes that logged data pointers refer to. Ids restart at 1, and
// logging is switched back on.
void ResetModel(Model &model) {
    model.devices.clear();
    model.nextDeviceId = 1;
    model.handles.clear();
    model.log.clear();
    model.logThreads.clear();
    model.logStore.clear();
    model.logStoreUsed = 0;
    model.logStoreBlockSize = 0;
    for (Fault &fault : model.faults) fault = Fault{0, 0, 0};
    model.writeLimit = kNoLimit;
    model.readLimit = kNoLimit;
    model.readLimitSkip = 0;
    model.logging = true;
    model.userAreaLimit = kNoLimit;
    model.nullHandleOpens = 0;
    model.staleHandleUses = 0;
    model.protocolErrors = 0;
}

}  // namespace orvsim
