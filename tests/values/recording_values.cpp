// Writes one simulated recording, read back through ORV31T_ReadMemory, as
// text: per sample its code and the bit pattern of its calibrated value.
// Every build (native, 32-bit and 64-bit Windows) runs it, and the files
// must be identical byte for byte (make test-values).
// Usage: recording_values OUTPUT
#include <stdio.h>
#include <string.h>

#include <vector>

#include "ORV31T.h"
#include "orv31t_sim.h"

namespace {

// Calibration points whose slope and offset are not exact in binary, and a
// noise signal reaching past both ends of the code range.
constexpr double kPoint1Value = -9.87654321;
constexpr uint16_t kPoint1Code = 117;
constexpr double kPoint2Value = 10.0123456789;
constexpr uint16_t kPoint2Code = 65003;
constexpr int32_t kCount = 16384;
constexpr int32_t kInterval = 100;

int Fail(const char *what, long value) {
    fprintf(stderr, "recording_values: %s (%ld)\n", what, value);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return Fail("usage: recording_values OUTPUT", argc);
    OrvSim_Reset();
    int device = OrvSim_AttachInstrument("3001", 0, kPoint1Value, kPoint1Code, kPoint2Value, kPoint2Code);
    SimSignal noise = {SIM_SIGNAL_NOISE, 11.0, 0.25, 0.0, 0.0, 20240517u};
    if (device <= 0 || OrvSim_SetSignal(device, &noise) != 0) return Fail("simulated instrument not set up", device);
    OrvSim_SetSamplesPerRead(device, 3000);

    ORV31T_HANDLE handle = 0;
    ORV31T_RESULT result = ORV31T_Open(&handle);
    if (result != ORV31T_OK) return Fail("ORV31T_Open failed", result);
    result = ORV31T_Start(handle, 0, kInterval, kCount);
    if (result != ORV31T_OK) return Fail("ORV31T_Start failed", result);
    uint8_t running = 1;
    for (int poll = 0; running && poll < 1000; ++poll) {
        result = ORV31T_GetStatus(handle, &running, nullptr, nullptr, nullptr);
        if (result != ORV31T_OK) return Fail("ORV31T_GetStatus failed", result);
    }
    if (running) return Fail("the recording did not end", 0);
    std::vector<double> values(kCount);
    result = ORV31T_ReadMemory(handle, values.data(), 0, kCount);
    if (result != ORV31T_OK) return Fail("ORV31T_ReadMemory failed", result);
    ORV31T_Close(handle);

    FILE *out = fopen(argv[1], "wb");
    if (out == nullptr) return Fail("cannot write the output file", 0);
    for (int32_t i = 0; i < kCount; ++i) {
        uint64_t bits = 0;
        memcpy(&bits, &values[static_cast<size_t>(i)], sizeof bits);
        fprintf(out, "%04x %08lx%08lx\n", OrvSim_SignalCode(device, static_cast<uint32_t>(i)),
                static_cast<unsigned long>(bits >> 32), static_cast<unsigned long>(bits & 0xFFFFFFFFu));
    }
    return fclose(out) == 0 ? 0 : Fail("cannot write the output file", 0);
}
