// Register readers and the three status exports. Each register is read by
// its own exchange, in the order given here; outputs are written only after
// every read of the call has succeeded.
#include "protocol.h"

namespace {

// Keeps bits 0 to 20, so bits 21 to 23 stay free for PointerFlags. For example, 0xA00010 gives
// address 0x10 with fullTurn and wrapped set.
constexpr uint32_t kPointerMask = 0x1FFFFF;  // 21-bit addresses
// Only the low four bits name the mode, so the selector is always 0 to 15.
constexpr uint32_t kModeSelectorMask = 0x0F;

// Always yields 0 or 1, whatever the other bits hold.
uint32_t Bit(uint32_t value, int bit) { return (value >> bit) & 1u; }

// Builds the flags carried above the 21-bit address of the pointer registers. Every other field
// stays zero from the value initialisation.
RegisterFlags PointerFlags(uint32_t value) {
    RegisterFlags flags = {};
    flags.fullTurn = Bit(value, 21);
    flags.triggerValid = Bit(value, 22);
    flags.wrapped = Bit(value, 23);
    return flags;
}

}  // namespace

// Reads the status register and spreads bits 0 to 4, 6 and 7 into flags; bit 5 is not read. Here
// fullTurn, triggerValid and wrapped come from bits 1, 3 and 4, not from bits 21 to 23 as in the
// pointer registers. On a failed exchange *flags is left untouched.
TransferStatus ReadStatusRegister(FT_HANDLE ftHandle, RegisterFlags *flags) {
    uint32_t value = 0;
    TransferStatus status = ReadRegister(ftHandle, CMD_GET_STATUS, &value);
    if (status != STATUS_OK) return status;
    flags->statusBit0 = Bit(value, 0);
    flags->fullTurn = Bit(value, 1);
    flags->statusBit2 = Bit(value, 2);
    flags->triggerValid = Bit(value, 3);
    flags->wrapped = Bit(value, 4);
    flags->statusBit6 = Bit(value, 6);
    flags->statusBit7 = Bit(value, 7);
    return STATUS_OK;
}

// *selector is written only after a successful exchange. Higher bits of the register are dropped.
TransferStatus ReadModeRegister(FT_HANDLE ftHandle, uint8_t *selector) {
    uint32_t value = 0;
    TransferStatus status = ReadRegister(ftHandle, CMD_GET_MODE, &value);
    if (status != STATUS_OK) return status;
    *selector = static_cast<uint8_t>(value & kModeSelectorMask);
    return STATUS_OK;
}

// The stored value is one less than the count, so the result runs from 1 to 0x200000. A register
// of 0 gives 1, and 0x1FFFFF gives 2097152.
TransferStatus ReadCountRegister(FT_HANDLE ftHandle, uint32_t *count) {
    uint32_t value = 0;
    TransferStatus status = ReadRegister(ftHandle, CMD_GET_COUNT, &value);
    if (status != STATUS_OK) return status;
    *count = (value & kPointerMask) + 1;  // the register holds count - 1
    return STATUS_OK;
}

// *flags is replaced as a whole by PointerFlags, so any status-only fields from an earlier read
// are zeroed.
TransferStatus ReadWritePointer(FT_HANDLE ftHandle, uint32_t *writePointer, RegisterFlags *flags) {
    uint32_t value = 0;
    TransferStatus status = ReadRegister(ftHandle, CMD_GET_WRITE_POINTER, &value);
    if (status != STATUS_OK) return status;
    *writePointer = value & kPointerMask;
    *flags = PointerFlags(value);
    return STATUS_OK;
}

// Same layout as the write pointer: the address is in bits 0 to 20 and the flags are in bits 21 to
// 23.
TransferStatus ReadTriggerAddress(FT_HANDLE ftHandle, uint32_t *triggerAddress, RegisterFlags *flags) {
    uint32_t value = 0;
    TransferStatus status = ReadRegister(ftHandle, CMD_GET_TRIGGER_ADDRESS, &value);
    if (status != STATUS_OK) return status;
    *triggerAddress = value & kPointerMask;
    *flags = PointerFlags(value);
    return STATUS_OK;
}

// At T + N = M both forms agree (index T, start 0), so the tie needs no case.
bool IsWrappedRecording(uint32_t triggerAddress, uint32_t count, const RegisterFlags &triggerFlags, uint32_t maxCount) {
    // Both operands stay at most 0x1FFFFF and 0x200000, so the sum cannot overflow. With maxCount
    // 1000, T 900 and N 200, the sum is 1100, so the recording counts as wrapped and callers place
    // the trigger at 1000 - 200 = 800.
    return triggerAddress + count >= maxCount || triggerFlags.wrapped != 0;
}

