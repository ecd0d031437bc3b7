// Starting and stopping: the literal batches, the argument checks in order
// (nothing sent on refusal), trigger level codes, and write failures.
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "sim_fixture.h"

namespace {

// Each test opens its instrument into handle_ through the fixture's OpenInstrument; the helpers
// below start a triggered acquisition on it and pick the written batch apart.
class AcquisitionTest : public SimTest {
  protected:
    // Sends one start and returns the single batch written (empty when none).
    Bytes TriggerBatch(double level, uint8_t kind = 1, uint8_t clockMode = 1, int32_t interval = 0,
                       uint32_t setting = 1) {
        // Clearing the log first leaves SimWrites holding only what this one start writes,
        // whatever the test sent before.
        OrvSim_ClearLog();
        EXPECT_EQ(ORV31T_TriggerStart(handle_, clockMode, interval, 1000, kind, level, setting), ORV31T_OK);
        std::vector<Bytes> writes = SimWrites();
        // Zero or several writes give an empty batch, so a comparison with an expected hex batch
        // fails instead of matching a stray write.
        return writes.size() == 1 ? writes[0] : Bytes();
    }
    uint16_t LevelCode(double level) {
        Bytes batch = TriggerBatch(level);
        // In a 30-byte batch, bytes 16 and 17 are the little-endian value of level command 25.
        // Level 1.0 with gain 1/4096 and offset -8 gives (1 + 8) * 4096 = 0x9000. 0xDEAD, which no
        // case expects, marks a batch of any other size.
        return batch.size() == 30 ? static_cast<uint16_t>(batch[16] | batch[17] << 8) : 0xDEAD;
    }
    ORV31T_HANDLE handle_ = 0;
};

// Each command is five bytes: an opcode, a 24-bit little-endian value and the opcode's complement
// (22 then DD). Interval 100 goes out as 0x63 and count 1000 as 0x3E7, each one less than given.
// Clock modes 0, 1 and 2 set the mode byte to 00, 20 and 30. In modes 1 and 2 the interval goes
// out as 9 whatever was passed, even -5.
TEST_F(AcquisitionTest, StartBatches) {
    handle_ = OpenInstrument(0);
    ASSERT_EQ(ORV31T_Start(handle_, 0, 100, 1000), ORV31T_OK);
    ASSERT_EQ(ORV31T_Start(handle_, 1, -5, 0x200000), ORV31T_OK);
    ASSERT_EQ(ORV31T_Start(handle_, 2, 0, 1), ORV31T_OK);
    ASSERT_EQ(ORV31T_Stop(handle_), ORV31T_OK);
    // Stop is the single command 20 with value 1; every start batch ends in command 20 with value
    // 2.
    std::vector<Bytes> expected = {
        HexBytes("22 00 00 00 DD 24 63 00 00 DB 23 E7 03 00 DC 20 02 00 00 DF"),
        HexBytes("22 20 00 00 DD 24 09 00 00 DB 23 FF FF 1F DC 20 02 00 00 DF"),
        HexBytes("22 30 00 00 DD 24 09 00 00 DB 23 00 00 00 DC 20 02 00 00 DF"),
        HexBytes("20 01 00 00 DF"),
    };
    EXPECT_EQ(SimWrites(), expected);
    // Starting and stopping only write; no reply is awaited.
    EXPECT_EQ(SimCallCount(SIM_FT_READ), 0u);
}

// The mode byte adds 8 and the trigger kind to the clock mode's value: clock 1 with kind 1 gives
// 0x29, and clock 0 with kind 4 gives 0x0C. Settings 1, 65536 and 2 go out in command 26 as 0,
// 0xFFFF and 1. For kinds 4 and 5 the level command carries 0x8000 whatever the level.
TEST_F(AcquisitionTest, TriggeredStartBatches) {
    handle_ = OpenInstrument(0);  // gain 1/4096, offset -8
    EXPECT_EQ(TriggerBatch(1.0, 1, 1),
              HexBytes("22 29 00 00 DD 24 09 00 00 DB 23 E7 03 00 DC 25 00 90 00 DA 26 00 00 00 D9 20 02 00 00 DF"));
    EXPECT_EQ(TriggerBatch(123.0, 4, 0, 100, 65536),
              HexBytes("22 0C 00 00 DD 24 63 00 00 DB 23 E7 03 00 DC 25 00 80 00 DA 26 FF FF 00 D9 20 02 00 00 DF"));
    EXPECT_EQ(TriggerBatch(-50.0, 5, 2, 0, 2),
              HexBytes("22 3D 00 00 DD 24 09 00 00 DB 23 E7 03 00 DC 25 00 80 00 DA 26 01 00 00 D9 20 02 00 00 DF"));
}

// q is truncated toward zero and its low 16 bits are sent. Level -8.0003 gives q = -1.2288,
// truncated to -1 and sent as 0xFFFF; level 8.0 gives 65536, sent as 0. A q of 2^31 (level 524280)
// or below -2^31 gives 0, as NaN and the infinities do, while -2^31 itself wraps to 0.
TEST_F(AcquisitionTest, LevelCodesTruncateTowardZeroThenWrap) {
    handle_ = OpenInstrument(0);  // q = (level + 8) * 4096
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double level;
        uint16_t code;
    };
    const Case cases[] = {
        {1.0, 0x9000},    {-8.0001, 0x0000},   {-8.0003, 0xFFFF},     {8.0, 0x0000},
        {7.9999, 0xFFFF}, {-8.0, 0x0000},      {0.0, 0x8000},         {nan, 0},
        {inf, 0},         {-inf, 0},           {524279.9999, 0xFFFF},  // q just below 2^31
        {524280.0, 0},    {-524296.0, 0x0000}, {-524296.0001, 0},      // q at -2^31, then below
    };
    for (const Case &c : cases) EXPECT_EQ(LevelCode(c.level), c.code) << "level " << c.level;
}

