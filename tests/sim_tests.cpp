// Tests of the simulator itself, through its D2XX calls and control
// interface: the library's tests rely on these behaviours, so a fault here
// would otherwise show up as a puzzling library failure.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "d2xx.h"
#include "orv31t_sim.h"

// The checked-out tree, for the example configurations.
#ifndef ORV31T_SOURCE_DIR
#define ORV31T_SOURCE_DIR "."
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Ring length, in samples, that the tests assume for a type-0 instrument: 0x200000 is one more
// than the 21-bit address mask 0x1FFFFF. The type-1 tests use 0x80000 instead.
constexpr uint32_t kRing0 = 0x200000;

// Builds the five-byte command frame: the command byte, the parameter as 24 bits little-endian,
// then the command XOR 0xFF as a check byte. Parameter bits above 24 are dropped. For example,
// Frame(0x23, 999) gives 23 E7 03 00 DC, as in the raw bytes of the untriggered test.
Bytes Frame(uint8_t command, uint32_t parameter) {
    return {command, static_cast<uint8_t>(parameter), static_cast<uint8_t>(parameter >> 8),
            static_cast<uint8_t>(parameter >> 16), static_cast<uint8_t>(command ^ 0xFF)};
}

// Joins the parts in the order given, so a batch of frames reaches FT_Write as one buffer and one
// call.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Unlike the library fixture, this one talks to the simulator through raw D2XX calls. It keeps
// every handle it opened so that TearDown can close them.
class SimTest : public ::testing::Test {
  protected:
    void SetUp() override { OrvSim_Reset(); }
    // A test that closes a handle itself, or resets the simulator, must also clear open_.
    // Otherwise this loop closes a dead handle, and that counts as a stale use.
    void TearDown() override {
        for (FT_HANDLE handle : open_) FT_Close(handle);
        OrvSim_Reset();
    }