// A bad handle is refused before any exchange. Each null output is simply skipped, and no output
// is written unless the status read succeeded. fullTurn, statusBit2 and wrapped are read but not
// exported.
extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_GetStatus(ORV31T_HANDLE handle, uint8_t *statusBit0, uint8_t *triggerValid,
                                                      uint8_t *statusBit6, uint8_t *statusBit7) {
    DeviceSlot slot;
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    RegisterFlags flags = {};
    ORV31T_RESULT result = MapStatus(ReadStatusRegister(slot.ftHandle, &flags));
    if (result != ORV31T_OK) return result;
    if (statusBit0 != nullptr) *statusBit0 = static_cast<uint8_t>(flags.statusBit0);
    if (triggerValid != nullptr) *triggerValid = static_cast<uint8_t>(flags.triggerValid);
    if (statusBit6 != nullptr) *statusBit6 = static_cast<uint8_t>(flags.statusBit6);
    if (statusBit7 != nullptr) *statusBit7 = static_cast<uint8_t>(flags.statusBit7);
    return ORV31T_OK;
}

// The calls go in this order: mode, then either the write pointer alone (selector 0) or the
// trigger address, count and write pointer. A failure at any step returns before *writeCount is
// touched.
extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_GetMemoryWriteCount(ORV31T_HANDLE handle, uint32_t *writeCount) {
    DeviceSlot slot;
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    if (writeCount == nullptr) return ORV31T_INVALID_PARAMETER;
    const uint32_t memorySize = static_cast<uint32_t>(slot.maxCount);
    uint8_t selector = 0;
    ORV31T_RESULT result = MapStatus(ReadModeRegister(slot.ftHandle, &selector));
    if (result != ORV31T_OK) return result;

    uint32_t written = 0;
    RegisterFlags pointerFlags = {};
    if (selector == 0) {
        uint32_t writePointer = 0;
        result = MapStatus(ReadWritePointer(slot.ftHandle, &writePointer, &pointerFlags));
        if (result != ORV31T_OK) return result;
        // Not masked: only a zero pointer after a full turn means the whole memory.
        written = writePointer == 0 && pointerFlags.fullTurn ? memorySize : writePointer;
    } else {
        uint32_t triggerAddress = 0;
        RegisterFlags triggerFlags = {};
        result = MapStatus(ReadTriggerAddress(slot.ftHandle, &triggerAddress, &triggerFlags));
        if (result != ORV31T_OK) return result;
        // Without a valid trigger, written stays 0 and the count and write pointer are never read.
        if (triggerFlags.triggerValid) {
            uint32_t count = 0;
            result = MapStatus(ReadCountRegister(slot.ftHandle, &count));
            if (result != ORV31T_OK) return result;
            uint32_t beforeTrigger = IsWrappedRecording(triggerAddress, count, triggerFlags, memorySize)
                                         ? memorySize - count
                                         : triggerAddress;
            uint32_t writePointer = 0;
            result = MapStatus(ReadWritePointer(slot.ftHandle, &writePointer, &pointerFlags));
            if (result != ORV31T_OK) return result;
            // Distance from the trigger address forward to the write pointer.
            uint32_t afterTrigger = (writePointer - triggerAddress) & slot.addressMask;
            // A zero distance with fullTurn set means a whole turn was written after the trigger,
            // not none.
            if (afterTrigger == 0 && pointerFlags.fullTurn) afterTrigger = memorySize;
            written = afterTrigger + beforeTrigger;
        }
    }
    *writeCount = written;
    return ORV31T_OK;
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_GetTriggerAddr(ORV31T_HANDLE handle, uint32_t *triggerAddr) {
    DeviceSlot slot;
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    if (triggerAddr == nullptr) return ORV31T_INVALID_PARAMETER;
    uint32_t triggerAddress = 0;
    RegisterFlags flags = {};
    ORV31T_RESULT result = MapStatus(ReadTriggerAddress(slot.ftHandle, &triggerAddress, &flags));
    if (result != ORV31T_OK) return result;
    uint32_t index = 0;
    if (flags.triggerValid) {
        uint32_t count = 0;
        result = MapStatus(ReadCountRegister(slot.ftHandle, &count));
        if (result != ORV31T_OK) return result;
        const uint32_t memorySize = static_cast<uint32_t>(slot.maxCount);
        // Same placement as beforeTrigger in ORV31T_GetMemoryWriteCount. Without a valid trigger,
        // 0 is reported.
        index = IsWrappedRecording(triggerAddress, count, flags, memorySize) ? memorySize - count : triggerAddress;
    }
    *triggerAddr = index;
    return ORV31T_OK;
}