// The caller's floating-point environment reaches none of the library's
// arithmetic: the calibration (derived at open), the readout and the trigger
// level code come out as under IEEE's default environment.
struct CallerEnvironment {
    const char *name;
    int rounding;
    bool flushDenormals;  // SSE flush-to-zero and denormals-are-zero
};

// 0x8000 is the FTZ bit of MXCSR and 0x0040 its DAZ bit.
constexpr unsigned kFlushAndZeroDenormals = 0x8040;  // MXCSR FTZ | DAZ

// Without SSE2 the flushing flag has no effect, and the environments that set it are left out of
// the list below.
void EnterEnvironment(const CallerEnvironment &environment) {
    fesetround(environment.rounding);
#if defined(__SSE2__)
    if (environment.flushDenormals) _mm_setcsr(_mm_getcsr() | kFlushAndZeroDenormals);
#endif
}

// Clears both bits and restores rounding to nearest unconditionally, so it undoes either kind of
// entry.
void LeaveEnvironment() {
    fesetround(FE_TONEAREST);
#if defined(__SSE2__)
    _mm_setcsr(_mm_getcsr() & ~kFlushAndZeroDenormals);
#endif
}

// Compares MXCSR's rounding, flush and mask fields but not its six sticky exception flags, which
// any arithmetic, the test's own included, can raise. Without SSE2 only the rounding mode is
// compared.
unsigned ControlState() {
#if defined(__SSE2__)
    return _mm_getcsr() & ~0x3Fu;  // without the exception flags
#else
    return static_cast<unsigned>(fegetround());
#endif
}

// Opens serial, reads one sample at address 0 and closes again.
double ReadFirstSample(int32_t serial) {
    ORV31T_HANDLE handle = 0;
    double value = -1.0;
    // -1 marks a failed open and -2 a failed read, values neither instrument's reading can take;
    // the handle is closed after a failed read as well.
    if (ORV31T_OpenBySerialNumber(serial, &handle) != ORV31T_OK) return value;
    if (ORV31T_ReadMemory(handle, &value, 0, 1) != ORV31T_OK) value = -2.0;
    ORV31T_Close(handle);
    return value;
}

