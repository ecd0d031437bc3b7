// Acquisition protocol: 5-byte command frames, the three transfer shapes,
// register decoding.
#ifndef ORV31T_PROTOCOL_H
#define ORV31T_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#include "device.h"

// Command bytes. Each frame is [command, p0, p1, p2, command ^ 0xFF].
enum : uint8_t {
    CMD_CONTROL = 0x20,
    CMD_MODE = 0x22,
    CMD_COUNT = 0x23,            // minus one
    CMD_INTERVAL = 0x24,         // minus one
    CMD_TRIGGER_LEVEL = 0x25,    // 16-bit level code
    CMD_TRIGGER_SETTING = 0x26,  // minus one
    CMD_READOUT_ADDRESS = 0x29,  // masked to 21 bits
    CMD_READOUT_COUNT = 0x2A,    // minus one, masked to 21 bits
    CMD_GET_STATUS = 0x41,
    CMD_GET_MODE = 0x42,
    CMD_GET_COUNT = 0x43,
    CMD_GET_WRITE_POINTER = 0x48,
    CMD_GET_TRIGGER_ADDRESS = 0x4C,
};

// CMD_CONTROL parameters.
enum : uint32_t {
    CONTROL_STOP = 1,
    CONTROL_START = 2,
    CONTROL_READOUT = 8,
};

constexpr size_t kFrameSize = 5;
constexpr uint32_t kParameterMask = 0xFFFFFF;  // 24-bit parameter
constexpr uint32_t kReadoutMask = 0x1FFFFF;    // readout commands carry 21 bits
constexpr uint32_t kRegisterReplySize = 3;

struct CommandFrame {
    uint8_t bytes[kFrameSize];
};

CommandFrame EncodeFrame(uint8_t command, uint32_t parameter);
// Appends a frame to a batch being built in a fixed local buffer.
void AppendFrame(uint8_t *batch, size_t *length, uint8_t command, uint32_t parameter);
// Minus-one encoding: value - 1 in 32-bit two's complement, low 24 bits.
inline uint32_t MinusOne(uint32_t value) { return (value - 1u) & kParameterMask; }

TransferStatus SendFrames(FT_HANDLE ftHandle, const uint8_t *bytes, uint32_t length);
TransferStatus ReadRegister(FT_HANDLE ftHandle, uint8_t command, uint32_t *value);
TransferStatus SendAndReceive(FT_HANDLE ftHandle, const uint8_t *frames, uint32_t frameLength, uint8_t *reply,
                              uint32_t replyLength);

// Sample code of a trigger level given in calibrated units.
uint16_t TriggerLevelCode(double level, double offset, double gain);

struct RegisterFlags {
    uint32_t statusBit0;
    uint32_t fullTurn;
    uint32_t statusBit2;
    uint32_t triggerValid;
    uint32_t wrapped;
    uint32_t statusBit6;
    uint32_t statusBit7;
};

TransferStatus ReadStatusRegister(FT_HANDLE ftHandle, RegisterFlags *flags);
TransferStatus ReadModeRegister(FT_HANDLE ftHandle, uint8_t *selector);
TransferStatus ReadCountRegister(FT_HANDLE ftHandle, uint32_t *count);
TransferStatus ReadWritePointer(FT_HANDLE ftHandle, uint32_t *writePointer, RegisterFlags *flags);
TransferStatus ReadTriggerAddress(FT_HANDLE ftHandle, uint32_t *triggerAddress, RegisterFlags *flags);

// A recording whose pre-trigger part went round the ring.
bool IsWrappedRecording(uint32_t triggerAddress, uint32_t count, const RegisterFlags &triggerFlags, uint32_t maxCount);

// The readout's sample buffer; a test build can make it fail.
void *AllocateSampleBuffer(size_t bytes);
void FreeSampleBuffer(void *buffer);
#ifdef ORV31T_TEST_HOOKS
void FailNextSampleBufferAllocation();
#endif

#endif
