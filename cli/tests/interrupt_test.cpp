// Ctrl-C while `orv31t record` waits for a trigger that never comes: the
// waiting loop stops the instrument (the stop frame is in the simulator's
// call log), closes it, leaves no output file and returns 130.
// With the argument "series": Ctrl-C in a series (`--repeat 0`) stops the
// running recording the same way and keeps the finished captures.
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

size_t CountWrites(uint8_t first, uint32_t length) {
    size_t count = 0;
    for (size_t i = FindWrite(0, first, length); i != kNotFound; i = FindWrite(i + 1, first, length)) ++count;
    return count;
}

bool Exists(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file != nullptr) fclose(file);
    return file != nullptr;
}

// Captures finish at once until the first is written; then the clock
// runs so slowly that the recording running, or the next one, never does:
// Ctrl-C comes while one is running, whichever it is.
int InterruptSeries() {
    OrvSim_Reset();
    const int device = OrvSim_AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
    remove("interrupt_series.csv");
    for (int n = 1; n <= 99; ++n) remove(("interrupt_series_" + std::to_string(n) + ".csv").c_str());
    const std::vector<std::string> args = {"orv31t",    "record",
                                           "--repeat",  "0",
                                           "--trigger", "0",
                                           "--level",   "0",
                                           "--timeout", "60",
                                           "--out",     "interrupt_series_{n}.csv",
                                           "--index",   "interrupt_series.csv"};
    std::atomic<bool> stalled{false};
    std::thread interrupter([&stalled, device] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool slowed = false;
        while (std::chrono::steady_clock::now() < give_up) {
            if (!slowed && Exists("interrupt_series_1.csv")) {
                OrvSim_SetRealtime(device, 1, 1e12);
                slowed = true;
            }
            SimInstrumentState state;
            if (slowed && OrvSim_GetState(device, &state) == 0 && state.recording) {
                stalled = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        raise(SIGINT);
    });
    const int exitCode = RunCommandLine(args);
    interrupter.join();

    int failures = 0;
    auto check = [&failures](bool good, const char *what) {
        if (!good) {
            printf("FAIL: series: %s\n", what);
            ++failures;
        }
    };
    check(stalled, "no recording was left running");
    check(exitCode == kExitInterrupted, "exit status is not 130");
    size_t lastStart = kNotFound;
    for (size_t i = FindWrite(0, 0x22, 30); i != kNotFound; i = FindWrite(i + 1, 0x22, 30)) lastStart = i;
    const size_t stop = lastStart == kNotFound ? kNotFound : FindWrite(lastStart, 0x20, 5);
    check(stop != kNotFound, "no stop frame after the last start");
    if (stop != kNotFound) {
        SimLogEntry entry;
        OrvSim_LogEntry(stop, &entry);
        check(memcmp(entry.data, kStopFrame, sizeof kStopFrame) == 0, "the stop frame is not 20 01 00 00 DF");
    }
    check(OrvSim_OpenHandleCount() == 0, "the instrument was left open");
    // Every capture before the running one stays and is listed, also one
    // that was being written when Ctrl-C came; the running one is not.
    const size_t starts = CountWrites(0x22, 30);
    size_t rows = 0;
    if (FILE *index = fopen("interrupt_series.csv", "rb")) {
        for (int c = fgetc(index); c != EOF; c = fgetc(index)) rows += c == '\n' ? 1 : 0;
        fclose(index);
    }
    const size_t kept = rows > 0 ? rows - 1 : 0;
    check(kept >= 1 && kept + 1 == starts, "the index does not list every finished capture");
    for (size_t n = 1; n <= kept; ++n)
        check(Exists("interrupt_series_" + std::to_string(n) + ".csv"), "a finished capture was lost");
    for (size_t n = kept + 1; n <= starts; ++n)
        check(!Exists("interrupt_series_" + std::to_string(n) + ".csv"), "an unfinished capture was written");
    if (failures == 0) printf("PASS: interrupted series stopped, finished captures kept\n");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "series") return InterruptSeries();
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
