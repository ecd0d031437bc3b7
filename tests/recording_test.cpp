// Whole recordings through the simulated instrument: start, poll the status
// until done, read the write count and trigger index, read the recording
// back and compare it with the configured signal.
#include <vector>

#include "sim_fixture.h"

namespace {

class RecordingTest : public SimTest {
  protected:
    void Open(uint8_t type, SimSignal signal, uint32_t samplesPerRead) {
        handle_ = OpenInstrument(type);  // gain 1/4096, offset -8
        ASSERT_EQ(OrvSim_SetSignal(device_, &signal), 0);
        OrvSim_SetSamplesPerRead(device_, samplesPerRead);
    }
    // Polls until the recording no longer runs; false if it never ends.
    bool WaitUntilDone() {
        for (int poll = 0; poll < 10000; ++poll) {
            uint8_t running = 1;
            if (ORV31T_GetStatus(handle_, &running, nullptr, nullptr, nullptr) != ORV31T_OK) return false;
            if (!running) return true;
        }
        return false;
    }
    double Calibrated(uint32_t sampleNumber) { return OrvSim_SignalCode(device_, sampleNumber) / 4096.0 - 8.0; }
    std::vector<double> Read(int32_t start, int32_t count) {
        std::vector<double> values(static_cast<size_t>(count));
        EXPECT_EQ(ORV31T_ReadMemory(handle_, values.data(), start, count), ORV31T_OK);
        return values;
    }
    ORV31T_HANDLE handle_ = 0;
};

TEST_F(RecordingTest, FreeRunningRecordingMatchesTheSignal) {
    Open(0, SimSignal{SIM_SIGNAL_SINE, 3.0, 0.5, 250.0, 0.0, 0}, 700);
    ASSERT_EQ(ORV31T_Start(handle_, 0, 100, 5000), ORV31T_OK);
    ASSERT_TRUE(WaitUntilDone());
    uint32_t written = 0, triggerIndex = 99;
    ASSERT_EQ(ORV31T_GetMemoryWriteCount(handle_, &written), ORV31T_OK);
    ASSERT_EQ(ORV31T_GetTriggerAddr(handle_, &triggerIndex), ORV31T_OK);
    EXPECT_EQ(written, 5000u);
    EXPECT_EQ(triggerIndex, 0u);
    std::vector<double> values = Read(0, 5000);
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(values[i], Calibrated(i)) << i;
    EXPECT_NEAR(values[0], 0.5, 1e-3);
    EXPECT_NEAR(values[62], 3.5, 1e-2);  // a quarter period: the crest
}

TEST_F(RecordingTest, WholeMemoryRecordingOfAType1Device) {
    Open(1, SimSignal{SIM_SIGNAL_RAMP, 2.0, 0.0, 100000.0, 0.0, 0}, 0);
    ASSERT_EQ(ORV31T_Start(handle_, 1, 0, 0x80000), ORV31T_OK);
    ASSERT_TRUE(WaitUntilDone());
    uint32_t written = 0;
    ASSERT_EQ(ORV31T_GetMemoryWriteCount(handle_, &written), ORV31T_OK);
    EXPECT_EQ(written, 0x80000u);  // write pointer 0 after a full turn
    std::vector<double> values = Read(0, 0x80000);
    for (uint32_t i = 0; i < 0x80000; i += 997) ASSERT_EQ(values[i], Calibrated(i)) << i;
}

TEST_F(RecordingTest, RisingEdgeTriggerFiresWhereTheLevelIsCrossed) {
    Open(0, SimSignal{SIM_SIGNAL_SINE, 4.0, 0.0, 1000.0, 500.0, 0}, 300);  // starts falling through 0
    const double level = 1.0;
    ASSERT_EQ(ORV31T_TriggerStart(handle_, 0, 100, 2000, 0, level, 1), ORV31T_OK);
    ASSERT_TRUE(WaitUntilDone());
    uint8_t triggerValid = 0;
    ASSERT_EQ(ORV31T_GetStatus(handle_, nullptr, &triggerValid, nullptr, nullptr), ORV31T_OK);
    EXPECT_EQ(triggerValid, 1);
    uint32_t triggerIndex = 0, written = 0;
    ASSERT_EQ(ORV31T_GetTriggerAddr(handle_, &triggerIndex), ORV31T_OK);
    ASSERT_EQ(ORV31T_GetMemoryWriteCount(handle_, &written), ORV31T_OK);
    EXPECT_GT(triggerIndex, 500u);  // after the trough, on the way up
    EXPECT_LT(triggerIndex, 1000u);
    EXPECT_EQ(written, triggerIndex + 2000);
    std::vector<double> values = Read(0, static_cast<int32_t>(written));
    EXPECT_LT(values[triggerIndex - 1], level);
    EXPECT_GE(values[triggerIndex], level);
    for (uint32_t i = 0; i < written; ++i) ASSERT_EQ(values[i], Calibrated(i)) << i;
}

TEST_F(RecordingTest, PreTriggerDataThatWentRoundTheRingIsWrapped) {
    // A slow ramp on a 512 Ki-sample memory reaches the level only after
    // more than a full turn of pre-trigger samples.
    Open(1, SimSignal{SIM_SIGNAL_RAMP, 4.0, 0.0, 1000000.0, 0.0, 0}, 65536);
    const int32_t count = 1000;
    ASSERT_EQ(ORV31T_TriggerStart(handle_, 2, 0, count, 2, 2.0, 1), ORV31T_OK);  // above 2.0
    ASSERT_TRUE(WaitUntilDone());
    SimInstrumentState state;
    ASSERT_EQ(OrvSim_GetState(device_, &state), 0);
    ASSERT_GT(state.written, 0x80000u);
    uint32_t triggerIndex = 0, written = 0;
    ASSERT_EQ(ORV31T_GetTriggerAddr(handle_, &triggerIndex), ORV31T_OK);
    ASSERT_EQ(ORV31T_GetMemoryWriteCount(handle_, &written), ORV31T_OK);
    EXPECT_EQ(triggerIndex, 0x80000u - count);
    EXPECT_EQ(written, 0x80000u);
    // Recording index 0 is the oldest sample still in memory.
    const uint32_t oldest = state.written - 0x80000;
    std::vector<double> values = Read(0, 0x80000);
    for (uint32_t i = 0; i < 0x80000; i += 331) ASSERT_EQ(values[i], Calibrated(oldest + i)) << i;
    EXPECT_GT(values[triggerIndex], 2.0);
    EXPECT_LE(values[triggerIndex - 1], 2.0);
}

TEST_F(RecordingTest, StopEndsARecordingEarly) {
    Open(0, SimSignal{SIM_SIGNAL_CONSTANT, 0.0, 1.0, 1.0, 0.0, 0}, 100);
    ASSERT_EQ(ORV31T_Start(handle_, 0, 10, 100000), ORV31T_OK);
    uint32_t before = 0;
    ASSERT_EQ(ORV31T_GetMemoryWriteCount(handle_, &before), ORV31T_OK);
    ASSERT_EQ(ORV31T_Stop(handle_), ORV31T_OK);
    ASSERT_TRUE(WaitUntilDone());
    uint32_t after = 0;
    ASSERT_EQ(ORV31T_GetMemoryWriteCount(handle_, &after), ORV31T_OK);
    EXPECT_LT(after, 100000u);
    EXPECT_EQ(OrvSim_ProtocolErrors(), 0);
}

}  // namespace