    // An instrument with codes 0..65535 spanning -10..+10, opened.
    FT_HANDLE Open(uint8_t type = 0, const char *serial = "1001") {
        // The two calibration points map code 0 to -10 and code 65535 to +10. The same value/code
        // pairs show up in the user area and in OrvSim_SignalCode.
        device_ = OrvSim_AttachInstrument(serial, type, -10.0, 0, 10.0, 65535);
        FT_HANDLE handle = nullptr;
        // FT_OpenEx takes a non-const pointer, so the literal serial is cast. The lookup is by
        // exact serial text.
        EXPECT_EQ(FT_OpenEx(const_cast<char *>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
        // Recorded so that TearDown closes it even when an assertion ends the test early.
        open_.push_back(handle);
        return handle;
    }

    // Only the status is checked. The returned count can be smaller than the buffer when a write
    // limit is set, which the short-write test relies on.
    uint32_t Send(FT_HANDLE handle, const Bytes &bytes) {
        uint32_t written = 0;
        EXPECT_EQ(FT_Write(handle, const_cast<uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()), &written),
                  FT_OK);
        return written;
    }

    // The result is trimmed to the bytes actually delivered, so a cut or empty read shows up as a
    // shorter vector rather than as a failure.
    Bytes Receive(FT_HANDLE handle, uint32_t length) {
        Bytes bytes(length);
        uint32_t got = 0;
        EXPECT_EQ(FT_Read(handle, bytes.data(), length, &got), FT_OK);
        bytes.resize(got);
        return bytes;
    }

    // Reading a register means sending its command with a zero parameter and reading a 3-byte
    // little-endian reply. A reply of any other length is reported as a failure and read as 0.
    uint32_t Register(FT_HANDLE handle, uint8_t command) {
        Send(handle, Frame(command, 0));
        Bytes reply = Receive(handle, 3);
        EXPECT_EQ(reply.size(), 3u);
        if (reply.size() != 3) return 0;
        return reply[0] | reply[1] << 8 | static_cast<uint32_t>(reply[2]) << 16;
    }

    // Sends mode (0x22), interval 99 (0x24) and count - 1 (0x23); the interval of 100 the
    // untriggered test describes is sent as 99. When mode bit 8 selects a triggered recording, it
    // also sends the level (0x25) and setting - 1 (0x26). Command 0x20 with parameter 2 then
    // starts the recording. All of it goes in one write, so Start(h, 0, 1000) equals the 20 raw
    // bytes of the untriggered test.
    void Start(FT_HANDLE handle, uint32_t mode, uint32_t count, uint32_t level = 0, uint32_t setting = 1) {
        Bytes batch = Concat({Frame(0x22, mode), Frame(0x24, 99), Frame(0x23, count - 1)});
        if (mode & 8) batch = Concat({batch, Frame(0x25, level), Frame(0x26, setting - 1)});
        Send(handle, Concat({batch, Frame(0x20, 2)}));
    }

    // Each register read is one FT_Read, during which the simulated engine advances by its
    // samples-per-read setting. Polling status 0x41 therefore drives the recording forward until
    // bit 0x40 (done) appears. The poll gives up after 100000 reads.
    uint32_t PollUntilDone(FT_HANDLE handle) {
        for (int i = 0; i < 100000; ++i) {
            uint32_t status = Register(handle, 0x41);
            if (status & 0x40) return status;
        }
        ADD_FAILURE() << "recording never completed";
        return 0;
    }

    // Start address (0x29) and count - 1 (0x2A) are masked to 21 bits, then 0x20 with parameter 8
    // starts the readout. The reply holds two little-endian bytes per sample, so count samples
    // need count * 2 bytes.
    std::vector<uint16_t> Readout(FT_HANDLE handle, uint32_t address, uint32_t count) {
        Send(handle, Concat({Frame(0x29, address & 0x1FFFFF), Frame(0x2A, (count - 1) & 0x1FFFFF), Frame(0x20, 8)}));
        Bytes reply = Receive(handle, count * 2);
        EXPECT_EQ(reply.size(), count * 2u);
        std::vector<uint16_t> codes(reply.size() / 2);
        for (size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<uint16_t>(reply[2 * i] | reply[2 * i + 1] << 8);
        return codes;
    }

    // Where the library finds the recording: trigger index and start address
    // from the trigger-address and count registers (the wrapped rule).
    void LocateRecording(FT_HANDLE handle, uint32_t ring, uint32_t *triggerIndex, uint32_t *begin) {
        // Register 0x4C holds the trigger address in its low 21 bits, with bit 22 meaning a valid
        // trigger and bit 23 meaning the ring went round. Register 0x43 holds count - 1, the
        // number of samples after the trigger.
        uint32_t t = Register(handle, 0x4C);
        uint32_t n = (Register(handle, 0x43) & 0x1FFFFF) + 1;
        uint32_t address = t & 0x1FFFFF;
        // If the samples after the trigger reach the ring end, or the wrap flag is set, the whole
        // ring is read oldest first. The trigger then sits n from the end. For example, with ring
        // 0x80000 and n 3000, the trigger index is 521288 and reading starts at (address + 3000) &
        // 0x7FFFF. Otherwise reading starts at 0 and the trigger index is the address. The mask
        // needs the ring to be a power of two.
        bool wrapped = address + n >= ring || (t >> 23 & 1);
        *triggerIndex = wrapped ? ring - n : address;
        *begin = wrapped ? (address + n) & (ring - 1) : 0;
    }

    // Simulator device number from OrvSim_AttachInstrument, used with the OrvSim_ control calls.
    // The log and the config test show devices numbered from 1 in attach order.
    int device_ = 0;
    std::vector<FT_HANDLE> open_;
};

// ---- D2XX device list, open and close ----

TEST_F(SimTest, ListsDevicesAndCutsLongTextsAt64Bytes) {
    // The 100-character description must come back cut to 63 characters plus the terminator,
    // filling exactly 64 bytes. The 63-character serial fits exactly.
    std::string long100(100, 'x');
    std::string exact63(63, 'y');
    OrvSim_Attach("ORV-31T", "1001", nullptr);
    OrvSim_Attach(long100.c_str(), exact63.c_str(), nullptr);
    uint32_t count = 0;
    // With FT_LIST_NUMBER_ONLY the first argument receives the device count.
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 2u);

    struct Case {
        uintptr_t index;
        uint32_t flags;
        std::string expected;
    } cases[] = {{0, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION, "ORV-31T"},
                 {0, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER, "1001"},
                 {1, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION, std::string(63, 'x')},
                 {1, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER, exact63}};
    for (const Case &c : cases) {
        char text[80];
        // Pre-filling with '#' lets the check below see any byte written past the 64th.
        memset(text, '#', sizeof text);
        // With FT_LIST_BY_INDEX the index is passed in place of the pointer, as D2XX expects.
        ASSERT_EQ(FT_ListDevices(reinterpret_cast<void *>(c.index), text, c.flags), FT_OK);
        EXPECT_EQ(std::string(text), c.expected);
        EXPECT_EQ(text[64], '#') << "wrote past 64 bytes";
    }
    char text[64];
    // Index 2 is past the two attached devices.
    EXPECT_EQ(FT_ListDevices(reinterpret_cast<void *>(2), text, FT_LIST_BY_INDEX | 2), FT_DEVICE_NOT_FOUND);
    // Flags with no list mode are refused, as is a text kind other than serial (1) or description
    // (2).
    EXPECT_EQ(FT_ListDevices(&count, nullptr, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_ListDevices(reinterpret_cast<void *>(0), text, FT_LIST_BY_INDEX | 4), FT_INVALID_PARAMETER);
}

TEST_F(SimTest, OpensByExactTextAndDetectsStaleHandles) {
    OrvSim_Attach("Other", "55", nullptr);
    OrvSim_Attach("ORV-31T", "1001", nullptr);
    FT_HANDLE untouched = reinterpret_cast<FT_HANDLE>(0x77);
    // Matching is exact and case-sensitive: "orv-31t" misses "ORV-31T", and "100" is not taken as
    // a prefix of "1001".
    EXPECT_EQ(FT_OpenEx(const_cast<char *>("orv-31t"), FT_OPEN_BY_DESCRIPTION, &untouched), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_OpenEx(const_cast<char *>("100"), FT_OPEN_BY_SERIAL_NUMBER, &untouched), FT_DEVICE_NOT_FOUND);
    // A failed open leaves the output handle untouched.
    EXPECT_EQ(untouched, reinterpret_cast<FT_HANDLE>(0x77));

    FT_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char *>("ORV-31T"), FT_OPEN_BY_DESCRIPTION, &first), FT_OK);
    ASSERT_EQ(FT_OpenEx(const_cast<char *>("1001"), FT_OPEN_BY_SERIAL_NUMBER, &second), FT_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(OrvSim_OpenHandleCount(), 2);

    SimLogEntry entry;
    // The newest log entry is the serial-number open. It names device 2, the second attached, and
    // its data holds the text passed in.
    ASSERT_EQ(OrvSim_LogEntry(OrvSim_LogSize() - 1, &entry), 0);
    EXPECT_EQ(entry.device, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(entry.data)), "1001");

