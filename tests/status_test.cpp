// Status and memory pointers, decoded from forced register values: which
// registers are read in which order, and what each export stores.
#include "sim_fixture.h"

namespace {

// Register-read command bytes. Each goes out as the first byte of a 5-byte frame, so RegistersRead
// can list both which registers were read and in what order.
constexpr uint8_t kStatus = 0x41, kMode = 0x42, kCount = 0x43, kWritePointer = 0x48, kTriggerAddress = 0x4C;
// Flag bits that sit above the 21-bit address field (bits 0 to 20) of the write pointer and
// trigger address registers.
constexpr uint32_t kFullTurn = 1u << 21, kTriggerValid = 1u << 22, kWrapped = 1u << 23;
// M has the same value as kFullTurn, so an address field of 0x1FFFFF is the last word before the
// ring starts over.
constexpr uint32_t M = 0x200000;  // type 0 memory

class StatusTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        handle_ = OpenInstrument(0);
    }
    // Makes the simulated instrument answer later reads of `command` with `value`.
    void Force(uint8_t command, uint32_t value) { OrvSim_ForceRegister(device_, command, value); }
    // The register-read commands sent since the log was cleared.
    Bytes RegistersRead() {
        Bytes commands;
        for (const Bytes &write : SimWrites()) {
            // Each logged write must be exactly one 5-byte frame.
            EXPECT_EQ(write.size(), 5u);
            commands.push_back(write[0]);
        }
        return commands;
    }
    uint32_t WriteCount(ORV31T_RESULT expected = ORV31T_OK) {
        // Clearing the log first leaves only this call's frames for RegistersRead. Starting from
        // 0xDEADBEEF shows whether a failed call wrote its output.
        OrvSim_ClearLog();
        uint32_t count = 0xDEADBEEF;
        EXPECT_EQ(ORV31T_GetMemoryWriteCount(handle_, &count), expected);
        return count;
    }
    uint32_t TriggerIndex() {
        OrvSim_ClearLog();
        uint32_t index = 0xDEADBEEF;
        EXPECT_EQ(ORV31T_GetTriggerAddr(handle_, &index), ORV31T_OK);
        return index;
    }
    ORV31T_HANDLE handle_ = 0;
};

// Only byte zero of the reply counts, through bits 0, 3 (trigger valid), 6 and 7. 0xC9 = 1100 1001
// sets all four. 0x16, 0x20, 0xFFFF36 and 0xFFFF00 set only other bits or upper bytes, so every
// output is 0.
TEST_F(StatusTest, StatusFlagsComeFromReplyByteZero) {
    struct Case {
        uint32_t value;
        uint8_t bit0, triggerValid, bit6, bit7;
    };
    const Case cases[] = {{0x20, 0, 0, 0, 0}, {0xC9, 1, 1, 1, 1},     {0xFFFF36, 0, 0, 0, 0},
                          {0x01, 1, 0, 0, 0}, {0x08, 0, 1, 0, 0},     {0x40, 0, 0, 1, 0},
                          {0x80, 0, 0, 0, 1}, {0xFFFF00, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0}};
    for (const Case &c : cases) {
        Force(kStatus, c.value);
        uint8_t out[4] = {7, 7, 7, 7};
        OrvSim_ClearLog();
        ASSERT_EQ(ORV31T_GetStatus(handle_, &out[0], &out[1], &out[2], &out[3]), ORV31T_OK);
        EXPECT_EQ(Bytes(out, out + 4), (Bytes{c.bit0, c.triggerValid, c.bit6, c.bit7})) << std::hex << c.value;
        // Each call sends one status frame, whatever the reply holds.
        EXPECT_EQ(SimWrites(), std::vector<Bytes>{HexBytes("41 00 00 00 BE")});
    }
}

TEST_F(StatusTest, NullStatusPointersAreSkippedAndFailuresStillReported) {
    Force(kStatus, 0xC9);
    uint8_t second = 7, fourth = 7;
    ASSERT_EQ(ORV31T_GetStatus(handle_, nullptr, &second, nullptr, &fourth), ORV31T_OK);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(fourth, 1);
    // Even with every pointer null, the register is still read: the next call fails on a shortened
    // read.
    EXPECT_EQ(ORV31T_GetStatus(handle_, nullptr, nullptr, nullptr, nullptr), ORV31T_OK);
    OrvSim_LimitNextRead(2);
    EXPECT_EQ(ORV31T_GetStatus(handle_, nullptr, nullptr, nullptr, nullptr), ORV31T_TRANSFER_INCOMPLETE);
    // The read now fails with status 4, which is reported as ORV31T_IO_ERROR. `second` keeps its
    // 7, so no output is written on failure.
    OrvSim_FailCall(SIM_FT_READ, 4, 1);
    second = 7;
    EXPECT_EQ(ORV31T_GetStatus(handle_, nullptr, &second, nullptr, nullptr), ORV31T_IO_ERROR);
    EXPECT_EQ(second, 7);
}

TEST_F(StatusTest, UntriggeredWriteCount) {
    // In this mode the count comes from the write pointer alone, read after the mode register.
    Force(kMode, 0x20);  // clock field set, selector 0
    struct Case {
        uint32_t pointer;
        uint32_t count;
    };
    // The count is the 21-bit address field, with bits 22 and 23 ignored. A full turn counts as M
    // only when the field is 0, so 0 | kFullTurn gives M but 5 | kFullTurn gives 5.
    for (Case c : {Case{0, 0}, Case{kFullTurn, M}, Case{5 | kFullTurn, 5}, Case{1234, 1234},
                   Case{0x1FFFFF | kTriggerValid | kWrapped, 0x1FFFFF}}) {
        Force(kWritePointer, c.pointer);
        EXPECT_EQ(WriteCount(), c.count) << std::hex << c.pointer;
        EXPECT_EQ(RegistersRead(), (Bytes{kMode, kWritePointer}));
    }
}

