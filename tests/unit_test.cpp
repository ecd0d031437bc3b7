// Internal functions on the statically linked library: the status mapping,
// frame encoding, the transfer shapes, the allocation failure of a readout,
// and a thread that was running before the library was loaded.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "device.h"
#include "orv31t_sim.h"
#include "protocol.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

// Opens the instrument's D2XX handle directly, with no library table slot, so internal functions
// can be driven on it. The log is then cleared, so the open's traffic is not counted.
class UnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OrvSim_Reset();
        OrvSim_AttachInstrument("1001", 0, -8.0, 0, -7.0, 4096);
        ASSERT_EQ(FT_OpenEx(const_cast<char *>("1001"), FT_OPEN_BY_SERIAL_NUMBER, &ftHandle_), FT_OK);
        OrvSim_ClearLog();
    }
    void TearDown() override {
        FT_Close(ftHandle_);
        OrvSim_Reset();
    }
    FT_HANDLE ftHandle_ = nullptr;
};

// Only statuses 0 to 3, 19 and 21 have their own result. Every other value checked becomes
// ORV31T_IO_ERROR, including 4 to 6, 18, 20, 22 and the top of the 32-bit range.
TEST(MapStatus, EveryStatusMapsAsSpecifiedForTheLibrary) {
    EXPECT_EQ(MapStatus(0), ORV31T_OK);
    EXPECT_EQ(MapStatus(1), ORV31T_INVALID_HANDLE);
    EXPECT_EQ(MapStatus(2), ORV31T_DEVICE_NOT_FOUND);
    EXPECT_EQ(MapStatus(3), ORV31T_DEVICE_NOT_OPENED);
    EXPECT_EQ(MapStatus(19), ORV31T_INVALID_PARAMETER);
    EXPECT_EQ(MapStatus(21), ORV31T_TRANSFER_INCOMPLETE);
    for (uint32_t status : {4u, 5u, 6u, 18u, 20u, 22u, 255u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(MapStatus(status), ORV31T_IO_ERROR) << status;
}

TEST(Frames, EncodingAndParameterEncodings) {
    CommandFrame stop = EncodeFrame(CMD_CONTROL, CONTROL_STOP);
    // A frame is five bytes, with the command byte first and the check byte last.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(stop.bytes), 5), std::string("\x20\x01\x00\x00\xDF", 5));
    CommandFrame status = EncodeFrame(CMD_GET_STATUS, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(status.bytes), 5), std::string("\x41\x00\x00\x00\xBE", 5));
    // MinusOne works modulo 2^24. 0 wraps to 0xFFFFFF, and 0x1000001 loses bit 24, leaving 1 - 1 =
    // 0.
    EXPECT_EQ(MinusOne(1), 0u);
    EXPECT_EQ(MinusOne(0x200000), 0x1FFFFFu);
    EXPECT_EQ(MinusOne(0), 0xFFFFFFu);
    EXPECT_EQ(MinusOne(0x1000001), 0u);  // bits 24-31 dropped unchecked
    const uint8_t commands[] = {CMD_CONTROL,
                                CMD_MODE,
                                CMD_COUNT,
                                CMD_INTERVAL,
                                CMD_TRIGGER_LEVEL,
                                CMD_TRIGGER_SETTING,
                                CMD_READOUT_ADDRESS,
                                CMD_READOUT_COUNT,
                                CMD_GET_STATUS,
                                CMD_GET_MODE,
                                CMD_GET_COUNT,
                                CMD_GET_WRITE_POINTER,
                                CMD_GET_TRIGGER_ADDRESS};
    // The status frame's check byte is 0xBE with parameter 0 above and with 0xABCDEF here, so the
    // parameter bytes do not enter the check.
    const uint8_t checks[] = {0xDF, 0xDD, 0xDC, 0xDB, 0xDA, 0xD9, 0xD6, 0xD5, 0xBE, 0xBD, 0xBC, 0xB7, 0xB3};
    for (size_t i = 0; i < sizeof commands; ++i) EXPECT_EQ(EncodeFrame(commands[i], 0xABCDEF).bytes[4], checks[i]);
}

TEST_F(UnitTest, SendAndReceiveShapes) {
    uint8_t reply[4] = {9, 9, 9, 9};
    const uint8_t frame[5] = {0x41, 0, 0, 0, 0xBE};
    // With neither frames nor a reply buffer, the call is refused before anything is written or
    // read.
    EXPECT_EQ(SendAndReceive(ftHandle_, nullptr, 5, nullptr, 4), STATUS_NO_BUFFER);
    EXPECT_EQ(OrvSim_LogSize(), 0u);
    // Frames, a reply buffer and length 0: written, nothing read.
    EXPECT_EQ(SendAndReceive(ftHandle_, frame, 5, reply, 0), STATUS_OK);
    EXPECT_EQ(OrvSim_LogSize(), 1u);
    // No frames: only a read (of the 3 status bytes still pending).
    EXPECT_EQ(SendAndReceive(ftHandle_, nullptr, 0, reply, 3), STATUS_OK);
    EXPECT_EQ(OrvSim_LogSize(), 2u);
    SimLogEntry entry;
    OrvSim_LogEntry(1, &entry);
    EXPECT_EQ(entry.call, SIM_FT_READ);
    // Frames without a reply: written only.
    EXPECT_EQ(SendAndReceive(ftHandle_, frame, 5, nullptr, 3), STATUS_OK);
    EXPECT_EQ(OrvSim_LogSize(), 3u);
    // A short reply.
    EXPECT_EQ(SendAndReceive(ftHandle_, nullptr, 0, reply, 4), STATUS_SHORT_TRANSFER);
}

TEST_F(UnitTest, ReadRegisterLeavesItsOutputAloneOnFailure) {
    uint32_t value = 0x12345678;
    // Only two of the four reply bytes arrive, and the short read must leave `value` untouched.
    OrvSim_LimitNextRead(2);
    EXPECT_EQ(ReadRegister(ftHandle_, CMD_GET_STATUS, &value), STATUS_SHORT_TRANSFER);
    EXPECT_EQ(value, 0x12345678u);
    // A write failing with status 6 is passed back raw by ReadRegister, not mapped to a library
    // result.
    OrvSim_FailCall(SIM_FT_WRITE, 6, 1);
    EXPECT_EQ(ReadRegister(ftHandle_, CMD_GET_STATUS, &value), 6u);
    EXPECT_EQ(value, 0x12345678u);
    // The log so far holds the first call's write and read plus the failed write, so this short
    // write is its fourth entry.
    OrvSim_LimitNextWrite(4);
    EXPECT_EQ(ReadRegister(ftHandle_, CMD_GET_STATUS, &value), STATUS_SHORT_TRANSFER);
    EXPECT_EQ(OrvSim_LogSize(), 4u);  // no read after a failed or short write
}

TEST_F(UnitTest, FailedSampleBufferAllocation) {
    ORV31T_HANDLE handle = 0;
    ASSERT_EQ(ORV31T_Open(&handle), ORV31T_OK);
    OrvSim_ClearLog();
    double values[8] = {42, 42, 42, 42, 42, 42, 42, 42};
    // Only the next allocation fails. The call returns NO_MEMORY after two register reads, each
    // one write and one read. It leaves `values` at 42, and the following readout succeeds.
    FailNextSampleBufferAllocation();
    EXPECT_EQ(ORV31T_ReadMemory(handle, values, 0, 8), ORV31T_NO_MEMORY);
    EXPECT_EQ(OrvSim_LogSize(), 4u);  // both register reads, no readout
    for (double value : values) EXPECT_EQ(value, 42.0);
    EXPECT_EQ(ORV31T_ReadMemory(handle, values, 0, 8), ORV31T_OK);
    EXPECT_EQ(ORV31T_Close(handle), ORV31T_OK);
}

// A thread already running when the library is loaded gets a table on its
// first call, and the handle it opens works on it.
TEST(LateLoad, ThreadStartedBeforeTheLibraryWasLoaded) {
    OrvSim_Reset();
    OrvSim_AttachInstrument("1001", 1, -1.0, 100, 1.0, 300);
    std::atomic<bool> loaded{false};
    ORV31T_RESULT openResult = -1, typeResult = -1, closeResult = -1;
    uint8_t type = 9;
    typedef ORV31T_RESULT(ORV31T_CALL * OpenFn)(ORV31T_HANDLE *);
    typedef ORV31T_RESULT(ORV31T_CALL * TypeFn)(ORV31T_HANDLE, uint8_t *);
    typedef ORV31T_RESULT(ORV31T_CALL * CloseFn)(ORV31T_HANDLE);
    OpenFn open = nullptr;
    TypeFn getType = nullptr;
    CloseFn close = nullptr;
    // The thread exists before the library is loaded and spins on `loaded`. Setting that atomic
    // after the function pointers are assigned makes them visible to the thread.
    std::thread early([&] {
        while (!loaded) std::this_thread::yield();
        ORV31T_HANDLE handle = 0xEE;
        openResult = open(&handle);
        typeResult = getType(handle, &type);
        closeResult = close(handle);
    });
#if defined(_WIN32)
    HMODULE library = LoadLibraryA("ORV31T.dll");
    ASSERT_NE(library, nullptr);
    open = reinterpret_cast<OpenFn>(reinterpret_cast<void *>(GetProcAddress(library, "ORV31T_Open")));
    getType = reinterpret_cast<TypeFn>(reinterpret_cast<void *>(GetProcAddress(library, "ORV31T_GetDeviceType")));
    close = reinterpret_cast<CloseFn>(reinterpret_cast<void *>(GetProcAddress(library, "ORV31T_Close")));
#else
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string path(exe);
    // The shared library is looked up next to the test executable rather than on the search path.
    path = path.substr(0, path.rfind('/')) + "/libORV31T.so";
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    open = reinterpret_cast<OpenFn>(dlsym(library, "ORV31T_Open"));
    getType = reinterpret_cast<TypeFn>(dlsym(library, "ORV31T_GetDeviceType"));
    close = reinterpret_cast<CloseFn>(dlsym(library, "ORV31T_Close"));
#endif
    ASSERT_TRUE(open && getType && close);
    loaded = true;
    early.join();
    EXPECT_EQ(openResult, ORV31T_OK);
    EXPECT_EQ(typeResult, ORV31T_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(closeResult, ORV31T_OK);
    // Closing the late thread's handle released its D2XX handle as well.
    EXPECT_EQ(OrvSim_OpenHandleCount(), 0);
}

}  // namespace

namespace {

// A client may unmask floating-point traps (some language runtimes do). The
// library's arithmetic must still give IEEE results without trapping, and
// hand the caller's control and status bits back unchanged.
TEST(FloatingPoint, UnmaskedTrapsDoNotFireAndTheCallersStateComesBack) {
    // These are the MXCSR masks for invalid operation, divide-by-zero and overflow, plus the six
    // sticky exception flags in bits 0 to 5.
    constexpr unsigned kInvalidMask = 0x80, kDivideByZeroMask = 0x200, kOverflowMask = 0x400, kFlags = 0x3F;
    const unsigned original = _mm_getcsr();
    // Clearing the three masks unmasks those traps. Clearing the flags lets `after` show whether
    // the library left any flag raised.
    const unsigned unmasked = (original & ~(kInvalidMask | kDivideByZeroMask | kOverflowMask)) & ~kFlags;
    _mm_setcsr(unmasked);
    if (_mm_getcsr() != unmasked) {  // Valgrind, for one, keeps no MXCSR control bits
        _mm_setcsr(original);
        GTEST_SKIP() << "this processor (or its emulation) does not keep unmasked MXCSR bits";
    }

    // The 140-byte calibration record holds -1.0 at offset 2, 1.0 at offset 10 and equal codes at
    // 18 and 20. The zero code difference leaves gain and offset non-finite.
    uint8_t equalCodes[140] = {};
    const double one = 1.0, minusOne = -1.0;
    memcpy(equalCodes + 2, &minusOne, 8);
    memcpy(equalCodes + 10, &one, 8);
    equalCodes[18] = equalCodes[20] = 200;  // point1Code == point2Code
    Calibration calibration = DeriveCalibration(equalCodes);
    // A NaN level and a zero gain each give trigger code 0.
    uint16_t nanLevel = TriggerLevelCode(std::numeric_limits<double>::quiet_NaN(), -8.0, 1.0 / 4096);
    uint16_t zeroGain = TriggerLevelCode(0.5, 1.0, 0.0);
    const unsigned after = _mm_getcsr();
    // The state is restored before any EXPECT, so failure reports run with the caller's own state.
    _mm_setcsr(original);

    EXPECT_FALSE(std::isfinite(calibration.gain));
    EXPECT_FALSE(std::isfinite(calibration.offset));
    EXPECT_EQ(nanLevel, 0);
    EXPECT_EQ(zeroGain, 0);
    // The caller's control bits, and its cleared flags, come back exactly as set.
    EXPECT_EQ(after, unmasked);
}

TEST_F(UnitTest, ReadoutWithANonFiniteCalibrationDoesNotTrap) {
    OrvSim_Reset();
    // The repeated 200 mirrors the equal codes of the test above. Word 0 holds code 0, the trigger
    // address is 0 and the count register is 1.
    int device = OrvSim_AttachInstrument("1002", 0, -1.0, 200, 1.0, 200);
    const uint16_t codes[2] = {0, 5};
    OrvSim_WriteMemory(device, 0, codes, 2);
    OrvSim_ForceRegister(device, CMD_GET_TRIGGER_ADDRESS, 0);
    OrvSim_ForceRegister(device, CMD_GET_COUNT, 1);
    ORV31T_HANDLE handle = 0;
    ASSERT_EQ(ORV31T_OpenBySerialNumber(1002, &handle), ORV31T_OK);
    const unsigned original = _mm_getcsr();
    // These are the same three traps unmasked as above, with the flags cleared.
    _mm_setcsr(original & ~(0x80u | 0x200u | 0x400u) & ~0x3Fu);
    double values[2] = {};
    ORV31T_RESULT result = ORV31T_ReadMemory(handle, values, 0, 2);
    _mm_setcsr(original);
    EXPECT_EQ(result, ORV31T_OK);
    EXPECT_TRUE(std::isnan(values[0]));  // 0 x inf
    EXPECT_EQ(ORV31T_Close(handle), ORV31T_OK);
    // The fixture's handle was opened before the reset at the top of this test. Clearing it keeps
    // TearDown from passing that handle to FT_Close.
    ftHandle_ = nullptr;
}

}  // namespace
