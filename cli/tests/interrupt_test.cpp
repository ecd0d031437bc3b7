// Ctrl-C while `orv31t record` waits for a trigger that never comes: the
// waiting loop stops the instrument (the stop frame is in the simulator's
// call log), closes it, leaves no output file and returns 130.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "orv31t_sim.h"
#include "results.h"

namespace {

const uint8_t kStopFrame[5] = {0x20, 0x01, 0x00, 0x00, 0xDF};

constexpr size_t kNotFound = SIZE_MAX;

// Index of the first FT_Write from `from` on whose bytes begin with `first`
// and are `length` long; kNotFound when there is none (yet).
size_t FindWrite(size_t from, uint8_t first, uint32_t length) {
    SimLogEntry entry;
    for (size_t i = from; OrvSim_LogEntry(i, &entry) == 0; ++i)
        if (entry.call == SIM_FT_WRITE && entry.dataLength == length && entry.data[0] == first) return i;
    return kNotFound;
}

}  // namespace

int main() {
    OrvSim_Reset();
    // Calibrated -10..10; the default sine of amplitude 5 never reaches 6.
    OrvSim_AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);

    const std::string out = "interrupt_test_never.csv";
    remove(out.c_str());
    const std::vector<std::string> args = {"orv31t", "record",    "--trigger", "0",     "--level",
                                           "6",      "--timeout", "60",        "--out", out};

    // Interrupt once the triggered start batch (30 bytes) has gone out.
    std::atomic<bool> started{false};
    std::thread interrupter([&started] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            if (FindWrite(0, 0x22, 30) != kNotFound) {
                started = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        raise(SIGINT);
    });
    const auto began = std::chrono::steady_clock::now();
    int exitCode = RunCommandLine(args);
    interrupter.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    int failures = 0;
    auto check = [&failures](bool good, const char *what) {
        if (!good) {
            printf("FAIL: %s\n", what);
            ++failures;
        }
    };
    check(started, "the triggered start was never sent");
    check(exitCode == kExitInterrupted, "exit status is not 130");
    check(seconds < 20.0, "the interruption was not noticed before the time-out");
    size_t start = FindWrite(0, 0x22, 30);
    size_t stop = start == kNotFound ? kNotFound : FindWrite(start, 0x20, 5);
    check(stop != kNotFound, "no stop frame after the start");
    if (stop != kNotFound) {
        SimLogEntry entry;
        OrvSim_LogEntry(stop, &entry);
        check(memcmp(entry.data, kStopFrame, sizeof kStopFrame) == 0, "the stop frame is not 20 01 00 00 DF");
    }
    check(OrvSim_OpenHandleCount() == 0, "the instrument was left open");
    FILE *left = fopen(out.c_str(), "rb");
    check(left == nullptr, "an output file was left behind");
    if (left != nullptr) fclose(left);
    if (failures != 0) {
        printf("exit %d after %.3f s; the D2XX writes:\n", exitCode, seconds);
        for (size_t i = 0; i < OrvSim_LogSize(); ++i) {
            SimLogEntry entry;
            if (OrvSim_LogEntry(i, &entry) == 0 && entry.call == SIM_FT_WRITE)
                printf("  %zu: %u bytes from 0x%02X, status %u\n", i, static_cast<unsigned>(entry.dataLength),
                       entry.dataLength > 0 ? entry.data[0] : 0, static_cast<unsigned>(entry.status));
        }
    }
    if (failures == 0) printf("PASS: interrupted recording stopped (exit %d)\n", exitCode);
    return failures == 0 ? 0 : 1;
}
