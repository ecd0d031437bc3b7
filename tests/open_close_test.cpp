// Opening and closing: the D2XX call sequence, each step failing in turn,
// the user area, calibration bits, serial texts, and closing.
#include <cmath>
#include <cstring>

#include "d2xx.h"
#include "sim_fixture.h"

namespace {

using OpenTest = SimTest;

// These are the calls a successful open makes, in this order. EachStepFailingInTurn builds its
// expected calls from prefixes of this list.
const std::vector<SimCall> kOpenSequence = {SIM_FT_OPEN_EX,      SIM_FT_RESET_DEVICE,      SIM_FT_PURGE,
                                            SIM_FT_SET_TIMEOUTS, SIM_FT_SET_LATENCY_TIMER, SIM_FT_EE_UA_READ};

TEST_F(OpenTest, OpenByDescriptionMakesTheCallsInOrderWithTheirArguments) {
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    // The handle is preset to 0xEE so the test can tell whether the library wrote it. Here it must
    // become 0, the first slot.
    ORV31T_HANDLE handle = 0xEE;
    ASSERT_EQ(ORV31T_Open(&handle), ORV31T_OK);
    EXPECT_EQ(handle, 0);
    std::vector<SimLogEntry> log = SimLog();
    ASSERT_EQ(SimCalls(), kOpenSequence);
    // The first logged call is the open itself, made by description, with the description text as
    // its data.
    EXPECT_STREQ(reinterpret_cast<const char *>(log[0].data), "ORV-31T");
    EXPECT_EQ(log[0].args[1], FT_OPEN_BY_DESCRIPTION);
    // The purge, timeout, latency and user-area arguments are pinned to exact values. The
    // user-area read asks for 140, and a read limited to 139 is refused in a later test.
    EXPECT_EQ(log[2].args[0], 3u);
    EXPECT_EQ(log[3].args[0], 10000u);
    EXPECT_EQ(log[3].args[1], 500u);
    EXPECT_EQ(log[4].args[0], 2u);
    EXPECT_EQ(log[5].args[0], 140u);
    // Every step after the open must use the D2XX handle that the open returned.
    for (size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].handle, log[0].handle);
    uint8_t type = 9;
    EXPECT_EQ(ORV31T_GetDeviceType(handle, &type), ORV31T_OK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(ORV31T_Close(handle), ORV31T_OK);
    EXPECT_EQ(SimCalls().back(), SIM_FT_CLOSE);
}

TEST_F(OpenTest, OpenBySerialNumberSendsTheDecimalText) {
    struct Case {
        int32_t number;
        const char *text;
    };
    // Each number is sent as its plain decimal text, sign included. 999999999 and -99999999 are
    // the longest accepted, at nine characters each.
    for (Case c : {Case{-5, "-5"}, Case{7, "7"}, Case{999999999, "999999999"}, Case{-99999999, "-99999999"}}) {
        // The simulator is reset each round so it holds only the instrument whose serial text
        // matches this case.
        OrvSim_Reset();
        OrvSim_AttachInstrument(c.text, 1, -1.0, 100, 1.0, 300);
        ORV31T_HANDLE handle = 0xEE;
        ASSERT_EQ(ORV31T_OpenBySerialNumber(c.number, &handle), ORV31T_OK) << c.text;
        SimLogEntry first;
        OrvSim_LogEntry(0, &first);
        EXPECT_STREQ(reinterpret_cast<const char *>(first.data), c.text);
        EXPECT_EQ(first.args[1], FT_OPEN_BY_SERIAL_NUMBER);
        ORV31T_Close(handle);
    }
}

TEST_F(OpenTest, SerialTextMustMatchExactly) {
    // No leading zeros are produced: 7 is sent as "7", which does not match "007". The handle
    // keeps its preset value.
    OrvSim_AttachInstrument("007", 0, -1.0, 100, 1.0, 300);
    ORV31T_HANDLE handle = 0xEE;
    EXPECT_EQ(ORV31T_OpenBySerialNumber(7, &handle), ORV31T_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, 0xEE);
}

TEST_F(OpenTest, SerialNumbersOfMoreThanNineCharactersAreRefusedUnsent) {
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    // Each of these numbers needs ten or more characters (1000000000 and -100000000 have exactly
    // ten). The open is refused before any D2XX call, as the empty log shows.
    for (int32_t number : {1000000000, INT32_MAX, -100000000, INT32_MIN}) {
        ORV31T_HANDLE handle = 0xEE;
        EXPECT_EQ(ORV31T_OpenBySerialNumber(number, &handle), ORV31T_DEVICE_NOT_FOUND) << number;
        EXPECT_EQ(handle, 0xEE);
    }
    EXPECT_EQ(OrvSim_LogSize(), 0u);
}

TEST_F(OpenTest, NullHandlePointerOpensNothing) {
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    // Both open functions check for a null pointer before making any D2XX call.
    EXPECT_EQ(ORV31T_Open(nullptr), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(ORV31T_OpenBySerialNumber(1001, nullptr), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(OrvSim_LogSize(), 0u);
}

TEST_F(OpenTest, OpenThatYieldsANullHandleFailsAndCallsNothingOnIt) {
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    // The next two opens get a null D2XX handle. Each must be reported as not opened with no
    // further call on it, so the log holds only the two FT_OpenEx calls.
    OrvSim_OpenNullHandle(2);
    ORV31T_HANDLE handle = 0xEE;
    EXPECT_EQ(ORV31T_Open(&handle), ORV31T_DEVICE_NOT_OPENED);
    EXPECT_EQ(ORV31T_OpenBySerialNumber(1001, &handle), ORV31T_DEVICE_NOT_OPENED);
    EXPECT_EQ(handle, 0xEE);
    EXPECT_EQ(SimCalls(), std::vector<SimCall>(2, SIM_FT_OPEN_EX));
    // Nothing was registered: the table is still empty, and the next open
    // takes slot 0 and counts it.
    uint8_t type = 9;
    EXPECT_EQ(ORV31T_GetDeviceType(0, &type), ORV31T_INVALID_HANDLE);
    // The third open gets a real handle and takes slot 0.
    ASSERT_EQ(ORV31T_Open(&handle), ORV31T_OK);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(ORV31T_Close(handle), ORV31T_OK);
    // A second close on the same handle is refused, because the first close emptied the slot.
    EXPECT_EQ(ORV31T_Close(handle), ORV31T_INVALID_HANDLE);
}

TEST_F(OpenTest, NoInstrumentGivesTheMappedOpenStatus) {
    ORV31T_HANDLE handle = 0xEE;
    // With nothing attached, only FT_OpenEx runs, and its failure is reported as DEVICE_NOT_FOUND.
    EXPECT_EQ(ORV31T_Open(&handle), ORV31T_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, 0xEE);
    EXPECT_EQ(SimCalls(), std::vector<SimCall>{SIM_FT_OPEN_EX});
}

TEST_F(OpenTest, EachStepFailingInTurn) {
    struct Case {
        SimCall call;
        uint32_t status;
        ORV31T_RESULT result;
    };
    // Each row fails one step with one raw D2XX status and names the result expected. Statuses 6
    // and 18 come back as IO_ERROR. A failing user-area read gives DEVICE_NOT_OPENED for both
    // statuses it is tried with.
    const Case cases[] = {
        {SIM_FT_OPEN_EX, 3, ORV31T_DEVICE_NOT_OPENED},      {SIM_FT_OPEN_EX, 4, ORV31T_IO_ERROR},
        {SIM_FT_RESET_DEVICE, 4, ORV31T_IO_ERROR},          {SIM_FT_RESET_DEVICE, 1, ORV31T_INVALID_HANDLE},
        {SIM_FT_PURGE, 2, ORV31T_DEVICE_NOT_FOUND},         {SIM_FT_PURGE, 6, ORV31T_IO_ERROR},
        {SIM_FT_SET_TIMEOUTS, 3, ORV31T_DEVICE_NOT_OPENED}, {SIM_FT_SET_LATENCY_TIMER, 18, ORV31T_IO_ERROR},
        {SIM_FT_EE_UA_READ, 4, ORV31T_DEVICE_NOT_OPENED},   {SIM_FT_EE_UA_READ, 1, ORV31T_DEVICE_NOT_OPENED},
    };
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    for (const Case &c : cases) {
        OrvSim_ClearLog();
        OrvSim_FailCall(c.call, c.status, 1);
        ORV31T_HANDLE handle = 0xEE;
        EXPECT_EQ(ORV31T_Open(&handle), c.result) << "call " << c.call << " status " << c.status;
        // A failed open leaves the caller's handle unchanged and no D2XX handle open in the
        // simulator.
        EXPECT_EQ(handle, 0xEE);
        EXPECT_EQ(OrvSim_OpenHandleCount(), 0);
        std::vector<SimCall> calls = SimCalls();
        std::vector<SimCall> expected;
        // The expected calls are the sequence up to and including the failing step, then FT_Close
        // unless FT_OpenEx itself failed. For example, a failing purge gives FT_OpenEx, reset,
        // purge, FT_Close.
        for (SimCall step : kOpenSequence) {
            expected.push_back(step);
            if (step == c.call) break;
        }
        if (c.call != SIM_FT_OPEN_EX) expected.push_back(SIM_FT_CLOSE);
        EXPECT_EQ(calls, expected) << "call " << c.call;
    }
    // No slot was used by any failed open.
    ORV31T_HANDLE handle = 0xEE;
    // After all ten failed opens, the first slot is still free.
    ASSERT_EQ(ORV31T_Open(&handle), ORV31T_OK);
    EXPECT_EQ(handle, 0);
}

TEST_F(OpenTest, ShortUserAreaAndUnknownDeviceTypesAreRefused) {
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    // A user-area read cut to 139 bytes, one short of the 140 the open requests, makes the open
    // fail.
    OrvSim_LimitNextUserAreaRead(139);
    ORV31T_HANDLE handle = 0xEE;
    EXPECT_EQ(ORV31T_Open(&handle), ORV31T_DEVICE_NOT_OPENED);
    // Device types 2, 3 and 255 are refused after the user area is read. The D2XX handle is closed
    // again and none stays open.
    for (uint8_t type : {2, 3, 255}) {
        OrvSim_Reset();
        OrvSim_AttachInstrument("1001", type, -1.0, 100, 1.0, 300);
        EXPECT_EQ(ORV31T_Open(&handle), ORV31T_DEVICE_NOT_OPENED) << int(type);
        EXPECT_EQ(SimCalls().back(), SIM_FT_CLOSE);
        EXPECT_EQ(OrvSim_OpenHandleCount(), 0);
    }
    // None of the refused opens wrote the caller's handle.
    EXPECT_EQ(handle, 0xEE);
}

// Calibration, read back through the conversion of a code written into the
// sample memory: value = code * gain + offset.
void ExpectCalibration(double p1v, uint16_t p1c, double p2v, uint16_t p2c, double gain, double offset) {
    // The simulator is reset so each call starts from one freshly attached instrument with these
    // two calibration points.
    OrvSim_Reset();
    int device = OrvSim_AttachInstrument("1001", 0, p1v, p1c, p2v, p2c);
    // Codes 0, 1 and 65535 cover both ends of the unsigned 16-bit range.
    const uint16_t codes[3] = {0, 1, 65535};
    OrvSim_WriteMemory(device, 0, codes, 3);
    OrvSim_ForceRegister(device, 0x4C, 0);  // trigger address 0, not wrapped
    OrvSim_ForceRegister(device, 0x43, 2);  // count 3
    ORV31T_HANDLE handle = 0;
    ASSERT_EQ(ORV31T_Open(&handle), ORV31T_OK);
    double values[3];
    ASSERT_EQ(ORV31T_ReadMemory(handle, values, 0, 3), ORV31T_OK);
    const double expected[3] = {0 * gain + offset, 1 * gain + offset, 65535 * gain + offset};
    for (int i = 0; i < 3; ++i) {
        // NaN is checked with isnan because its bit pattern need not match. Every other value must
        // match bit for bit, so a different rounding, or -0.0 in place of 0.0, fails.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(values[i]));
        } else {
            uint64_t a, b;
            memcpy(&a, &values[i], 8);
            memcpy(&b, &expected[i], 8);
            EXPECT_EQ(a, b) << "code " << codes[i] << ": " << values[i] << " vs " << expected[i];
        }
    }
    ORV31T_Close(handle);
}

TEST_F(OpenTest, CalibrationIsDerivedBitForBit) {
    // Points (-1.0, code 100) and (1.0, code 300) give gain = 2.0 / 200 = 0.01 and offset = 1.0 -
    // 300 * 0.01 = -2.0.
    ExpectCalibration(-1.0, 100, 1.0, 300, 0.01, -2.0);
    // Swapping the two points must give the same gain and offset.
    ExpectCalibration(1.0, 300, -1.0, 100, 0.01, -2.0);  // reversed points
    // Slope 3.3/7 per code: each step rounded as the library rounds it.
    double scaled = ((2.5 - -0.8) * 10000.0) / 7.0;
    // The offset is worked out from the second point as (2.5 * 10000 - scaled * 1007) / 10000,
    // each step done in double in that order.
    ExpectCalibration(-0.8, 1000, 2.5, 1007, scaled / 10000.0, (2.5 * 10000.0 - scaled * 1007.0) / 10000.0);
}

TEST_F(OpenTest, EqualCodesOpenWithNonFiniteCalibration) {
    // Both points share code 200, so the slope's denominator is zero.
    OrvSim_AttachInstrument("1001", 0, -1.0, 200, 1.0, 200);
    ORV31T_HANDLE handle = 0xEE;
    ASSERT_EQ(ORV31T_Open(&handle), ORV31T_OK);
    // A non-finite gain makes every level code 0.
    OrvSim_ClearLog();
    // The trigger start still succeeds. Bytes 16 and 17 of its first write are the ones checked.
    ASSERT_EQ(ORV31T_TriggerStart(handle, 0, 100, 1000, 0, 0.5, 1), ORV31T_OK);
    EXPECT_EQ(SimWrites().at(0)[16], 0);
    EXPECT_EQ(SimWrites().at(0)[17], 0);
}

TEST_F(OpenTest, CloseFreesTheSlotEvenWhenFtCloseFails) {
    ORV31T_HANDLE handle = OpenInstrument();
    OrvSim_FailCall(SIM_FT_CLOSE, 4, 1);
    // The FT_Close failure is reported, yet the slot is freed. A second close and a type query are
    // both refused, and type keeps its preset value of 9.
    EXPECT_EQ(ORV31T_Close(handle), ORV31T_IO_ERROR);
    EXPECT_EQ(ORV31T_Close(handle), ORV31T_INVALID_HANDLE);
    uint8_t type = 9;
    EXPECT_EQ(ORV31T_GetDeviceType(handle, &type), ORV31T_INVALID_HANDLE);
    EXPECT_EQ(type, 9);
    // The simulator still holds the handle the failed close did not release.
    EXPECT_EQ(OrvSim_OpenHandleCount(), 1);
    // Reset releases the simulator handle that the failed FT_Close left open.
    OrvSim_Reset();
}

TEST_F(OpenTest, DeviceTypeNeedsNoTransferAndRefusesNull) {
    ORV31T_HANDLE handle = OpenInstrument(1, "1001");
    uint8_t type = 9;
    EXPECT_EQ(ORV31T_GetDeviceType(handle, &type), ORV31T_OK);
    EXPECT_EQ(type, 1);
    // A null output pointer is refused.
    EXPECT_EQ(ORV31T_GetDeviceType(handle, nullptr), ORV31T_INVALID_PARAMETER);
    // The call log is empty after both queries, so neither made a D2XX call.
    EXPECT_EQ(OrvSim_LogSize(), 0u);
}

}  // namespace
