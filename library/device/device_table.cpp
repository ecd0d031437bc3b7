// Per-thread device table operations and the status mapping.
#include <new>

#include "device.h"

// Keeps the calling thread's table of open instruments. A handle is the index of a slot whose
// ftHandle is non-null, and openCount counts those slots. RegisterDevice fills the lowest free
// slot, LookupDevice copies an open slot out, and ReleaseDevice looks the handle up first so that
// a bad handle changes nothing. MapStatus turns library and D2XX statuses into result codes.
DeviceTable *NewDeviceTable() {
    DeviceTable *table = new (std::nothrow) DeviceTable;
    if (table == nullptr) return nullptr;
    table->openCount = 0;
    for (DeviceSlot &slot : table->slots) slot.ftHandle = nullptr;
    return table;
}

void FreeDeviceTable(DeviceTable *table) { delete table; }

bool LookupDevice(ORV31T_HANDLE handle, DeviceSlot *copy) {
    // Handles above 127 would index past the 128 slots, so they are refused before the table is
    // read.
    if (handle > kMaxHandle) return false;
    DeviceTable *table = CurrentDeviceTable();
    // A thread whose table could not be made answers as if it were empty.
    if (table == nullptr || table->openCount == 0) return false;
    const DeviceSlot &slot = table->slots[handle];
    if (slot.ftHandle == nullptr) return false;
    *copy = slot;
    return true;
}

bool RegisterDevice(const DeviceSlot &slot, ORV31T_HANDLE *handle) {
    DeviceTable *table = CurrentDeviceTable();
    if (table == nullptr || table->openCount >= kSlotCount) return false;
    // Lowest free slot first: with slots 0 and 2 open, the next handle is 1.
    for (int number = 0; number < kSlotCount; ++number) {
        if (table->slots[number].ftHandle != nullptr) continue;
        table->slots[number] = slot;
        table->openCount++;
        *handle = static_cast<ORV31T_HANDLE>(number);
        return true;
    }
    return false;
}

bool ReleaseDevice(ORV31T_HANDLE handle, DeviceSlot *copy) {
    if (!LookupDevice(handle, copy)) return false;
    DeviceTable *table = CurrentDeviceTable();
    table->openCount--;
    // Only ftHandle is cleared; the slot's other fields stay until the next register overwrites
    // them.
    table->slots[handle].ftHandle = nullptr;
    return true;
}

ORV31T_RESULT MapStatus(TransferStatus status) {
    switch (status) {
        case STATUS_OK: return ORV31T_OK;
        case FT_INVALID_HANDLE: return ORV31T_INVALID_HANDLE;
        case FT_DEVICE_NOT_FOUND: return ORV31T_DEVICE_NOT_FOUND;
        case FT_DEVICE_NOT_OPENED: return ORV31T_DEVICE_NOT_OPENED;
        // STATUS_USER_AREA_SHORT (20) has no case here, so it falls to ORV31T_IO_ERROR.
        case STATUS_NO_BUFFER: return ORV31T_INVALID_PARAMETER;
        case STATUS_SHORT_TRANSFER: return ORV31T_TRANSFER_INCOMPLETE;
        default: return ORV31T_IO_ERROR;  // D2XX's own invalid-parameter (6) included
    }
}