TEST_F(AcquisitionTest, ArithmeticIgnoresTheCallersFloatingPointEnvironment) {
    handle_ = OpenInstrument(0);  // gain 1/4096, offset -8 for the level codes
    // One device of its own per case: its serial, its two calibration points and the raw code
    // stored as its first sample.
    struct Instrument {
        int32_t serial;
        double point1Value;
        uint16_t point1Code;
        double point2Value;
        uint16_t point2Code;
        uint16_t code;
    };
    // Codes 100 and 300 at -1 and 1 give gain 0.01 and offset -2; code 65535
    // reads 653.35000000000002 (653.34999999999979 toward zero). A calibration
    // of denormal size reads a denormal, not 0, when no denormal is flushed.
    const double denormal = std::ldexp(1.0, -1060);
    const Instrument instruments[] = {{2, -1.0, 100, 1.0, 300, 65535}, {3, 0.0, 0, denormal, 1, 1000}};
    // Both are attached beside the instrument in handle_ and found by serial, so each
    // ReadFirstSample opens and closes a handle of its own.
    for (const Instrument &instrument : instruments) {
        int device = OrvSim_AttachInstrument(std::to_string(instrument.serial).c_str(), 0, instrument.point1Value,
                                             instrument.point1Code, instrument.point2Value, instrument.point2Code);
        OrvSim_WriteMemory(device, 0, &instrument.code, 1);
        OrvSim_ForceRegister(device, 0x4C, 0);  // trigger address 0
        OrvSim_ForceRegister(device, 0x43, 0);  // one sample: the recording starts at 0
    }
    // The reference is read in the default environment, before any other is entered; every
    // environment must reproduce it bit for bit.
    const double denormalReading = ReadFirstSample(3);
    // Nonzero yet below the smallest normal double, it is a denormal, so a flush reaching the
    // library's arithmetic would read 0.
    EXPECT_NE(denormalReading, 0.0);
    EXPECT_LT(denormalReading, std::numeric_limits<double>::min());

    const CallerEnvironment environments[] = {
        {"downward", FE_DOWNWARD, false},
        {"upward", FE_UPWARD, false},
        {"toward zero", FE_TOWARDZERO, false},
        {"to nearest", FE_TONEAREST, false},
#if defined(__SSE2__)
        {"to nearest, flushing denormals", FE_TONEAREST, true},
        {"toward zero, flushing denormals", FE_TOWARDZERO, true},
#endif
    };
    for (const CallerEnvironment &environment : environments) {
        // ControlState is taken after entering, so it records the caller's environment that the
        // library must hand back unchanged.
        EnterEnvironment(environment);
        const unsigned callerState = ControlState();
        // Truncation gives -1 and 1 for q = -1.2288 and 1.2288 in every environment; a conversion
        // that followed the rounding mode would give 0xFFFE downward or 0x0002 upward.
        uint16_t negative = LevelCode(-8.0003);
        uint16_t positive = LevelCode(-7.9997);
        double top = ReadFirstSample(2);
        double tiny = ReadFirstSample(3);
        const unsigned stateAfter = ControlState();
        // Leaving before the expectations makes the comparisons and gtest's messages run in the
        // default environment.
        LeaveEnvironment();
        SCOPED_TRACE(environment.name);
        EXPECT_EQ(negative, 0xFFFF);
        EXPECT_EQ(positive, 0x0001);
        EXPECT_EQ(top, 653.35000000000002);
        EXPECT_EQ(tiny, denormalReading);
        EXPECT_EQ(stateAfter, callerState) << "the caller's environment did not come back";
    }
}

// Two calibration points with the same value 1.0 give a zero value span and so gain 0. Every level
// then goes out as code 0, as NaN and the infinities do with a real gain.
TEST_F(AcquisitionTest, ZeroGainSendsLevelCodeZero) {
    int device = OrvSim_AttachInstrument("7", 0, 1.0, 0, 1.0, 100);  // gain 0
    (void)device;
    ASSERT_EQ(ORV31T_OpenBySerialNumber(7, &handle_), ORV31T_OK);
    EXPECT_EQ(LevelCode(0.5), 0);
    EXPECT_EQ(LevelCode(1.0), 0);
}

// Each case runs through both Start and TriggerStart with trigger arguments that are valid on
// their own, so the shared checks alone decide. An accepted case writes one batch per call, a
// refused one none. In clock mode 0 the interval runs from 10 (type 0) or 40 (type 1) to 0x200000.
// The count runs from 1 to 0x200000 for type 0 and to 0x80000 for type 1, in any clock mode.
TEST_F(AcquisitionTest, ArgumentChecksRefuseAndSendNothing) {
    struct Case {
        uint8_t type;
        uint8_t clockMode;
        int32_t interval;
        int32_t count;
        ORV31T_RESULT result;
    };
    const Case cases[] = {
        {0, 0, 9, 1000, ORV31T_INVALID_PARAMETER},
        {0, 0, 10, 1000, ORV31T_OK},
        {1, 0, 39, 1000, ORV31T_INVALID_PARAMETER},
        {1, 0, 40, 1000, ORV31T_OK},
        {0, 0, 0x200000, 1000, ORV31T_OK},
        {1, 0, 0x200000, 1000, ORV31T_OK},
        {0, 0, 0x200001, 1000, ORV31T_INVALID_PARAMETER},
        {0, 0, -1, 1000, ORV31T_INVALID_PARAMETER},
        {0, 3, 100, 1000, ORV31T_INVALID_PARAMETER},
        {0, 255, 100, 1000, ORV31T_INVALID_PARAMETER},
        {0, 1, 0, 0, ORV31T_INVALID_PARAMETER},
        {0, 0, 100, -1, ORV31T_INVALID_PARAMETER},
        {0, 0, 100, 0x80001, ORV31T_OK},
        {1, 0, 100, 0x80001, ORV31T_INVALID_PARAMETER},
        {1, 2, 100, 0x80000, ORV31T_OK},
        {0, 0, 100, 0x200001, ORV31T_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        // A reset per case gives a fresh device, handle and log, so the write count covers this
        // case alone.
        OrvSim_Reset();
        handle_ = OpenInstrument(c.type);
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " clock " << int(c.clockMode) << " interval "
                                        << c.interval << " count " << c.count);
        EXPECT_EQ(ORV31T_Start(handle_, c.clockMode, c.interval, c.count), c.result);
        EXPECT_EQ(ORV31T_TriggerStart(handle_, c.clockMode, c.interval, c.count, 0, 0.0, 1), c.result);
        EXPECT_EQ(SimWrites().size(), c.result == ORV31T_OK ? 2u : 0u);
        ORV31T_Close(handle_);
    }
}

