// Starting and stopping: the literal batches, the argument checks in order
// (nothing sent on refusal), trigger level codes, and write failures.
#include <cfenv>
#include <cmath>
#include <limits>

#include "sim_fixture.h"

namespace {

class AcquisitionTest : public SimTest {
protected:
    // Sends one start and returns the single batch written (empty when none).
    Bytes TriggerBatch(double level, uint8_t kind = 1, uint8_t clockMode = 1, int32_t interval = 0,
                       uint32_t setting = 1) {
        OrvSim_ClearLog();
        EXPECT_EQ(ORV31T_TriggerStart(handle_, clockMode, interval, 1000, kind, level, setting), ORV31T_OK);
        std::vector<Bytes> writes = SimWrites();
        return writes.size() == 1 ? writes[0] : Bytes();
    }
    uint16_t LevelCode(double level) {
        Bytes batch = TriggerBatch(level);
        return batch.size() == 30 ? static_cast<uint16_t>(batch[16] | batch[17] << 8) : 0xDEAD;
    }
    ORV31T_HANDLE handle_ = 0;
};

TEST_F(AcquisitionTest, StartBatches) {
    handle_ = OpenInstrument(0);
    ASSERT_EQ(ORV31T_Start(handle_, 0, 100, 1000), ORV31T_OK);
    ASSERT_EQ(ORV31T_Start(handle_, 1, -5, 0x200000), ORV31T_OK);
    ASSERT_EQ(ORV31T_Start(handle_, 2, 0, 1), ORV31T_OK);
    ASSERT_EQ(ORV31T_Stop(handle_), ORV31T_OK);
    std::vector<Bytes> expected = {
        HexBytes("22 00 00 00 DD 24 63 00 00 DB 23 E7 03 00 DC 20 02 00 00 DF"),
        HexBytes("22 20 00 00 DD 24 09 00 00 DB 23 FF FF 1F DC 20 02 00 00 DF"),
        HexBytes("22 30 00 00 DD 24 09 00 00 DB 23 00 00 00 DC 20 02 00 00 DF"),
        HexBytes("20 01 00 00 DF"),
    };
    EXPECT_EQ(SimWrites(), expected);
    EXPECT_EQ(SimCallCount(SIM_FT_READ), 0u);
}

TEST_F(AcquisitionTest, TriggeredStartBatches) {
    handle_ = OpenInstrument(0);  // gain 1/4096, offset -8
    EXPECT_EQ(TriggerBatch(1.0, 1, 1),
              HexBytes("22 29 00 00 DD 24 09 00 00 DB 23 E7 03 00 DC 25 00 90 00 DA 26 00 00 00 D9 20 02 00 00 DF"));
    EXPECT_EQ(TriggerBatch(123.0, 4, 0, 100, 65536),
              HexBytes("22 0C 00 00 DD 24 63 00 00 DB 23 E7 03 00 DC 25 00 80 00 DA 26 FF FF 00 D9 20 02 00 00 DF"));
    EXPECT_EQ(TriggerBatch(-50.0, 5, 2, 0, 2),
              HexBytes("22 3D 00 00 DD 24 09 00 00 DB 23 E7 03 00 DC 25 00 80 00 DA 26 01 00 00 D9 20 02 00 00 DF"));
}

TEST_F(AcquisitionTest, LevelCodesTruncateTowardZeroThenWrap) {
    handle_ = OpenInstrument(0);  // q = (level + 8) * 4096
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double level;
        uint16_t code;
    };
    const Case cases[] = {
        {1.0, 0x9000},     {-8.0001, 0x0000},       {-8.0003, 0xFFFF},    {8.0, 0x0000},
        {7.9999, 0xFFFF},  {-8.0, 0x0000},          {0.0, 0x8000},        {nan, 0},
        {inf, 0},          {-inf, 0},               {524279.9999, 0xFFFF},  // q just below 2^31
        {524280.0, 0},     {-524296.0, 0x0000},     {-524296.0001, 0},    // q at -2^31, then below
    };
    for (const Case &c : cases) EXPECT_EQ(LevelCode(c.level), c.code) << "level " << c.level;
}

TEST_F(AcquisitionTest, LevelCodeIgnoresTheCallersRoundingMode) {
    handle_ = OpenInstrument(0);
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        ASSERT_EQ(fesetround(mode), 0);
        uint16_t negative = LevelCode(-8.0003);
        uint16_t positive = LevelCode(-7.9997);
        fesetround(FE_TONEAREST);
        EXPECT_EQ(negative, 0xFFFF) << mode;
        EXPECT_EQ(positive, 0x0001) << mode;
    }
}

TEST_F(AcquisitionTest, ZeroGainSendsLevelCodeZero) {
    int device = OrvSim_AttachInstrument("7", 0, 1.0, 0, 1.0, 100);  // gain 0
    (void)device;
    ASSERT_EQ(ORV31T_OpenBySerialNumber(7, &handle_), ORV31T_OK);
    EXPECT_EQ(LevelCode(0.5), 0);
    EXPECT_EQ(LevelCode(1.0), 0);
}

TEST_F(AcquisitionTest, ArgumentChecksRefuseAndSendNothing) {
    struct Case {
        uint8_t type;
        uint8_t clockMode;
        int32_t interval;
        int32_t count;
        ORV31T_RESULT result;
    };
    const Case cases[] = {
        {0, 0, 9, 1000, ORV31T_INVALID_PARAMETER},        {0, 0, 10, 1000, ORV31T_OK},
        {1, 0, 39, 1000, ORV31T_INVALID_PARAMETER},       {1, 0, 40, 1000, ORV31T_OK},
        {0, 0, 0x200000, 1000, ORV31T_OK},                {1, 0, 0x200000, 1000, ORV31T_OK},
        {0, 0, 0x200001, 1000, ORV31T_INVALID_PARAMETER}, {0, 0, -1, 1000, ORV31T_INVALID_PARAMETER},
        {0, 3, 100, 1000, ORV31T_INVALID_PARAMETER},      {0, 255, 100, 1000, ORV31T_INVALID_PARAMETER},
        {0, 1, 0, 0, ORV31T_INVALID_PARAMETER},           {0, 0, 100, -1, ORV31T_INVALID_PARAMETER},
        {0, 0, 100, 0x80001, ORV31T_OK},                  {1, 0, 100, 0x80001, ORV31T_INVALID_PARAMETER},
        {1, 2, 100, 0x80000, ORV31T_OK},                  {0, 0, 100, 0x200001, ORV31T_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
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
    for (Case c : {Case{1, ORV31T_INVALID_HANDLE}, Case{2, ORV31T_DEVICE_NOT_FOUND}, Case{3, ORV31T_DEVICE_NOT_OPENED},
                   Case{4, ORV31T_IO_ERROR}, Case{6, ORV31T_IO_ERROR}, Case{18, ORV31T_IO_ERROR},
                   Case{20, ORV31T_IO_ERROR}, Case{22, ORV31T_IO_ERROR}, Case{0xFFFFFFFF, ORV31T_IO_ERROR},
                   // Passed up unchanged, a D2XX status of 19 or 21 meets the one
                   // mapping as the library's own statuses would.
                   Case{19, ORV31T_INVALID_PARAMETER}, Case{21, ORV31T_TRANSFER_INCOMPLETE}}) {
        OrvSim_FailCall(SIM_FT_WRITE, c.status, 1);
        EXPECT_EQ(ORV31T_Stop(handle_), c.result) << c.status;
    }
    EXPECT_EQ(SimCallCount(SIM_FT_READ), 0u);
}

}  // namespace