    EXPECT_EQ(FT_Close(first), FT_OK);
    // The second close, the read on the closed handle and the purge on a never-issued value each
    // count as one stale use, giving 3. The read still zeroes its count.
    EXPECT_EQ(FT_Close(first), FT_INVALID_HANDLE);
    uint32_t got = 9;
    uint8_t buffer[4];
    EXPECT_EQ(FT_Read(first, buffer, 4, &got), FT_INVALID_HANDLE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(FT_Purge(reinterpret_cast<FT_HANDLE>(0x12345), 3), FT_INVALID_HANDLE);
    EXPECT_EQ(OrvSim_StaleHandleUses(), 3);
    EXPECT_EQ(OrvSim_OpenHandleCount(), 1);

    // A later open never hands the closed value out again.
    FT_HANDLE third = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char *>("ORV-31T"), FT_OPEN_BY_DESCRIPTION, &third), FT_OK);
    EXPECT_NE(third, first);
    FT_Close(second);
    FT_Close(third);
}

TEST_F(SimTest, UserAreaReadHonoursLengthAndLimit) {
    // Open(1) attaches a type-1 instrument with the -10..+10 over 0..65535 calibration.
    FT_HANDLE handle = Open(1);
    uint8_t area[200];
    uint32_t got = 0;
    // Asking for 200 bytes returns only the 140-byte user area. The second point's value is a
    // double at offset 10, and its code is little-endian at offsets 20 and 21.
    ASSERT_EQ(FT_EE_UARead(handle, area, sizeof area, &got), FT_OK);
    EXPECT_EQ(got, 140u);
    EXPECT_EQ(area[0], 1);
    double point2;
    memcpy(&point2, area + 10, 8);
    EXPECT_EQ(point2, 10.0);
    EXPECT_EQ(area[20] | area[21] << 8, 65535);

    // The read limit covers only the next call; the following read is whole again.
    OrvSim_LimitNextUserAreaRead(139);
    ASSERT_EQ(FT_EE_UARead(handle, area, 140, &got), FT_OK);
    EXPECT_EQ(got, 139u);
    ASSERT_EQ(FT_EE_UARead(handle, area, 140, &got), FT_OK);
    EXPECT_EQ(got, 140u) << "the limit applies to one call only";
}

// ---- Fault injection and short transfers ----

TEST_F(SimTest, InjectedFailureDoesNothingForItsCountOfCalls) {
    FT_HANDLE handle = Open();
    // The next 2 writes fail with FT_IO_ERROR. Each one zeroes the written count and delivers
    // nothing, so the instrument sees no frame.
    OrvSim_FailCall(SIM_FT_WRITE, FT_IO_ERROR, 2);
    Bytes start = Concat({Frame(0x22, 0), Frame(0x24, 99), Frame(0x23, 999), Frame(0x20, 2)});
    for (int i = 0; i < 2; ++i) {
        uint32_t written = 77;
        // Twenty bytes are the four frames of an untriggered start.
        EXPECT_EQ(FT_Write(handle, start.data(), 20, &written), FT_IO_ERROR);
        EXPECT_EQ(written, 0u);
    }
    SimInstrumentState state;
    ASSERT_EQ(OrvSim_GetState(device_, &state), 0);
    // No frame was received, which shows that a failed write has no effect on the instrument.
    EXPECT_EQ(state.framesReceived, 0u);
    EXPECT_EQ(Send(handle, start), 20u);
    ASSERT_EQ(OrvSim_GetState(device_, &state), 0);
    EXPECT_EQ(state.recording, 1);

    // Two reads pass, the third fails, the fourth passes again.
    OrvSim_FailCallAfter(SIM_FT_READ, FT_OTHER_ERROR, 2, 1);
    uint8_t buffer[3];
    uint32_t got = 0;
    FT_STATUS expected[] = {FT_OK, FT_OK, FT_OTHER_ERROR, FT_OK};
    for (FT_STATUS status : expected) EXPECT_EQ(FT_Read(handle, buffer, 3, &got), status);

    // A count of -1 keeps the failure in place for every later call, and a count of 0 below
    // removes it.
    OrvSim_FailCall(SIM_FT_OPEN_EX, FT_DEVICE_NOT_OPENED, -1);
    FT_HANDLE other = nullptr;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FT_OpenEx(const_cast<char *>("1001"), FT_OPEN_BY_SERIAL_NUMBER, &other), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(other, nullptr);
    OrvSim_FailCall(SIM_FT_OPEN_EX, 0, 0);
    // Only the handle from Open is still open, since none of the failed opens made one.
    EXPECT_EQ(OrvSim_OpenHandleCount(), 1);
}

