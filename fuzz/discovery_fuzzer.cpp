// Discovery against devices with input-chosen descriptions and serial texts
// of any length and content, and input-chosen failures of FT_ListDevices.
// Without injected failures the results must match an independent reading:
// the instruments are the devices described exactly "ORV-31T" whose serial
// text has at most 9 characters (at most 127 of them, in attach order), and
// each serial text reads as strtol reads it. A number from discovery must
// open the first device carrying exactly its decimal text, or, when no device
// carries that text, none. With failures injected, the results must stay
// within the defined codes and out-parameters untouched on failure.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ORV31T.h"
#include "orv31t_sim.h"

namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr ORV31T_HANDLE kHandleSentinel = 0xEE;
constexpr int kMaxListed = 127;
constexpr size_t kMaxSerialLength = 9;

[[noreturn]] void Fail(const char *what, int line) {
    fprintf(stderr, "discovery_fuzzer: check failed at line %d: %s\n", line, what);
    abort();
}
#define CHECK(condition)                              \
    do {                                              \
        if (!(condition)) Fail(#condition, __LINE__); \
    } while (0)

struct Device {
    std::string description;
    std::string serial;
};

// Text up to its first NUL, as the C string the simulator receives.
std::string CText(const std::string &text) { return std::string(text.c_str()); }

std::string PickText(FuzzedDataProvider &in, const char *usual) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return usual;
        case 1: return CText(std::string(usual) + in.ConsumeRandomLengthString(4));
        default: return CText(in.ConsumeRandomLengthString(80));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    OrvSim_Reset();

    std::vector<Device> devices;
    // Now and then more instruments than the list holds.
    int deviceCount =
        in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegralInRange(120, 140) : in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < deviceCount; ++i) {
        Device device;
        device.description = PickText(in, "ORV-31T");
        device.serial = in.ConsumeBool() ? std::to_string(in.ConsumeIntegral<int16_t>()) : PickText(in, "1001");
        OrvSim_Attach(device.description.c_str(), device.serial.c_str(), nullptr);  // zero user area: type 0
        devices.push_back(device);
    }
    bool faults = in.ConsumeIntegralInRange(0, 3) == 0;
    if (faults) {
        uint32_t status = in.ConsumeIntegralInRange<uint32_t>(1, 22);
        int skip = in.ConsumeIntegralInRange(0, 2 * deviceCount + 2);
        OrvSim_FailCallAfter(SIM_FT_LIST_DEVICES, status, skip, in.ConsumeIntegralInRange(-1, 3));
    }

    std::vector<std::string> expected;
    for (const Device &device : devices)
        if (device.description == "ORV-31T" && device.serial.size() <= kMaxSerialLength &&
            static_cast<int>(expected.size()) < kMaxListed)
            expected.push_back(device.serial);

    int32_t count = kSentinel;
    ORV31T_RESULT result = ORV31T_GetNumberOfDevices(&count);
    CHECK(result >= ORV31T_OK && result <= ORV31T_NO_MEMORY);
    if (result != ORV31T_OK) {
        CHECK(faults && count == kSentinel);
    } else {
        CHECK(count >= 0 && count <= static_cast<int32_t>(expected.size()));
        if (!faults) CHECK(count == static_cast<int32_t>(expected.size()));
    }

    // Every position, one past the end and one before the start.
    int positions = static_cast<int>(expected.size()) + 1;
    for (int index = -1; index < positions; ++index) {
        int32_t serial = kSentinel;
        result = ORV31T_GetSerialNumber(index, &serial);
        CHECK(result >= ORV31T_OK && result <= ORV31T_NO_MEMORY);
        if (result != ORV31T_OK) {
            CHECK(serial == kSentinel);
            if (!faults && index >= 0 && index < positions - 1) {
                long value = strtol(expected[index].c_str(), nullptr, 10);
                CHECK(value == 0 && result == ORV31T_DEVICE_NOT_FOUND);
            }
            continue;
        }
        CHECK(index >= 0 && index < positions - 1);
        CHECK(serial != 0);
        if (faults) continue;
        CHECK(serial == strtol(expected[index].c_str(), nullptr, 10));

        // The number opens the first device whose serial text is exactly its
        // decimal form, whatever that device's description.
        std::string text = std::to_string(serial);
        bool present = false;
        for (const Device &device : devices) present = present || device.serial == text;
        ORV31T_HANDLE handle = kHandleSentinel;
        result = ORV31T_OpenBySerialNumber(serial, &handle);
        if (present) {
            CHECK(result == ORV31T_OK && handle == 0);
            CHECK(ORV31T_Close(handle) == ORV31T_OK);
        } else {
            CHECK(result == ORV31T_DEVICE_NOT_FOUND && handle == kHandleSentinel);
        }
    }
    OrvSim_FailCall(SIM_FT_LIST_DEVICES, 0, 0);
    CHECK(OrvSim_OpenHandleCount() == 0);
    OrvSim_Reset();
    return 0;
}
