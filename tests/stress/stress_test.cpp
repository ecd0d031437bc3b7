// Many threads at once, each with its own instruments: opening, starting,
// polling, reading back and closing in loops, while short-lived threads come
// and go. Handles are published to every thread; a foreign handle must name
// nothing unless the thread that tries it has its own device in that slot.
// The run time is bounded (ORV31T_STRESS_MS overrides it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ORV31T.h"
#include "orv31t_sim.h"

namespace {

constexpr int kWorkers = 8;
constexpr int kDevicesPerWorker = 3;
constexpr int kChurnDevices = 4;
constexpr int kSlots = 128;
constexpr int32_t kFirstSerial = 7000;
constexpr int32_t kReadCount = 64;
constexpr long kMinShortLived = 64;
constexpr long kMinCycles = 3;

int RunMilliseconds() {
    const char *text = getenv("ORV31T_STRESS_MS");
    if (text != nullptr && atoi(text) > 0) return atoi(text);
#ifdef _WIN32
    return 1000;  // every Wine thread start is costly
#else
    return 3000;
#endif
}

// Handles seen by any thread, for others to try.
std::atomic<int> g_published[kWorkers * kDevicesPerWorker];

struct Outcome {
    long cycles = 0;
    long foreignTries = 0;
    std::vector<std::string> failures;
    void Expect(bool ok, const std::string &what) {
        if (!ok && failures.size() < 10) failures.push_back(what);
    }
};

// One worker: open its own devices, record, poll, read back, try foreign
// handles, close; again until the deadline.
void Worker(int worker, std::chrono::steady_clock::time_point deadline, Outcome *out) {
    bool own[kSlots] = {};
    std::vector<double> values(kReadCount);
    // A few cycles at least, even where the deadline passes before this
    // thread first runs (Valgrind runs one thread at a time).
    while (out->cycles < kMinCycles || std::chrono::steady_clock::now() < deadline) {
        ORV31T_HANDLE handles[kDevicesPerWorker];
        for (int d = 0; d < kDevicesPerWorker; ++d) {
            int32_t serial = kFirstSerial + worker * kDevicesPerWorker + d;
            handles[d] = 0xEE;
            ORV31T_RESULT result = ORV31T_OpenBySerialNumber(serial, &handles[d]);
            out->Expect(result == ORV31T_OK, "open " + std::to_string(serial) + ": " + std::to_string(result));
            // The lowest free slot of this thread's own table.
            out->Expect(handles[d] == d, "handle " + std::to_string(handles[d]) + " for device " + std::to_string(d));
            if (result != ORV31T_OK || handles[d] >= kSlots) return;
            own[handles[d]] = true;
            g_published[worker * kDevicesPerWorker + d].store(handles[d] + kSlots * worker);
        }
        for (int d = 0; d < kDevicesPerWorker; ++d) {
            ORV31T_HANDLE h = handles[d];
            ORV31T_RESULT result =
                d % 2 == 0 ? ORV31T_Start(h, 0, 100, 1000) : ORV31T_TriggerStart(h, 1, 0, 1000, 4, 0.0, 1 + d);
            out->Expect(result == ORV31T_OK, "start: " + std::to_string(result));
            uint8_t bit0 = 9, valid = 9;
            out->Expect(ORV31T_GetStatus(h, &bit0, &valid, nullptr, nullptr) == ORV31T_OK && bit0 <= 1 && valid <= 1,
                        "status");
            uint32_t written = 0, trigger = 0;
            out->Expect(ORV31T_GetMemoryWriteCount(h, &written) == ORV31T_OK, "write count");
            out->Expect(ORV31T_GetTriggerAddr(h, &trigger) == ORV31T_OK, "trigger address");
            out->Expect(ORV31T_ReadMemory(h, values.data(), 0, kReadCount) == ORV31T_OK, "read memory");
            out->Expect(ORV31T_Stop(h) == ORV31T_OK, "stop");
        }
        // One of its own slots is freed first, so that the handles other
        // threads publish find both occupied and free slots here. Handles
        // obtained by other threads: only a slot this thread occupies answers.
        int freed = static_cast<int>(out->cycles % kDevicesPerWorker);
        out->Expect(ORV31T_Close(handles[freed]) == ORV31T_OK, "close");
        own[handles[freed]] = false;
        for (int i = 0; i < kWorkers * kDevicesPerWorker; ++i) {
            int published = g_published[i].load();
            ORV31T_HANDLE foreign = static_cast<ORV31T_HANDLE>(published % kSlots);
            uint8_t type = 9;
            ORV31T_RESULT result = ORV31T_GetDeviceType(foreign, &type);
            out->Expect(result == (own[foreign] ? ORV31T_OK : ORV31T_INVALID_HANDLE),
                        "foreign handle " + std::to_string(foreign) + ": " + std::to_string(result));
            out->Expect(ORV31T_Stop(static_cast<ORV31T_HANDLE>(kSlots + i)) == ORV31T_INVALID_HANDLE, "handle >= 128");
            ++out->foreignTries;
        }
        for (int d = 0; d < kDevicesPerWorker; ++d) {
            if (d != freed) out->Expect(ORV31T_Close(handles[d]) == ORV31T_OK, "close");
            out->Expect(ORV31T_Close(handles[d]) == ORV31T_INVALID_HANDLE, "second close");
            own[handles[d]] = false;
        }
        ++out->cycles;
    }
}

// A thread that lives briefly: a new table, one device opened, used, and
// either closed or left open when the thread ends (its table is freed; the
// D2XX handle stays open).
void ShortLived(int32_t serial, bool leaveOpen, Outcome *out) {
    for (int h = 0; h < kSlots; h += 17) {
        uint8_t type = 9;
        out->Expect(ORV31T_GetDeviceType(static_cast<ORV31T_HANDLE>(h), &type) == ORV31T_INVALID_HANDLE,
                    "fresh table not empty");
    }
    ORV31T_HANDLE handle = 0xEE;
    out->Expect(ORV31T_OpenBySerialNumber(serial, &handle) == ORV31T_OK && handle == 0, "short-lived open");
    uint32_t written = 0;
    out->Expect(ORV31T_GetMemoryWriteCount(handle, &written) == ORV31T_OK, "short-lived write count");
    if (!leaveOpen) out->Expect(ORV31T_Close(handle) == ORV31T_OK, "short-lived close");
}

class StressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OrvSim_Reset();
        for (int i = 0; i < kWorkers * kDevicesPerWorker + kChurnDevices; ++i) {
            int device = OrvSim_AttachInstrument(std::to_string(kFirstSerial + i).c_str(), i % 2, -8.0, 0, 8.0, 4096);
            OrvSim_SetSamplesPerRead(device, 200);
        }
        for (std::atomic<int> &slot : g_published) slot.store(kSlots - 1);
    }
    void TearDown() override { OrvSim_Reset(); }
};