TEST_F(SimTest, ShortWriteReachesInstrumentOnlyInPart) {
    FT_HANDLE handle = Open();
    // Only 19 of the 20 bytes are taken. Mode, interval and count arrive whole (count 999 + 1 =
    // 1000), while the start frame loses its check byte. It is therefore never acted on and is
    // counted as one protocol error.
    OrvSim_LimitNextWrite(19);
    Bytes start = Concat({Frame(0x22, 0), Frame(0x24, 99), Frame(0x23, 999), Frame(0x20, 2)});
    EXPECT_EQ(Send(handle, start), 19u);
    SimInstrumentState state;
    ASSERT_EQ(OrvSim_GetState(device_, &state), 0);
    EXPECT_EQ(state.count, 1000u);
    EXPECT_EQ(state.recording, 0) << "the start frame was cut off";
    EXPECT_EQ(OrvSim_ProtocolErrors(), 1);
}

TEST_F(SimTest, ShortReadLeavesTheRestPendingUntilPurged) {
    FT_HANDLE handle = Open();
    // A register read queues a 3-byte reply. A read cut to 2 bytes leaves 1 byte pending for the
    // next read.
    Send(handle, Frame(0x42, 0));
    OrvSim_LimitNextRead(2);
    EXPECT_EQ(Receive(handle, 3).size(), 2u);
    EXPECT_EQ(Receive(handle, 3).size(), 1u);
    EXPECT_EQ(Receive(handle, 3).size(), 0u) << "an empty queue returns at once with nothing";
    // A limit after one whole read: the second read is cut.
    OrvSim_LimitReadAfter(1, 1);
    Send(handle, Concat({Frame(0x42, 0), Frame(0x42, 0)}));
    EXPECT_EQ(Receive(handle, 3).size(), 3u);
    EXPECT_EQ(Receive(handle, 3).size(), 1u);
    EXPECT_EQ(Receive(handle, 2).size(), 2u);
    Send(handle, Frame(0x42, 0));
    // Purging discards a reply still waiting, so the next read returns nothing.
    EXPECT_EQ(FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(Receive(handle, 3).size(), 0u);
}

TEST_F(SimTest, BadFramesAreCountedAndIgnored) {
    FT_HANDLE handle = Open();
    // Flipping one bit of the check byte makes the mode frame invalid, so the mode stays 0. The
    // valid count frame still applies (41 + 1 = 42). The trailing two bytes are an incomplete
    // frame and make the second protocol error.
    Bytes badCheck = Frame(0x22, 0x0C);
    badCheck[4] ^= 1;
    Send(handle, Concat({badCheck, Frame(0x23, 41), {0x20, 0x01}}));
    SimInstrumentState state;
    ASSERT_EQ(OrvSim_GetState(device_, &state), 0);
    EXPECT_EQ(state.modeWord, 0u);
    EXPECT_EQ(state.count, 42u);
    EXPECT_EQ(OrvSim_ProtocolErrors(), 2);
}

TEST_F(SimTest, LogRecordsArgumentsAndData) {
    FT_HANDLE handle = Open();
    OrvSim_ClearLog();
    // Each logged entry keeps its call kind and arguments. Writes also keep their bytes, and reads
    // keep the count transferred.
    FT_SetTimeouts(handle, 10000, 500);
    Send(handle, Frame(0x41, 0));
    Receive(handle, 3);
    ASSERT_EQ(OrvSim_LogSize(), 3u);
    SimLogEntry entries[3];
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(OrvSim_LogEntry(i, &entries[i]), 0);
    EXPECT_EQ(entries[0].call, SIM_FT_SET_TIMEOUTS);
    EXPECT_EQ(entries[0].args[0], 10000u);
    EXPECT_EQ(entries[0].args[1], 500u);
    EXPECT_EQ(entries[1].call, SIM_FT_WRITE);
    EXPECT_EQ(Bytes(entries[1].data, entries[1].data + entries[1].dataLength), Frame(0x41, 0));
    EXPECT_EQ(entries[2].call, SIM_FT_READ);
    EXPECT_EQ(entries[2].transferred, 3u);
    EXPECT_EQ(entries[2].device, device_);
    // An index past the end returns -1 without filling the entry.
    EXPECT_EQ(OrvSim_LogEntry(3, &entries[0]), -1);

    // With logging off, calls still work but add no entries.
    OrvSim_SetLogging(0);
    Register(handle, 0x41);
    EXPECT_EQ(OrvSim_LogSize(), 3u);
    // The reset drops every handle, so open_ is cleared here. Of the two calls after it, only the
    // D2XX list call adds an entry, showing that logging is back on and the log was emptied.
    OrvSim_Reset();
    open_.clear();
    OrvSim_DeviceCount();
    uint32_t count = 0;
    FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
    EXPECT_EQ(OrvSim_LogSize(), 1u) << "a reset turns logging back on";
}

TEST_F(SimTest, LogTellsWhichThreadMadeEachCall) {
    FT_HANDLE handle = Open();
    OrvSim_ClearLog();
    FT_SetTimeouts(handle, 1000, 500);
    uint64_t other = 0;
    std::thread([&] {
        // Taken inside the worker thread, to compare with the tag logged for its call.
        other = OrvSim_ThreadTag();
        FT_SetLatencyTimer(handle, 2);
    }).join();
    const uint64_t mine = OrvSim_ThreadTag();
    ASSERT_EQ(OrvSim_LogSize(), 2u);
    EXPECT_NE(mine, 0u);
    EXPECT_NE(other, mine);
    // Each entry keeps the tag of the thread that made the call. Past the end, and after a clear,
    // the result is 0.
    EXPECT_EQ(OrvSim_LogEntryThread(0), mine);
    EXPECT_EQ(OrvSim_LogEntryThread(1), other);
    EXPECT_EQ(OrvSim_LogEntryThread(2), 0u) << "past the end";
    OrvSim_ClearLog();
    EXPECT_EQ(OrvSim_LogEntryThread(0), 0u);
}

// ---- Recording engine ----

TEST_F(SimTest, UntriggeredRecordingMatchesSignal) {
    FT_HANDLE handle = Open();
    // Untriggered, interval 100, count 1000, exactly as the host sends it.
    Send(handle, {0x22, 0x00, 0x00, 0x00, 0xDD, 0x24, 0x63, 0x00, 0x00, 0xDB,
                  0x23, 0xE7, 0x03, 0x00, 0xDC, 0x20, 0x02, 0x00, 0x00, 0xDF});
    // Each FT_Read now advances the recording by 300 samples.
    OrvSim_SetSamplesPerRead(device_, 300);
    EXPECT_EQ(Register(handle, 0x41) & 0xC9, 0x01u) << "running after one read";
    // The status read and this read each advanced 300 samples, so the write pointer shows 600.
    EXPECT_EQ(Register(handle, 0x48), 600u);
    uint32_t status = PollUntilDone(handle);
    // Done (0x40) with the running bit clear. An untriggered recording of 1000 leaves the write
    // pointer at 1000, the trigger register at 0, count - 1 at 999 and the mode at 0.
    EXPECT_EQ(status & 0xDF, 0x40u);
    EXPECT_EQ(Register(handle, 0x48), 1000u);
    EXPECT_EQ(Register(handle, 0x4C), 0u);
    EXPECT_EQ(Register(handle, 0x43), 999u);
    EXPECT_EQ(Register(handle, 0x42), 0u);

    // These are Frame(0x29, 0), Frame(0x2A, 999) and Frame(0x20, 8): a readout of 1000 samples
    // from address 0, needing 2000 bytes.
    Send(handle, {0x29, 0x00, 0x00, 0x00, 0xD6, 0x2A, 0xE7, 0x03, 0x00, 0xD5, 0x20, 0x08, 0x00, 0x00, 0xDF});
    Bytes reply = Receive(handle, 2000);
    ASSERT_EQ(reply.size(), 2000u);
    std::vector<uint16_t> codes(1000);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint16_t>(reply[2 * i] | reply[2 * i + 1] << 8);
    bool varies = false;
    for (uint32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(codes[i], OrvSim_SignalCode(device_, i)) << i;
        varies |= codes[i] != codes[0];
    }
    EXPECT_TRUE(varies);
    // The default signal: sine of amplitude 5 over -10..+10 in 0..65535.
    EXPECT_NEAR(OrvSim_SignalCode(device_, 250), 32768 + 5 * 65535 / 20, 2);
}

// A recording as long as the type-1 ring ends with the address bits of the write pointer at zero
// and bit 21 set. Status bit 0x02 is set as well.
TEST_F(SimTest, FullRingRecordingReportsZeroPointerWithFullTurn) {
    FT_HANDLE handle = Open(1);
    OrvSim_SetSamplesPerRead(device_, 0);
    Start(handle, 0, 0x80000);
    PollUntilDone(handle);
    EXPECT_EQ(Register(handle, 0x48), 1u << 21);
    EXPECT_EQ(Register(handle, 0x41) & 0x02, 0x02u);
}

TEST_F(SimTest, StopHaltsWhereTheRecordingIs) {
    FT_HANDLE handle = Open();
    OrvSim_SetSamplesPerRead(device_, 100);
    Start(handle, 0, 1000);
    Register(handle, 0x41);
    // Command 0x20 with parameter 1 stops the recording. It came after the one status read of 100
    // samples, so the pointer stays at 100 and the status is idle.
    Send(handle, Frame(0x20, 1));
    EXPECT_EQ(Register(handle, 0x48), 100u);
    EXPECT_EQ(Register(handle, 0x41), 0u);
}

// Triggered recordings by kind; the signal is a sine of period 1000 over
// codes 0..65535 (-10..+10), level code 0x9000 (about +1.25).
TEST_F(SimTest, TriggerKindsFireOnTheirCondition) {
    struct Case {
        const char *name;
        uint32_t kind;
        uint32_t setting;
        uint32_t level;
    } cases[] = {{"rising", 0, 1, 0x9000}, {"falling", 1, 1, 0x9000},           {"above", 2, 1, 0x9000},
                 {"below", 3, 1, 0x9000},  {"rising hold-off", 0, 700, 0x9000}, {"immediate", 4, 500, 0},
                 {"external", 5, 1234, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh simulator so that trigger state from the case before cannot leak
        // in.
        OrvSim_Reset();
        open_.clear();
        FT_HANDLE handle = Open();
        OrvSim_SetSamplesPerRead(device_, 0);
        Start(handle, 0x08 | c.kind, 500, c.level, c.setting);
        // The mode register reads back the triggered flag and the kind as sent.
        EXPECT_EQ(Register(handle, 0x42), 0x08 | c.kind);
        PollUntilDone(handle);
        uint32_t t = Register(handle, 0x4C);
        // Bit 22 of the trigger register marks a valid trigger.
        ASSERT_TRUE(t >> 22 & 1) << "trigger valid";
        uint32_t address = t & 0x1FFFFF;
        uint16_t at = OrvSim_SignalCode(device_, address);
        uint16_t before = address > 0 ? OrvSim_SignalCode(device_, address - 1) : 0;
        switch (c.kind) {
            // A rising trigger fires where the previous sample is below the level and the current
            // one reaches it. Falling is the mirror image.
            case 0: EXPECT_TRUE(before < c.level && c.level <= at); break;
            case 1: EXPECT_TRUE(before > c.level && c.level >= at); break;
            case 2: EXPECT_GT(at, c.level); break;
            case 3: EXPECT_LT(at, c.level); break;
            case 4: EXPECT_EQ(address, 0u); break;
            case 5: EXPECT_EQ(address, c.setting); break;
        }
        if (c.kind <= 3) {
            // A level trigger may not fire before sample setting - 1. With a setting of 1, that
            // allows any sample.
            EXPECT_GE(address + 1, c.setting) << "fired within the hold-off";
            // The first sample at which the condition held: none earlier.
            for (uint32_t i = c.setting > 1 ? c.setting - 1 : 0; i < address; ++i) {
                uint16_t code = OrvSim_SignalCode(device_, i);
                uint16_t prev = i > 0 ? OrvSim_SignalCode(device_, i - 1) : 0;
                bool fires = c.kind == 0   ? i > 0 && prev < c.level && c.level <= code
                             : c.kind == 1 ? i > 0 && prev > c.level && c.level >= code
                             : c.kind == 2 ? code > c.level
                                           : code < c.level;
                ASSERT_FALSE(fires) << "missed the trigger at " << i;
            }
        }
        // The write pointer ends at the trigger address plus the 500 samples recorded after it.
        EXPECT_EQ(Register(handle, 0x48) & 0x1FFFFF, address + 500);
        uint32_t index, begin;
        LocateRecording(handle, kRing0, &index, &begin);
        EXPECT_EQ(index, address);
        // With no wrap, reading starts at 0 and covers the pre-trigger samples plus 500, and each
        // matches the signal from sample 0.
        std::vector<uint16_t> codes = Readout(handle, begin, address + 500);
        for (uint32_t i = 0; i < codes.size(); ++i) ASSERT_EQ(codes[i], OrvSim_SignalCode(device_, i)) << i;
        FT_Close(handle);
        open_.clear();
    }
}

TEST_F(SimTest, WaitingForTriggerShowsInStatus) {
    FT_HANDLE handle = Open();
    // The fields are kind, amplitude, offset, period, phase and seed. A constant -5 stays below
    // the level code 0x9000, so the trigger never fires.
    SimSignal flat = {SIM_SIGNAL_CONSTANT, 0.0, -5.0, 1.0, 0.0, 0};
    ASSERT_EQ(OrvSim_SetSignal(device_, &flat), 0);
    OrvSim_SetSamplesPerRead(device_, 1000);
    Start(handle, 0x08, 100, 0x9000);
    // 0x81 means running (0x01) and waiting for the trigger (0x80). The trigger register stays 0
    // because no trigger is valid.
    EXPECT_EQ(Register(handle, 0x41), 0x81u);
    EXPECT_EQ(Register(handle, 0x4C), 0u);
    // Pre-trigger data go round the ring with the trigger still waiting.
    OrvSim_SetSamplesPerRead(device_, kRing0);
    // After one read the length of the ring, status bits 0x10 and 0x02 join while the trigger is
    // still waiting.
    EXPECT_EQ(Register(handle, 0x41), 0x93u);
}

TEST_F(SimTest, PreTriggerDataRoundTheRingGiveAWrappedRecording) {
    // Type 1 ring of 0x80000 samples. A slow ramp passes the above-level
    // trigger only near sample 986000, long after the ring went round; the
    // recording is then the whole ring, oldest sample first.
    const uint32_t ring = 0x80000;
    FT_HANDLE handle = Open(1);
    // The ramp climbs from -9 to +9 over 1000000 samples. Level 0xF000 is about +8.75, which gives
    // -9 + 18 * s / 1000000 = 8.75, so s is about 986111. Mode 0x0A is a triggered recording of
    // kind 2, above the level.
    SimSignal ramp = {SIM_SIGNAL_RAMP, 9.0, 0.0, 1000000.0, 0.0, 0};
    ASSERT_EQ(OrvSim_SetSignal(device_, &ramp), 0);
    OrvSim_SetSamplesPerRead(device_, 0);
    Start(handle, 0x0A, 3000, 0xF000);
    PollUntilDone(handle);
    uint32_t t = Register(handle, 0x4C);
    ASSERT_TRUE(t >> 22 & 1);
    ASSERT_TRUE(t >> 23 & 1) << "wrapped";
    // The trigger address plus 3000 stays below the ring end, so the address rule alone would not
    // see the wrap; only bit 23 shows it.
    ASSERT_LT((t & 0x1FFFFF) + 3000, ring) << "only the flag tells the recording is wrapped";
    SimInstrumentState state;
    ASSERT_EQ(OrvSim_GetState(device_, &state), 0);
    // The write pointer is (trigger address + 3000) mod the ring, with bits 21 to 23 all set. The
    // mask also strips the flag bits carried in t.
    EXPECT_EQ(Register(handle, 0x48), ((t + 3000) & (ring - 1)) | 7u << 21);
    // written counts every sample stored, so the oldest sample still in the ring is a whole ring
    // behind.
    uint32_t oldest = state.written - ring;
    uint32_t index, begin;
    LocateRecording(handle, ring, &index, &begin);
    // The trigger sits 3000 samples from the end of the ring: 0x80000 - 3000 = 521288.
    EXPECT_EQ(index, ring - 3000);
    std::vector<uint16_t> codes = Readout(handle, begin, ring);
    ASSERT_EQ(codes.size(), ring);
    for (uint32_t i = 0; i < ring; ++i) ASSERT_EQ(codes[i], OrvSim_SignalCode(device_, oldest + i)) << i;
    EXPECT_GT(codes[index], 0xF000);
    EXPECT_LE(codes[index - 1], 0xF000);
}

TEST_F(SimTest, ForcedRegisterOverridesEngineUntilReleased) {
    FT_HANDLE handle = Open();
    // A forced register returns the given value on every read until released, and then the
    // engine's own value (0 when idle) returns.
    OrvSim_ForceRegister(device_, 0x41, 0x1234C9);
    EXPECT_EQ(Register(handle, 0x41), 0x1234C9u);
    OrvSim_ReleaseRegister(device_, 0x41);
    EXPECT_EQ(Register(handle, 0x41), 0u);
}

TEST_F(SimTest, ReadoutWrapsAtTheRingEnd) {
    FT_HANDLE handle = Open(1);
    const uint16_t tail[2] = {0x1111, 0x2222};
    const uint16_t head[2] = {0x3333, 0x4444};
    // The last two slots of the type-1 ring and the first two are written, so a readout of 4 from
    // 0x7FFFE has to cross the end.
    ASSERT_EQ(OrvSim_WriteMemory(device_, 0x7FFFE, tail, 2), 0);
    ASSERT_EQ(OrvSim_WriteMemory(device_, 0, head, 2), 0);
    std::vector<uint16_t> codes = Readout(handle, 0x7FFFE, 4);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x1111, 0x2222, 0x3333, 0x4444}));
    // An address beyond the type-1 ring wraps with it.
    EXPECT_EQ(Readout(handle, 0x80000, 1), std::vector<uint16_t>{0x3333});
}