TEST_F(StatusTest, TriggeredWriteCountAndTriggerIndex) {
    // In this mode the write count also needs the trigger address and count registers.
    Force(kMode, 0x09);
    struct Case {
        uint32_t trigger, countRegister, pointer;
        uint32_t writeCount, triggerIndex;
    };
    // The count register holds N - 1, so 999 means N = 1000. P is T, or M - N when the wrapped
    // flag is set or T + N exceeds M. D is the forward distance from T to W, or M for a full turn
    // with W = T. The write count is P + D. In the last-but-one row, T = M - 10 and N = 100
    // overrun M, so P = M - 100, D = 30, and the count is M - 70.
    const Case cases[] = {
        // T=100, N=1000: not wrapped; W-T = 400 after the trigger.
        {100 | kTriggerValid, 999, 500, 500, 100},
        // T + N = M exactly: wrapped form, same result.
        {(M - 1000) | kTriggerValid, 999, M - 500, M - 1000 + 500, M - 1000},
        // T + N < M with the wrapped flag: P = M - N.
        {100 | kTriggerValid | kWrapped, 999, 600, (M - 1000) + 500, M - 1000},
        // W = T with a full turn: D = M.
        {100 | kTriggerValid, 999, 100 | kFullTurn, M + 100, 100},
        // W = T without: D = 0.
        {100 | kTriggerValid, 999, 100, 100, 100},
        // W behind T: distance forward around the ring.
        {(M - 10) | kTriggerValid, 99, 20, (M - 100) + 30, M - 100},
        // Count register with bits 21-23 set: ignored; all 21 bits: N = M.
        {0 | kTriggerValid, 0xE00000 | 0x1FFFFF, 7, (M - M) + 7, 0},
    };
    for (const Case &c : cases) {
        Force(kTriggerAddress, c.trigger);
        Force(kCount, c.countRegister);
        Force(kWritePointer, c.pointer);
        EXPECT_EQ(WriteCount(), c.writeCount) << std::hex << c.trigger << " " << c.pointer;
        EXPECT_EQ(RegistersRead(), (Bytes{kMode, kTriggerAddress, kCount, kWritePointer}));
        EXPECT_EQ(TriggerIndex(), c.triggerIndex) << std::hex << c.trigger;
        // GetTriggerAddr skips the mode register and reads only trigger address and count.
        EXPECT_EQ(RegistersRead(), (Bytes{kTriggerAddress, kCount}));
    }
}

TEST_F(StatusTest, NoValidTriggerStopsAfterTheTriggerAddress) {
    // Without the trigger-valid bit, the full-turn and wrapped bits set beside 1234 change
    // nothing. Both results are 0, and neither count nor write pointer is read.
    Force(kMode, 0x0D);
    Force(kTriggerAddress, 1234 | kWrapped | kFullTurn);
    EXPECT_EQ(WriteCount(), 0u);
    EXPECT_EQ(RegistersRead(), (Bytes{kMode, kTriggerAddress}));
    EXPECT_EQ(TriggerIndex(), 0u);
    EXPECT_EQ(RegistersRead(), (Bytes{kTriggerAddress}));
}

TEST_F(StatusTest, AnyFailedReadWritesNothing) {
    Force(kMode, 0x08);
    Force(kTriggerAddress, 100 | kTriggerValid);
    Force(kCount, 999);
    Force(kWritePointer, 500);
    // failing = 0 to 3 makes each of the four reads of a triggered write count fail in turn with
    // status 3, reported as ORV31T_DEVICE_NOT_OPENED. Exactly failing + 1 frames go out, so the
    // call stops at the failed read and leaves its output alone.
    for (int failing = 0; failing < 4; ++failing) {
        OrvSim_FailCallAfter(SIM_FT_READ, 3, failing, 1);
        EXPECT_EQ(WriteCount(ORV31T_DEVICE_NOT_OPENED), 0xDEADBEEFu) << failing;
        EXPECT_EQ(RegistersRead().size(), static_cast<size_t>(failing + 1));
        // Reopen: the open sequence purges reply bytes the failed read left.
        ASSERT_EQ(ORV31T_Close(handle_), ORV31T_OK);
        ASSERT_EQ(ORV31T_Open(&handle_), ORV31T_OK);
    }
    uint32_t index = 0xDEADBEEF;
    // The second read, the count register, fails with status 2 (ORV31T_DEVICE_NOT_FOUND) after the
    // trigger address was read.
    OrvSim_FailCallAfter(SIM_FT_READ, 2, 1, 1);
    EXPECT_EQ(ORV31T_GetTriggerAddr(handle_, &index), ORV31T_DEVICE_NOT_FOUND);
    EXPECT_EQ(index, 0xDEADBEEF);
}

TEST_F(StatusTest, NullPointersAndBadHandlesSendNothing) {
    OrvSim_ClearLog();
    // Output pointers are checked before anything is sent.
    EXPECT_EQ(ORV31T_GetMemoryWriteCount(handle_, nullptr), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(ORV31T_GetTriggerAddr(handle_, nullptr), ORV31T_INVALID_PARAMETER);
    // Handle 5 is not open. INVALID_HANDLE is returned despite the null pointer, so the handle is
    // checked first.
    EXPECT_EQ(ORV31T_GetMemoryWriteCount(5, nullptr), ORV31T_INVALID_HANDLE);
    EXPECT_EQ(OrvSim_LogSize(), 0u);
}

}  // namespace