TEST_F(StressTest, ThreadsKeepTheirOwnTablesWhileOthersComeAndGo) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RunMilliseconds());
    Outcome outcomes[kWorkers];
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) workers.emplace_back(Worker, w, deadline, &outcomes[w]);

    // Meanwhile, threads start and end: a few at a time, some leaving their
    // device open at exit; at least kMinShortLived of them even where threads
    // are slow to start (Wine, Valgrind).
    Outcome churn;
    long shortLived = 0;
    long leftOpen = 0;
    while (std::chrono::steady_clock::now() < deadline || shortLived < kMinShortLived) {
        std::vector<std::thread> batch;
        for (int i = 0; i < kChurnDevices; ++i) {
            bool leave = (shortLived + i) % 16 == 0;
            leftOpen += leave;
            batch.emplace_back(ShortLived, kFirstSerial + kWorkers * kDevicesPerWorker + i, leave, &churn);
        }
        for (std::thread &thread : batch) thread.join();
        shortLived += kChurnDevices;
    }
    for (std::thread &thread : workers) thread.join();

    long cycles = 0;
    long foreignTries = 0;
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_TRUE(outcomes[w].failures.empty()) << "worker " << w << ": " << outcomes[w].failures.front();
        EXPECT_GT(outcomes[w].cycles, 0) << "worker " << w << " made no cycle";
        cycles += outcomes[w].cycles;
        foreignTries += outcomes[w].foreignTries;
    }
    EXPECT_TRUE(churn.failures.empty()) << churn.failures.front();
    // Devices left open by ended threads stay open; nothing else does.
    EXPECT_EQ(OrvSim_OpenHandleCount(), leftOpen);
    EXPECT_EQ(OrvSim_StaleHandleUses(), 0);
    EXPECT_EQ(OrvSim_ProtocolErrors(), 0);
    printf(
        "[ stress   ] %d workers: %ld open-record-read-close cycles, %ld foreign-handle rounds; "
        "%ld short-lived threads (%ld left a device open)\n",
        kWorkers, cycles, foreignTries, shortLived, leftOpen);
}

// The main thread's devices mean nothing to a thread started afterwards, and
// that thread's devices nothing to the main thread.
TEST_F(StressTest, HandlesDoNotCrossThreads) {
    ORV31T_HANDLE mine = 0xEE;
    ASSERT_EQ(ORV31T_OpenBySerialNumber(kFirstSerial, &mine), ORV31T_OK);
    ORV31T_HANDLE theirs = 0xEE;
    std::thread other([&] {
        uint8_t type = 9;
        EXPECT_EQ(ORV31T_GetDeviceType(mine, &type), ORV31T_INVALID_HANDLE);
        EXPECT_EQ(ORV31T_Close(mine), ORV31T_INVALID_HANDLE);
        EXPECT_EQ(ORV31T_OpenBySerialNumber(kFirstSerial + 1, &theirs), ORV31T_OK);
        EXPECT_EQ(theirs, 0);  // its own table starts empty too
        EXPECT_EQ(ORV31T_GetDeviceType(theirs, &type), ORV31T_OK);
        EXPECT_EQ(type, 1);
        EXPECT_EQ(ORV31T_Close(theirs), ORV31T_OK);
    });
    other.join();
    uint8_t type = 9;
    ASSERT_EQ(ORV31T_GetDeviceType(mine, &type), ORV31T_OK);
    EXPECT_EQ(type, 0);  // still the main thread's device of type 0
    EXPECT_EQ(ORV31T_Close(mine), ORV31T_OK);
    EXPECT_EQ(OrvSim_OpenHandleCount(), 0);
}

}  // namespace