TEST_F(SimTest, SignalsFollowTheirShapes) {
    // A device can be attached without opening it, for OrvSim_SignalCode checks alone.
    int device = OrvSim_AttachInstrument("9", 0, -10.0, 0, 10.0, 65535);
    struct Case {
        SimSignal signal;
        uint32_t sample;
        double value;
    } cases[] = {{{SIM_SIGNAL_CONSTANT, 3.0, 2.0, 100.0, 0.0, 0}, 7, 2.0},
                 {{SIM_SIGNAL_SINE, 4.0, 1.0, 100.0, 0.0, 0}, 25, 5.0},
                 {{SIM_SIGNAL_SINE, 4.0, 1.0, 100.0, 25.0, 0}, 50, -3.0},
                 {{SIM_SIGNAL_SQUARE, 4.0, 0.0, 100.0, 0.0, 0}, 49, 4.0},
                 {{SIM_SIGNAL_SQUARE, 4.0, 0.0, 100.0, 0.0, 0}, 50, -4.0},
                 {{SIM_SIGNAL_RAMP, 4.0, 0.0, 100.0, 0.0, 0}, 0, -4.0},
                 {{SIM_SIGNAL_RAMP, 4.0, 0.0, 100.0, 0.0, 0}, 75, 2.0},
                 {{SIM_SIGNAL_SINE, 20.0, 0.0, 4.0, 0.0, 0}, 1, 10.0},    // clamped at 65535
                 {{SIM_SIGNAL_SINE, 20.0, 0.0, 4.0, 0.0, 0}, 3, -10.0}};  // clamped at 0
    for (const Case &c : cases) {
        ASSERT_EQ(OrvSim_SetSignal(device, &c.signal), 0);
        // Maps a value to its code on the -10..+10 over 0..65535 calibration; for example, 2.0
        // gives 39321.
        double expected = (c.value + 10.0) * 65535.0 / 20.0;
        EXPECT_NEAR(OrvSim_SignalCode(device, c.sample), expected, 1.0) << c.signal.kind << " at " << c.sample;
    }
    // Noise of amplitude 1 with seed 42 gives the same code each time a sample is asked for. It
    // stays within about 1 V, 3277 codes, of mid-scale, and more than 90 of 100 samples differ
    // from the first.
    SimSignal noise = {SIM_SIGNAL_NOISE, 1.0, 0.0, 1.0, 0.0, 42};
    ASSERT_EQ(OrvSim_SetSignal(device, &noise), 0);
    uint16_t first = OrvSim_SignalCode(device, 10);
    EXPECT_EQ(OrvSim_SignalCode(device, 10), first) << "deterministic";
    int distinct = 0;
    for (uint32_t i = 0; i < 100; ++i) {
        uint16_t code = OrvSim_SignalCode(device, i);
        EXPECT_NEAR(code, 32768, 65535 / 20 + 1);
        distinct += code != first;
    }
    EXPECT_GT(distinct, 90);
}

