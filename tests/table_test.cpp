// Per-thread device tables: handle validity, slot reuse, a full table, and
// handles carried to other threads.
#include <thread>

#include "sim_fixture.h"

namespace {

using TableTest = SimTest;

// Every export that takes a handle, called with `handle` and valid arguments.
std::vector<ORV31T_RESULT> CallEveryHandleExport(ORV31T_HANDLE handle) {
    // One byte and one word serve every output, since only the result codes are compared.
    uint8_t byte = 0;
    uint32_t word = 0;
    double values[4] = {};
    // Close comes last, so a valid handle would stay open for every call before it.
    return {ORV31T_GetDeviceType(handle, &byte),
            ORV31T_Start(handle, 0, 100, 1000),
            ORV31T_TriggerStart(handle, 0, 100, 1000, 0, 0.0, 1),
            ORV31T_Stop(handle),
            ORV31T_GetStatus(handle, &byte, &byte, &byte, &byte),
            ORV31T_GetMemoryWriteCount(handle, &word),
            ORV31T_GetTriggerAddr(handle, &word),
            ORV31T_ReadMemory(handle, values, 0, 4),
            ORV31T_Close(handle)};
}

// All 256 handle values, including those of 128 and above that lie past the table's 128 slots, are
// refused while nothing is open. No frame reaches the attached instrument.
TEST_F(TableTest, EveryHandleIsInvalidInAFreshTableAndNothingIsSent) {
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    for (int handle = 0; handle <= 255; ++handle)
        for (ORV31T_RESULT result : CallEveryHandleExport(static_cast<ORV31T_HANDLE>(handle)))
            ASSERT_EQ(result, ORV31T_INVALID_HANDLE) << "handle " << handle;
    EXPECT_EQ(OrvSim_LogSize(), 0u);
}

// Slot 0 is closed while slot 1 stays open. The next open takes 0 again rather than 2, and slot
// 1's device stays reachable.
TEST_F(TableTest, ClosedHandleIsInvalidAndTheLowestFreeSlotIsReused) {
    ORV31T_HANDLE first = OpenInstrument(0, "1001");
    ORV31T_HANDLE second = OpenInstrument(0, "1002");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(ORV31T_Close(first), ORV31T_OK);
    // A second close of the same handle fails instead of closing anything.
    EXPECT_EQ(ORV31T_Close(first), ORV31T_INVALID_HANDLE);
    uint8_t type = 9;
    EXPECT_EQ(ORV31T_GetDeviceType(first, &type), ORV31T_INVALID_HANDLE);
    ORV31T_HANDLE third = 0xEE;
    ASSERT_EQ(ORV31T_OpenBySerialNumber(1001, &third), ORV31T_OK);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(ORV31T_GetDeviceType(second, &type), ORV31T_OK);
}

// Slots 0 to 127 fill in order. The 129th open returns DEVICE_NOT_OPENED and leaves the caller's
// handle at 0xEE. The count of 128 open D2XX handles shows the extra one was not kept.
TEST_F(TableTest, A129thOpenFailsAndClosesItsD2xxHandle) {
    OrvSim_AttachInstrument("1001", 1, -1.0, 100, 1.0, 300);
    ORV31T_HANDLE handle = 0;
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(ORV31T_Open(&handle), ORV31T_OK);
        EXPECT_EQ(handle, i);
    }
    handle = 0xEE;
    EXPECT_EQ(ORV31T_Open(&handle), ORV31T_DEVICE_NOT_OPENED);
    EXPECT_EQ(handle, 0xEE);
    EXPECT_EQ(OrvSim_OpenHandleCount(), 128);
}

TEST_F(TableTest, HandlesBelongToTheThreadThatOpenedThem) {
    ORV31T_HANDLE handle = OpenInstrument();
    ORV31T_RESULT elsewhere = -1;
    // A thread with nothing open finds no device under the main thread's handle number.
    std::thread([&] {
        uint8_t type = 0;
        elsewhere = ORV31T_GetDeviceType(handle, &type);
    }).join();
    EXPECT_EQ(elsewhere, ORV31T_INVALID_HANDLE);

    // A thread with its own device in the same slot reaches its own device.
    int otherDevice = OrvSim_AttachInstrument("2002", 1, -1.0, 100, 1.0, 300);
    (void)otherDevice;
    uint8_t otherType = 9;
    std::thread([&] {
        ORV31T_HANDLE own = 0xEE;
        ASSERT_EQ(ORV31T_OpenBySerialNumber(2002, &own), ORV31T_OK);
        // The other thread's first open also lands in slot 0, the same number as `handle`. It
        // reaches its own type-1 instrument, while the main thread's slot 0 still gives type 0.
        ASSERT_EQ(own, handle);
        ORV31T_GetDeviceType(handle, &otherType);
        ORV31T_Close(own);
    }).join();
    EXPECT_EQ(otherType, 1);
    uint8_t ownType = 9;
    EXPECT_EQ(ORV31T_GetDeviceType(handle, &ownType), ORV31T_OK);
    EXPECT_EQ(ownType, 0);
}

TEST_F(TableTest, ManyThreadsEachKeepTheirOwnTable) {
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // Each thread opens the same instrument twice per round and must get slots 0 and 1 every
        // time. Closing both frees them, and other threads' tables never interfere. Failures are
        // counted in per-thread entries, so no counter is shared.
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                ORV31T_HANDLE a = 0, b = 0;
                if (ORV31T_Open(&a) != ORV31T_OK || ORV31T_Open(&b) != ORV31T_OK || a != 0 || b != 1) failures[t]++;
                if (ORV31T_Close(a) != ORV31T_OK || ORV31T_Close(b) != ORV31T_OK) failures[t]++;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
