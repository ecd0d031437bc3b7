// Test fixture over the simulator: a fresh model per test, helpers to read
// the D2XX call log, and a check that no D2XX handle is left open.
#ifndef ORV31T_TESTS_SIM_FIXTURE_H
#define ORV31T_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ORV31T.h"
#include "orv31t_sim.h"

using Bytes = std::vector<uint8_t>;

inline Bytes HexBytes(const std::string &text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size() + 1;) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

inline std::vector<SimLogEntry> SimLog() {
    std::vector<SimLogEntry> entries(OrvSim_LogSize());
    for (size_t i = 0; i < entries.size(); ++i) OrvSim_LogEntry(i, &entries[i]);
    return entries;
}

inline std::vector<SimCall> SimCalls() {
    std::vector<SimCall> calls;
    for (const SimLogEntry &entry : SimLog()) calls.push_back(entry.call);
    return calls;
}

// Every byte string passed to FT_Write since the log was cleared.
inline std::vector<Bytes> SimWrites() {
    std::vector<Bytes> writes;
    for (const SimLogEntry &entry : SimLog())
        if (entry.call == SIM_FT_WRITE) writes.emplace_back(entry.data, entry.data + entry.dataLength);
    return writes;
}

inline size_t SimCallCount(SimCall call) {
    size_t count = 0;
    for (const SimLogEntry &entry : SimLog()) count += entry.call == call;
    return count;
}

// Builds a 140-byte user area with a device type and a two-point calibration.
inline Bytes UserArea(uint8_t deviceType, double point1Value, uint16_t point1Code, double point2Value,
                      uint16_t point2Code) {
    Bytes area(SIM_USER_AREA_SIZE, 0);
    area[0] = deviceType;
    memcpy(&area[2], &point1Value, 8);
    memcpy(&area[10], &point2Value, 8);
    area[18] = static_cast<uint8_t>(point1Code);
    area[19] = static_cast<uint8_t>(point1Code >> 8);
    area[20] = static_cast<uint8_t>(point2Code);
    area[21] = static_cast<uint8_t>(point2Code >> 8);
    return area;
}

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override { OrvSim_Reset(); }
    void TearDown() override {
        for (int handle = 0; handle < 128; ++handle) ORV31T_Close(static_cast<ORV31T_HANDLE>(handle));
        EXPECT_EQ(OrvSim_OpenHandleCount(), 0) << "a D2XX handle was left open";
        EXPECT_EQ(OrvSim_StaleHandleUses(), 0) << "a closed D2XX handle was used";
        OrvSim_Reset();
    }

    // Attaches an instrument and opens it; the log is cleared afterwards.
    ORV31T_HANDLE OpenInstrument(uint8_t deviceType = 0, const char *serial = "1001", double gain = 1.0 / 4096,
                                 double offset = -8.0) {
        // Codes 0 and 4096 span gain*4096 exactly, so gain and offset are exact.
        device_ = OrvSim_AttachInstrument(serial, deviceType, offset, 0, offset + gain * 4096, 4096);
        ORV31T_HANDLE handle = 0xEE;
        EXPECT_EQ(ORV31T_OpenBySerialNumber(atoi(serial), &handle), ORV31T_OK);
        OrvSim_ClearLog();
        return handle;
    }

    int device_ = 0;
};

#endif