// ---- Configuration files ----

std::string WriteTemp(const char *name, const std::string &text) {
    // Written in binary mode, so a "\r\n" in the text reaches the file as it stands.
    std::string path = testing::TempDir() + name;
    FILE *file = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return path;
}

TEST_F(SimTest, ConfigAttachesDevicesAndReportsFirstBadLine) {
    std::string path = WriteTemp("sim_config.ini",
                                 "# bench\n"
                                 "[device]\n"
                                 "serial = 42\n"
                                 "type = 1\r\n"
                                 "point1_code = 0x1000\n"
                                 "point1_value = -1\n"
                                 "point2_code = 0x3000\n"
                                 "point2_value = 1\n"
                                 "signal = Square\n"
                                 "amplitude = 0.5\n"
                                 "colour = blue\n"
                                 "period = ten\n"
                                 "[device]\n"
                                 "; defaults only\n"
                                 "garbage\x01\xff\n"
                                 "[device]\n"
                                 "description = \"Another Thing\"\n");
    EXPECT_EQ(OrvSim_LoadConfig(path.c_str()), 12);
    ASSERT_EQ(OrvSim_DeviceCount(), 3);
    char text[64];
    const struct {
        uintptr_t index;
        uint32_t flags;
        const char *expected;
    } listed[] = {{0, FT_LIST_BY_INDEX | 1, "42"},
                  {1, FT_LIST_BY_INDEX | 1, "1002"},
                  {1, FT_LIST_BY_INDEX | 2, "ORV-31T"},
                  {2, FT_LIST_BY_INDEX | 2, "Another Thing"}};
    for (const auto &l : listed) {
        ASSERT_EQ(FT_ListDevices(reinterpret_cast<void *>(l.index), text, l.flags), FT_OK);
        EXPECT_STREQ(text, l.expected);
    }
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char *>("42"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    uint8_t area[140];
    uint32_t got = 0;
    ASSERT_EQ(FT_EE_UARead(handle, area, 140, &got), FT_OK);
    EXPECT_EQ(area[0], 1);
    EXPECT_EQ(area[18] | area[19] << 8, 0x1000);
    FT_Close(handle);
    // Square of 0.5 around 0 on -1..+1 over 0x1000..0x3000.
    EXPECT_EQ(OrvSim_SignalCode(1, 0), 0x2000 + 0x800);

    // A file that cannot be opened returns -1 and leaves no device attached, not even the three
    // loaded before.
    EXPECT_EQ(OrvSim_LoadConfig((path + ".missing").c_str()), -1);
    EXPECT_EQ(OrvSim_DeviceCount(), 0);
}

TEST_F(SimTest, ConfigNumbersAreDecimalOrHexadecimalOnly) {
    // A leading zero is refused rather than read as octal (0100 would be 64).
    const struct {
        const char *text;
        int code;  // -1: the line is not understood and the default (0) stays
    } cases[] = {
        {"100", 100},
        {"0x64", 100},
        {"0X0064", 100},
        {"0", 0},
        {"65535", 65535},
        {"0xFFFF", 65535},
        {"0100", -1},
        {"00", -1},
        {"0x", -1},
        {"0x1G", -1},
        {"1e2", -1},
        {"65536", -1},
        {"0x10000", -1},
        {"-1", -1},
        {"+5", -1},
        {"0o17", -1},
        {"0b1", -1},
        {"12 3", -1},
        {"99999999999999999999", -1},
    };
    for (const auto &c : cases) {
        std::string path =
            WriteTemp("sim_numbers.ini", std::string("[device]\nserial = 9\npoint1_code = ") + c.text + "\n");
        EXPECT_EQ(OrvSim_LoadConfig(path.c_str()), c.code < 0 ? 3 : 0) << c.text;
        FT_HANDLE handle = nullptr;
        ASSERT_EQ(FT_OpenEx(const_cast<char *>("9"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
        uint8_t area[140];
        uint32_t got = 0;
        ASSERT_EQ(FT_EE_UARead(handle, area, 140, &got), FT_OK);
        EXPECT_EQ(area[18] | area[19] << 8, c.code < 0 ? 0 : c.code) << c.text;
        FT_Close(handle);
    }
}

TEST_F(SimTest, ShippedExampleConfigsLoadCleanly) {
    for (const char *name : {"demo.ini", "two-devices.ini"}) {
        std::string path = std::string(ORV31T_SOURCE_DIR "/examples/sim/") + name;
        // Each shipped example must load with no bad line and attach at least one device.
        EXPECT_EQ(OrvSim_LoadConfig(path.c_str()), 0) << name;
        EXPECT_GE(OrvSim_DeviceCount(), 1) << name;
    }
}

}  // namespace
