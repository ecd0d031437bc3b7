// Memory readout: locate the recording, read the samples in one transfer,
// convert them with the slot's calibration in one pass.
#include <stdlib.h>

#include "protocol.h"

namespace {

constexpr size_t kReadoutBatchSize = 3 * kFrameSize;
constexpr uint32_t kBytesPerSample = 2;

// Address and count minus one are both cut to 21 bits; the largest count, 0x200000, is sent as
// 0x1FFFFF and asks for a 4 MiB reply of two bytes per sample.
TransferStatus ReadSampleMemory(FT_HANDLE ftHandle, uint32_t count, uint32_t address, uint8_t *buffer) {
    uint8_t request[kReadoutBatchSize];
    size_t length = 0;
    AppendFrame(request, &length, CMD_READOUT_ADDRESS, address & kReadoutMask);
    AppendFrame(request, &length, CMD_READOUT_COUNT, MinusOne(count) & kReadoutMask);
    AppendFrame(request, &length, CMD_CONTROL, CONTROL_READOUT);
    return SendAndReceive(ftHandle, request, static_cast<uint32_t>(length), buffer, count * kBytesPerSample);
}

#ifdef ORV31T_TEST_HOOKS
// One-shot flag: set by the test hook and cleared by the next allocation, which then fails.
bool g_failNextAllocation = false;
#endif

}  // namespace

#ifdef ORV31T_TEST_HOOKS
void FailNextSampleBufferAllocation() { g_failNextAllocation = true; }
#endif

void *AllocateSampleBuffer(size_t bytes) {
#ifdef ORV31T_TEST_HOOKS
    if (g_failNextAllocation) {
        g_failNextAllocation = false;
        return nullptr;
    }
#endif
    return malloc(bytes);
}

// Releases a buffer from AllocateSampleBuffer.
void FreeSampleBuffer(void *buffer) { free(buffer); }

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_ReadMemory(ORV31T_HANDLE handle, double *values, int32_t start,
                                                       int32_t count) {
    DeviceSlot slot;
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    // Start may be any index from 0 to the memory size minus one, and count any value from the
    // minimum to the memory size; their sum is not limited, because addresses wrap through the
    // mask.
    if (start < 0 || start > slot.maxCount - 1) return ORV31T_INVALID_PARAMETER;
    if (count < slot.minCount || count > slot.maxCount) return ORV31T_INVALID_PARAMETER;
    if (values == nullptr) return ORV31T_INVALID_PARAMETER;

    uint32_t triggerAddress = 0;
    RegisterFlags triggerFlags = {};
    // Both registers are read before the buffer is allocated, so a failed register read allocates
    // nothing.
    ORV31T_RESULT result = MapStatus(ReadTriggerAddress(slot.ftHandle, &triggerAddress, &triggerFlags));
    if (result != ORV31T_OK) return result;
    uint32_t recordedCount = 0;
    result = MapStatus(ReadCountRegister(slot.ftHandle, &recordedCount));
    if (result != ORV31T_OK) return result;
    const uint32_t memorySize = static_cast<uint32_t>(slot.maxCount);
    // Example for type 1 (mask 0x7FFFF): a trigger address of 0x7FF00 with a count of 0x200 on a
    // wrapped recording gives a start of 0x80100 & 0x7FFFF = 0x100; an unwrapped recording starts
    // at address 0.
    uint32_t recordingStart = IsWrappedRecording(triggerAddress, recordedCount, triggerFlags, memorySize)
                                  ? (triggerAddress + recordedCount) & slot.addressMask
                                  : 0;

    const uint32_t sampleCount = static_cast<uint32_t>(count);
    uint8_t *buffer = static_cast<uint8_t *>(AllocateSampleBuffer(size_t{sampleCount} * kBytesPerSample));
    if (buffer == nullptr) return ORV31T_NO_MEMORY;
    // Recording index start is turned into a ring address: start 0x10 with the recording start
    // above reads from 0x110.
    uint32_t address = (static_cast<uint32_t>(start) + recordingStart) & slot.addressMask;
    result = MapStatus(ReadSampleMemory(slot.ftHandle, sampleCount, address, buffer));
    // The output array is written only after a complete readout; on failure it is left untouched.
    if (result == ORV31T_OK) {
        const double gain = slot.gain;
        const double offset = slot.offset;
        FloatingPointEnvironment callerEnvironment;
        HoldDefaultFloatingPoint(&callerEnvironment);  // no trap, round to nearest, denormals kept
        for (size_t i = 0; i < sampleCount; ++i) {
            // Each sample is a little-endian 16-bit code.
            uint32_t code = static_cast<uint32_t>(buffer[2 * i]) | static_cast<uint32_t>(buffer[2 * i + 1]) << 8;
            double scaled = static_cast<double>(code) * gain;  // rounded before the offset is added
            values[i] = scaled + offset;
        }
        RestoreFloatingPoint(&callerEnvironment);
    }
    // The buffer is freed on success and on failure alike.
    FreeSampleBuffer(buffer);
    return result;
}
