// Memory readout: argument limits, the request bytes, where the recording
// begins, the conversion, and failures leaving the caller's array alone.
#include <cstring>

#include "sim_fixture.h"

namespace {

// These are the register numbers; the same bytes open the register-read requests expected below.
constexpr uint8_t kCount = 0x43, kTriggerAddress = 0x4C;
// These are flag bits in the trigger register value. The low bits hold the trigger address T used
// in the cases below.
constexpr uint32_t kTriggerValid = 1u << 22, kWrapped = 1u << 23;

class ReadoutTest : public SimTest {
  protected:
    // Memory sizes in samples, 0x200000 for type 0 and 0x80000 for type 1. They are kept so tests
    // can place starts and triggers relative to the end.
    void Open(uint8_t type) {
        handle_ = OpenInstrument(type);
        memorySize_ = type == 0 ? 0x200000 : 0x80000;
    }
    // Forces the two registers the readout queries first. A count register of n means N = n + 1
    // samples; for example, 999 gives 1000.
    void Locate(uint32_t triggerRegister, uint32_t countRegister) {
        OrvSim_ForceRegister(device_, kTriggerAddress, triggerRegister);
        OrvSim_ForceRegister(device_, kCount, countRegister);
    }
    // The readout request of one successful call.
    Bytes Request(int32_t start, int32_t count) {
        std::vector<double> values(static_cast<size_t>(count));
        OrvSim_ClearLog();
        EXPECT_EQ(ORV31T_ReadMemory(handle_, values.data(), start, count), ORV31T_OK);
        std::vector<Bytes> writes = SimWrites();
        // A successful read makes exactly three writes: the two register requests and the readout
        // request. The last of these is returned.
        EXPECT_EQ(writes.size(), 3u);
        return writes.empty() ? Bytes() : writes.back();
    }
    ORV31T_HANDLE handle_ = 0;
    int32_t memorySize_ = 0;
};

// The address and the count minus one are each sent as three bytes, low byte first, with the top
// byte masked to five bits. That gives 21 bits per field, up to 0x1FFFFF. The remaining bytes are
// the same in every request.
Bytes ReadoutBytes(uint32_t address, uint32_t countMinusOne) {
    return {0x29,
            uint8_t(address),
            uint8_t(address >> 8),
            uint8_t((address >> 16) & 0x1F),
            0xD6,
            0x2A,
            uint8_t(countMinusOne),
            uint8_t(countMinusOne >> 8),
            uint8_t((countMinusOne >> 16) & 0x1F),
            0xD5,
            0x20,
            0x08,
            0x00,
            0x00,
            0xDF};
}

TEST_F(ReadoutTest, RegistersThenOneRequestAndOneRead) {
    Open(0);
    Locate(0, 999);
    std::vector<double> values(16);
    ASSERT_EQ(ORV31T_ReadMemory(handle_, values.data(), 5, 16), ORV31T_OK);
    // The trigger register is requested first, then the count register, then the readout of 16
    // samples from 5 (count minus one is 15).
    std::vector<Bytes> expected = {HexBytes("4C 00 00 00 B3"), HexBytes("43 00 00 00 BC"), ReadoutBytes(5, 15)};
    EXPECT_EQ(SimWrites(), expected);
    std::vector<SimLogEntry> log = SimLog();
    // The last of the six logged calls reads 32 bytes, two per requested sample.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back().call, SIM_FT_READ);
    EXPECT_EQ(log.back().args[0], 32u);
}

TEST_F(ReadoutTest, RecordingStartFollowsTheWrappedRule) {
    for (uint8_t type : {0, 1}) {
        OrvSim_Reset();
        Open(type);
        const uint32_t M = static_cast<uint32_t>(memorySize_);
        struct Case {
            uint32_t trigger, countRegister;
            int32_t start;
            uint32_t address;
        };
        // Take T = M - 10 and N = 100: T + N = M + 90, so the recording begins at 90 and start 20
        // maps to 110. In the wrapped row with start M - 100, (1100 + M - 100) mod M gives 1000.
        // The last row, with no valid flag and one sample, sends start M - 1 unchanged.
        const Case cases[] = {
            {100 | kTriggerValid, 999, 0, 0},                // not wrapped: begins at 0
            {(M - 1000) | kTriggerValid, 999, 0, 0},         // T + N = M: begins at 0
            {100 | kTriggerValid | kWrapped, 999, 0, 1100},  // wrapped flag: T + N
            {(M - 10) | kTriggerValid, 99, 0, 90},           // T + N > M: (T + N) mod M
            {(M - 10) | kTriggerValid, 99, 20, 110},
            {100 | kWrapped, 999, static_cast<int32_t>(M - 100), 1000},  // start + B past the end
            {0, 0, static_cast<int32_t>(M - 1), M - 1},
        };
        for (const Case &c : cases) {
            Locate(c.trigger, c.countRegister);
            EXPECT_EQ(Request(c.start, 4), ReadoutBytes(c.address, 3))
                << "type " << int(type) << std::hex << " T " << c.trigger << " start " << c.start;
        }
        ORV31T_Close(handle_);
    }
}

TEST_F(ReadoutTest, StartAndCountLimits) {
    Open(1);
    Locate(0, 0);
    // The vector has one more element than the memory and is filled with 42.0, so even the largest
    // count tried fits inside it.
    std::vector<double> values(0x80001, 42.0);
    struct Case {
        int32_t start, count;
        ORV31T_RESULT result;
    };
    // On the 0x80000-sample memory, start must lie in 0..0x7FFFF and count in 1..0x80000. The sum
    // of start and count is not checked against the end.
    const Case cases[] = {
        {0x7FFFF, 1, ORV31T_OK},
        {0x80000, 1, ORV31T_INVALID_PARAMETER},
        {-1, 0, ORV31T_INVALID_PARAMETER},
        {0, 0x80000, ORV31T_OK},
        {0, 0x80001, ORV31T_INVALID_PARAMETER},
        {0, 0, ORV31T_INVALID_PARAMETER},
        {0, -5, ORV31T_INVALID_PARAMETER},
        {INT32_MIN, 1, ORV31T_INVALID_PARAMETER},
        {0x7FFFF, 0x80000, ORV31T_OK},  // past the end of the memory: accepted
    };
    for (const Case &c : cases) {
        OrvSim_ClearLog();
        EXPECT_EQ(ORV31T_ReadMemory(handle_, values.data(), c.start, c.count), c.result) << c.start << " " << c.count;
        if (c.result != ORV31T_OK) {
            // Refused arguments make no D2XX call at all.
            EXPECT_EQ(OrvSim_LogSize(), 0u);
        }
    }
    // This is the largest accepted request on type 1: start and count minus one are both 0x7FFFF.
    EXPECT_EQ(Request(0x7FFFF, 0x80000), ReadoutBytes(0x7FFFF, 0x7FFFF));
    EXPECT_EQ(ORV31T_ReadMemory(handle_, nullptr, 0, 1), ORV31T_INVALID_PARAMETER);
    // With both the handle and the arguments bad, the handle error is reported, so the handle is
    // checked first.
    EXPECT_EQ(ORV31T_ReadMemory(99, nullptr, -1, 0), ORV31T_INVALID_HANDLE);
}

TEST_F(ReadoutTest, FullMemoryRequestOnType0) {
    Open(0);
    Locate(0, 0);
    // On type 0 the same request reaches 0x1FFFFF, the most a 21-bit field holds.
    EXPECT_EQ(Request(0x1FFFFF, 0x200000), ReadoutBytes(0x1FFFFF, 0x1FFFFF));
}

TEST_F(ReadoutTest, ConversionIsExactAndUnsigned) {
    Open(0);  // gain 1/4096, offset -8
    const uint16_t codes[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
    OrvSim_WriteMemory(device_, 0, codes, 5);
    Locate(0, 4);
    double values[5];
    ASSERT_EQ(ORV31T_ReadMemory(handle_, values, 0, 5), ORV31T_OK);
    // Code 0x8000 gives 32768 / 4096 - 8 = 0.0 only when codes are read as unsigned. Read as
    // signed, it would give -16.0.
    const double expected[] = {-8.0, -8.0 + 1.0 / 4096, -8.0 + 32767.0 / 4096, 0.0, 65535.0 / 4096 - 8.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], expected[i]) << "code " << codes[i];
}

TEST_F(ReadoutTest, ConversionRoundsTheProductBeforeAddingTheOffset) {
    // gain 0.01 (inexact) and offset -2: a fused multiply-add would differ
    // from the separately rounded product for some codes.
    device_ = OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    ASSERT_EQ(ORV31T_Open(&handle_), ORV31T_OK);
    std::vector<uint16_t> codes(4096);
    // Codes 3, 19, 35 and so on up to 65523, in steps of 16, spread over the whole range.
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint16_t>(i * 16 + 3);
    OrvSim_WriteMemory(device_, 0, codes.data(), static_cast<uint32_t>(codes.size()));
    Locate(0, 4095);
    std::vector<double> values(codes.size());
    ASSERT_EQ(ORV31T_ReadMemory(handle_, values.data(), 0, 4096), ORV31T_OK);
    volatile double gain = 0.01;  // volatile: no compile-time folding
    for (size_t i = 0; i < codes.size(); ++i) {
        // Storing the product through a volatile rounds it to double before the offset is added.
        // The library's result must match this two-step rounding bit for bit.
        volatile double product = codes[i] * gain;
        double expected = product + -2.0;
        uint64_t a, b;
        memcpy(&a, &values[i], 8);
        memcpy(&b, &expected, 8);
        ASSERT_EQ(a, b) << "code " << codes[i];
    }
}

TEST_F(ReadoutTest, FailuresLeaveTheArrayUntouched) {
    Open(0);
    Locate(0, 99);
    // The array is preset to 42.0 so any write by a failing call shows up.
    std::vector<double> values(100, 42.0);
    struct Case {
        void (*inject)();
        ORV31T_RESULT result;
        size_t writes;
    };
    // The expected write count shows how far each read got: 1 is a register exchange, 3 is the
    // readout. 100 samples reply with 200 bytes, so a limit of 199 is one byte short.
    const Case cases[] = {
        {[] { OrvSim_LimitReadAfter(2, 199); }, ORV31T_TRANSFER_INCOMPLETE, 3},  // the reply, one byte short
        {[] { OrvSim_LimitNextRead(2); }, ORV31T_TRANSFER_INCOMPLETE, 1},        // a register reply
        {[] { OrvSim_FailCallAfter(SIM_FT_READ, 4, 2, 1); }, ORV31T_IO_ERROR, 3},
        {[] { OrvSim_FailCallAfter(SIM_FT_WRITE, 1, 2, 1); }, ORV31T_INVALID_HANDLE, 3},
        {[] { OrvSim_FailCall(SIM_FT_READ, 2, 1); }, ORV31T_DEVICE_NOT_FOUND, 1},
        {[] { OrvSim_FailCallAfter(SIM_FT_READ, 3, 1, 1); }, ORV31T_DEVICE_NOT_OPENED, 2},
        {[] { OrvSim_LimitNextWrite(3); }, ORV31T_TRANSFER_INCOMPLETE, 1},
    };
    for (const Case &c : cases) {
        OrvSim_ClearLog();
        c.inject();
        EXPECT_EQ(ORV31T_ReadMemory(handle_, values.data(), 0, 100), c.result);
        EXPECT_EQ(SimWrites().size(), c.writes);
        for (double value : values) ASSERT_EQ(value, 42.0);
        // Reopen: the open sequence purges reply bytes a failed exchange left.
        ASSERT_EQ(ORV31T_Close(handle_), ORV31T_OK);
        // Reopening also stores the new handle in handle_ for the next case.
        ASSERT_EQ(ORV31T_Open(&handle_), ORV31T_OK);
    }
}

}  // namespace