// Kinds run from 0 to 5 and settings from 1 to 65536; the largest setting goes out one less, as FF
// FF in command 26 at bytes 20 to 24.
TEST_F(AcquisitionTest, TriggerKindAndSettingLimits) {
    handle_ = OpenInstrument(0);
    EXPECT_EQ(ORV31T_TriggerStart(handle_, 0, 100, 1000, 6, 0.0, 1), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(ORV31T_TriggerStart(handle_, 0, 100, 1000, 0, 0.0, 0), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(ORV31T_TriggerStart(handle_, 0, 100, 1000, 0, 0.0, 65537), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(ORV31T_TriggerStart(handle_, 0, 100, 1000, 0, 0.0, 0xFFFFFFFF), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(SimWrites().size(), 0u);
    Bytes batch = TriggerBatch(0.0, 0, 0, 100, 65536);
    ASSERT_EQ(batch.size(), 30u);
    EXPECT_EQ(Bytes(batch.begin() + 20, batch.begin() + 25), HexBytes("26 FF FF 00 D9"));
    // An invalid handle decides before every argument check.
    EXPECT_EQ(ORV31T_TriggerStart(200, 9, 0, 0, 9, 0.0, 0), ORV31T_INVALID_HANDLE);
}

// Each limit is one byte short of its batch: 19 of the 20-byte start, 29 of the 30-byte triggered
// start and 4 of the 5-byte stop. A short write therefore maps to ORV31T_TRANSFER_INCOMPLETE.
TEST_F(AcquisitionTest, WriteFailuresAreMapped) {
    handle_ = OpenInstrument(0);
    OrvSim_LimitNextWrite(19);
    EXPECT_EQ(ORV31T_Start(handle_, 0, 100, 1000), ORV31T_TRANSFER_INCOMPLETE);
    OrvSim_LimitNextWrite(29);
    EXPECT_EQ(ORV31T_TriggerStart(handle_, 0, 100, 1000, 0, 0.0, 1), ORV31T_TRANSFER_INCOMPLETE);
    OrvSim_LimitNextWrite(4);
    EXPECT_EQ(ORV31T_Stop(handle_), ORV31T_TRANSFER_INCOMPLETE);
    struct Case {
        uint32_t status;
        ORV31T_RESULT result;
    };
    // D2XX statuses 1, 2 and 3 keep a meaning of their own; every other status listed becomes
    // ORV31T_IO_ERROR.
    for (Case c : {Case{1, ORV31T_INVALID_HANDLE}, Case{2, ORV31T_DEVICE_NOT_FOUND}, Case{3, ORV31T_DEVICE_NOT_OPENED},
                   Case{4, ORV31T_IO_ERROR}, Case{6, ORV31T_IO_ERROR}, Case{18, ORV31T_IO_ERROR},
                   Case{20, ORV31T_IO_ERROR}, Case{22, ORV31T_IO_ERROR}, Case{0xFFFFFFFF, ORV31T_IO_ERROR},
                   // Passed up unchanged, a D2XX status of 19 or 21 meets the one
                   // mapping as the library's own statuses would.
                   Case{19, ORV31T_INVALID_PARAMETER}, Case{21, ORV31T_TRANSFER_INCOMPLETE}}) {
        // A count of 1 fails only the next FT_Write, so each case sees one failure and nothing
        // carries into the next.
        OrvSim_FailCall(SIM_FT_WRITE, c.status, 1);
        EXPECT_EQ(ORV31T_Stop(handle_), c.result) << c.status;
    }
    EXPECT_EQ(SimCallCount(SIM_FT_READ), 0u);
}

}  // namespace
