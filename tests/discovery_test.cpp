// Discovery: which devices count as instruments, serial-text conversion, and
// the failures of the D2XX queries.
#include "d2xx.h"
#include "sim_fixture.h"

namespace {

using DiscoveryTest = SimTest;

// With nothing attached, the count query still succeeds with 0, while index 0 has no instrument
// and the serial output keeps its value.
TEST_F(DiscoveryTest, NoDeviceAtAll) {
    int32_t count = -1;
    EXPECT_EQ(ORV31T_GetNumberOfDevices(&count), ORV31T_OK);
    EXPECT_EQ(count, 0);
    int32_t serial = -1;
    EXPECT_EQ(ORV31T_GetSerialNumber(0, &serial), ORV31T_DEVICE_NOT_FOUND);
    EXPECT_EQ(serial, -1);
}

// Only descriptions equal to ORV-31T, case included, count. Indices number the matches in attach
// order, so index 1 is serial 16, the sixth device attached.
TEST_F(DiscoveryTest, OnlyTheExactDescriptionCounts) {
    OrvSim_Attach("ORV-31T", "11", nullptr);
    OrvSim_Attach("ORV-31TX", "12", nullptr);
    OrvSim_Attach("orv-31t", "13", nullptr);
    OrvSim_Attach("ORV-31", "14", nullptr);
    OrvSim_Attach("FT232R USB UART", "15", nullptr);
    OrvSim_Attach("ORV-31T", "16", nullptr);
    int32_t count = 0;
    ASSERT_EQ(ORV31T_GetNumberOfDevices(&count), ORV31T_OK);
    EXPECT_EQ(count, 2);
    int32_t serial = 0;
    EXPECT_EQ(ORV31T_GetSerialNumber(0, &serial), ORV31T_OK);
    EXPECT_EQ(serial, 11);
    EXPECT_EQ(ORV31T_GetSerialNumber(1, &serial), ORV31T_OK);
    EXPECT_EQ(serial, 16);
    EXPECT_EQ(ORV31T_GetSerialNumber(2, &serial), ORV31T_DEVICE_NOT_FOUND);
    EXPECT_EQ(ORV31T_GetSerialNumber(-1, &serial), ORV31T_DEVICE_NOT_FOUND);
}

// Leading blanks and a sign are accepted, and the first non-digit ends the number. A text that
// reads as 0, whether "0", text without leading digits or empty text, means no instrument, and the
// output keeps its sentinel.
TEST_F(DiscoveryTest, SerialTextConversions) {
    struct Case {
        const char *text;
        ORV31T_RESULT result;
        int32_t value;
    };
    const Case cases[] = {
        {"007", ORV31T_OK, 7},
        {"12AB", ORV31T_OK, 12},
        {"-7", ORV31T_OK, -7},
        {" \t42", ORV31T_OK, 42},
        {"+5", ORV31T_OK, 5},
        {"AB12", ORV31T_DEVICE_NOT_FOUND, 0},
        {"0", ORV31T_DEVICE_NOT_FOUND, 0},
        {"", ORV31T_DEVICE_NOT_FOUND, 0},
        {"999999999", ORV31T_OK, 999999999},
        {"-99999999", ORV31T_OK, -99999999},
    };
    for (const Case &c : cases) {
        // A reset per case leaves the single device attached at index 0.
        OrvSim_Reset();
        OrvSim_Attach("ORV-31T", c.text, nullptr);
        int32_t serial = 0x5A5A5A5A;
        EXPECT_EQ(ORV31T_GetSerialNumber(0, &serial), c.result) << '"' << c.text << '"';
        EXPECT_EQ(serial, c.result == ORV31T_OK ? c.value : 0x5A5A5A5A) << '"' << c.text << '"';
    }
}

// Only the nine-character text counts, so it becomes index 0 and the count is 1; nine digits
// always fit an int32_t.
TEST_F(DiscoveryTest, SerialTextsLongerThanNineCharactersAreLeftOut) {
    OrvSim_Attach("ORV-31T", "1234567890", nullptr);  // 10 characters
    OrvSim_Attach("ORV-31T", "123456789", nullptr);
    OrvSim_Attach("ORV-31T", std::string(200, '7').c_str(), nullptr);
    int32_t count = 0;
    ASSERT_EQ(ORV31T_GetNumberOfDevices(&count), ORV31T_OK);
    EXPECT_EQ(count, 1);
    int32_t serial = 0;
    EXPECT_EQ(ORV31T_GetSerialNumber(0, &serial), ORV31T_OK);
    EXPECT_EQ(serial, 123456789);
}

// A failing count query fails both calls with the mapped result and leaves both outputs untouched.
// The fault is armed again before the second call because a count of 1 fails one call only.
TEST_F(DiscoveryTest, CountQueryFailureIsMapped) {
    OrvSim_Attach("ORV-31T", "11", nullptr);
    struct Case {
        uint32_t status;
        ORV31T_RESULT result;
    };
    for (Case c : {Case{1, ORV31T_INVALID_HANDLE}, Case{2, ORV31T_DEVICE_NOT_FOUND}, Case{3, ORV31T_DEVICE_NOT_OPENED},
                   Case{4, ORV31T_IO_ERROR}, Case{6, ORV31T_IO_ERROR}, Case{18, ORV31T_IO_ERROR}}) {
        int32_t count = -1, serial = -1;
        OrvSim_FailCall(SIM_FT_LIST_DEVICES, c.status, 1);
        EXPECT_EQ(ORV31T_GetNumberOfDevices(&count), c.result);
        OrvSim_FailCall(SIM_FT_LIST_DEVICES, c.status, 1);
        EXPECT_EQ(ORV31T_GetSerialNumber(0, &serial), c.result);
        EXPECT_EQ(count, -1);
        EXPECT_EQ(serial, -1);
    }
}

// For three devices the log holds seven queries: the count first, then for each index its
// description and then its serial, each carrying the index as its first argument.
TEST_F(DiscoveryTest, QueriesAreTheSpecifiedOnesAndAFailingIndexIsSkipped) {
    OrvSim_Attach("ORV-31T", "11", nullptr);
    OrvSim_Attach("ORV-31T", "12", nullptr);
    OrvSim_Attach("ORV-31T", "13", nullptr);
    int32_t count = 0;
    ASSERT_EQ(ORV31T_GetNumberOfDevices(&count), ORV31T_OK);
    std::vector<SimLogEntry> log = SimLog();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].args[2], 0x80000000u);
    for (uint32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(log[1 + 2 * index].args[0], index);
        EXPECT_EQ(log[1 + 2 * index].args[2], 0x40000002u);
        EXPECT_EQ(log[2 + 2 * index].args[0], index);
        EXPECT_EQ(log[2 + 2 * index].args[2], 0x40000001u);
    }

    // A failing description query, or a failing serial query, leaves that
    // device out; the serial buffer then serves the next match.
    OrvSim_FailCallAfter(SIM_FT_LIST_DEVICES, FT_IO_ERROR, 1, 1);  // index 0's description
    // With index 0's description failing, that device is left out and only two are counted.
    EXPECT_EQ(ORV31T_GetNumberOfDevices(&count), ORV31T_OK);
    EXPECT_EQ(count, 2);
    OrvSim_FailCallAfter(SIM_FT_LIST_DEVICES, FT_IO_ERROR, 2, 1);  // index 0's serial
    int32_t serial = 0;
    // The device whose serial query fails is skipped, so index 0 now answers with the next match,
    // serial 12.
    EXPECT_EQ(ORV31T_GetSerialNumber(0, &serial), ORV31T_OK);
    EXPECT_EQ(serial, 12);
    OrvSim_FailCallAfter(SIM_FT_LIST_DEVICES, FT_IO_ERROR, 5, 1);  // index 2's serial
    // A failure beyond index 1 leaves index 1's answer of 12 unchanged. The same failure makes
    // index 2 missing, since only two instruments remain.
    EXPECT_EQ(ORV31T_GetSerialNumber(1, &serial), ORV31T_OK);
    EXPECT_EQ(serial, 12);
    OrvSim_FailCallAfter(SIM_FT_LIST_DEVICES, FT_IO_ERROR, 5, 1);
    EXPECT_EQ(ORV31T_GetSerialNumber(2, &serial), ORV31T_DEVICE_NOT_FOUND);
}

// Of 130 attached instruments only the first 127 are listed: index 126 is serial 127, and index
// 127 is missing.
TEST_F(DiscoveryTest, AtMost127InstrumentsAreListed) {
    for (int i = 1; i <= 130; ++i) OrvSim_Attach("ORV-31T", std::to_string(i).c_str(), nullptr);
    int32_t count = 0;
    ASSERT_EQ(ORV31T_GetNumberOfDevices(&count), ORV31T_OK);
    EXPECT_EQ(count, 127);
    int32_t serial = 0;
    EXPECT_EQ(ORV31T_GetSerialNumber(126, &serial), ORV31T_OK);
    EXPECT_EQ(serial, 127);
    EXPECT_EQ(ORV31T_GetSerialNumber(127, &serial), ORV31T_DEVICE_NOT_FOUND);
}

// A null output is refused before any D2XX query, so the log stays empty.
TEST_F(DiscoveryTest, NullOutputIsRefusedBeforeAnyQuery) {
    OrvSim_Attach("ORV-31T", "11", nullptr);
    EXPECT_EQ(ORV31T_GetNumberOfDevices(nullptr), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(ORV31T_GetSerialNumber(0, nullptr), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(OrvSim_LogSize(), 0u);
}

}  // namespace
