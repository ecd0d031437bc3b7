// The ten D2XX calls: handle bookkeeping, the call log and injected faults
// around the instrument model. Every call takes the model lock for its whole
// duration, so calls from several threads are simply serialised.
#include <string.h>

#include <algorithm>

#include "d2xx.h"
#include "model.h"

namespace orvsim {

namespace {

// Texts handed out by FT_ListDevices are cut to this many bytes with the NUL.
constexpr size_t kMaxListText = 64;
// Past 1048576 entries the calls still run and return their status, but are no longer logged.
constexpr size_t kMaxLogEntries = 1u << 20;
// At most 64 KiB of each call's data is copied into the log.
constexpr size_t kMaxLoggedData = size_t{64} * 1024;
// From Finish a call's data never exceeds 64 KiB, so each block allocated there is this size.
constexpr size_t kLogBlockSize = size_t{1024} * 1024;

// Handles are counter values, never reused while the process runs, so that a
// closed handle stays recognisable.
uintptr_t g_nextHandle = 0x1000;
// Successive handles are 0x1000, 0x1010, 0x1020 and so on.
constexpr uintptr_t kHandleStep = 0x10;

// A bump allocator over owned blocks. When the next copy does not fit, a new block is started and
// the old ones are kept, so data pointers in earlier log entries stay valid. Null data or length 0
// stores nothing and returns null.
const uint8_t *StoreLogData(Model &model, const void *data, size_t length) {
    if (length == 0 || data == nullptr) return nullptr;
    if (model.logStore.empty() || model.logStoreUsed + length > model.logStoreBlockSize) {
        size_t size = std::max(length, kLogBlockSize);
        model.logStore.emplace_back(new uint8_t[size]);
        model.logStoreBlockSize = size;
        model.logStoreUsed = 0;
    }
    uint8_t *at = model.logStore.back().get() + model.logStoreUsed;
    memcpy(at, data, length);
    model.logStoreUsed += length;
    return at;
}

struct Call {
    SimLogEntry entry;
};

Call BeginCall(SimCall call) {
    Call c;
    // Zeroed so that args, handle, device and transferred are 0 wherever a call does not set them.
    memset(&c.entry, 0, sizeof c.entry);
    c.entry.call = call;
    return c;
}

// Returns status unchanged so callers can end with return Finish(...). When nothing is stored,
// dataLength is set to 0 so it matches the null data pointer.
FT_STATUS Finish(Model &model, Call &c, FT_STATUS status, const void *data = nullptr, size_t dataLength = 0) {
    c.entry.status = status;
    if (model.logging && model.log.size() < kMaxLogEntries) {
        size_t kept = std::min(dataLength, kMaxLoggedData);
        c.entry.data = StoreLogData(model, data, kept);
        c.entry.dataLength = c.entry.data ? static_cast<uint32_t>(kept) : 0;
        model.log.push_back(c.entry);
        model.logThreads.push_back(OrvSim_ThreadTag());
    }
    return status;
}

// The injected status for this call, if one is due.
bool TakeFault(Model &model, SimCall call, FT_STATUS *status) {
    // remaining 0 means no fault. Skipped calls are used up first. A negative remaining never
    // counts down, so that fault repeats without end.
    Fault &fault = model.faults[call];
    if (fault.remaining == 0) return false;
    if (fault.skip > 0) {
        --fault.skip;
        return false;
    }
    if (fault.remaining > 0) --fault.remaining;
    *status = fault.status;
    return true;
}

// Keeps the low 32 bits of the handle value for the log entry.
uint32_t HandleNumber(FT_HANDLE handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

// The open handle, or null (and the stale use counted).
Handle *UseHandle(Model &model, Call &c, FT_HANDLE handle) {
    // Logged before the lookup, so stale handles also appear in the log.
    c.entry.handle = HandleNumber(handle);
    auto it = model.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == model.handles.end()) {
        ++model.staleHandleUses;
        return nullptr;
    }
    // The device id is logged only for a handle that is still open.
    c.entry.device = it->second.device;
    return &it->second;
}

void SetCount(uint32_t *count, uint32_t value) {
    if (count) *count = value;
}

// Common start of a call on a handle: the lookup, then an injected fault or
// the stale-handle status. Returns true when the call is finished.
bool Refused(Model &model, Call &c, SimCall call, FT_HANDLE handle, Handle **open, FT_STATUS *status) {
    *open = UseHandle(model, c, handle);
    // An injected fault takes precedence over the stale-handle status, but a stale use is counted
    // by UseHandle either way.
    if (TakeFault(model, call, status)) return true;
    if (*open == nullptr) {
        *status = FT_INVALID_HANDLE;
        return true;
    }
    return false;
}

Device *HandleDevice(Model &model, Handle *open) { return FindDevice(model, open->device); }

}  // namespace

}  // namespace orvsim

using namespace orvsim;

extern "C" {

// Supports two forms. The number-only form stores the device count through arg1. The by-index form
// passes the index as the value of arg1 and receives the serial or description into arg2.
FT_STATUS D2XX_CALL FT_ListDevices(void *arg1, void *arg2, uint32_t flags) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_LIST_DEVICES);
    bool byIndex =
        flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER) || flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
    uint32_t index = byIndex ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg1)) : 0;
    c.entry.args[0] = index;
    c.entry.args[2] = flags;
    FT_STATUS status;
    if (TakeFault(model, SIM_FT_LIST_DEVICES, &status)) return Finish(model, c, status);
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (arg1 == nullptr) return Finish(model, c, FT_INVALID_PARAMETER);
        uint32_t count = static_cast<uint32_t>(model.devices.size());
        // Copied with memcpy, so arg1 needs no particular alignment.
        memcpy(arg1, &count, sizeof count);
        c.entry.transferred = count;
        return Finish(model, c, FT_OK);
    }
    if (!byIndex || arg2 == nullptr) return Finish(model, c, FT_INVALID_PARAMETER);
    if (index >= model.devices.size()) return Finish(model, c, FT_DEVICE_NOT_FOUND);
    const Device &device = *model.devices[index];
    c.entry.device = device.id;
    const std::string &text = (flags & FT_OPEN_BY_DESCRIPTION) ? device.description : device.serial;
    // Text is cut to 63 bytes plus the NUL. A 70-byte serial is delivered as 63 bytes, and 64 are
    // counted as transferred.
    size_t length = std::min(text.size(), kMaxListText - 1);
    char *out = static_cast<char *>(arg2);
    memcpy(out, text.data(), length);
    out[length] = '\0';
    c.entry.transferred = static_cast<uint32_t>(length + 1);
    return Finish(model, c, FT_OK, out, length + 1);
}

FT_STATUS D2XX_CALL FT_OpenEx(void *arg, uint32_t flags, FT_HANDLE *handle) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_OPEN_EX);
    c.entry.args[1] = flags;
    const char *text = static_cast<const char *>(arg);
    size_t textLength = text ? strlen(text) + 1 : 0;
    FT_STATUS status;
    // A fault is taken before any argument check; the requested name is still logged with its NUL.
    if (TakeFault(model, SIM_FT_OPEN_EX, &status)) return Finish(model, c, status, text, textLength);
    if (text == nullptr || handle == nullptr ||
        (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION)) {
        return Finish(model, c, FT_INVALID_PARAMETER, text, textLength);
    }
    for (const std::unique_ptr<Device> &device : model.devices) {
        // The first device whose name matches wins when several share it.
        const std::string &name = flags == FT_OPEN_BY_SERIAL_NUMBER ? device->serial : device->description;
        if (name != text) continue;
        c.entry.device = device->id;
        // A pending null-handle open is used up only when a device matches.
        if (model.nullHandleOpens > 0) {
            --model.nullHandleOpens;
            *handle = nullptr;
            return Finish(model, c, FT_OK, text, textLength);
        }
        uintptr_t value = g_nextHandle;
        g_nextHandle += kHandleStep;
        Handle open{};
        open.device = device->id;
        // The handle table is keyed by the handle value, which UseHandle looks up on every later
        // call.
        model.handles[value] = std::move(open);
        *handle = reinterpret_cast<FT_HANDLE>(value);
        c.entry.handle = static_cast<uint32_t>(value);
        return Finish(model, c, FT_OK, text, textLength);
    }
    return Finish(model, c, FT_DEVICE_NOT_FOUND, text, textLength);
}

FT_STATUS D2XX_CALL FT_ResetDevice(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_RESET_DEVICE);
    Handle *open;
    FT_STATUS status;
    if (Refused(model, c, SIM_FT_RESET_DEVICE, handle, &open, &status)) return Finish(model, c, status);
    if (!HandleDevice(model, open)) return Finish(model, c, FT_IO_ERROR);
    // Only counted; the reply buffer and the instrument are left as they are.
    ++open->resets;
    return Finish(model, c, FT_OK);
}

FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, uint32_t mask) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_PURGE);
    c.entry.args[0] = mask;
    Handle *open;
    FT_STATUS status;
    if (Refused(model, c, SIM_FT_PURGE, handle, &open, &status)) return Finish(model, c, status);
    if (!HandleDevice(model, open)) return Finish(model, c, FT_IO_ERROR);
    open->purgeMask = mask;
    // RX drops any reply bytes not yet read. Other mask bits are only recorded in purgeMask.
    if (mask & FT_PURGE_RX) {
        open->reply.clear();
        open->replyHead = 0;
    }
    return Finish(model, c, FT_OK);
}

FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeout, uint32_t writeTimeout) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_SET_TIMEOUTS);
    c.entry.args[0] = readTimeout;
    c.entry.args[1] = writeTimeout;
    Handle *open;
    FT_STATUS status;
    if (Refused(model, c, SIM_FT_SET_TIMEOUTS, handle, &open, &status)) return Finish(model, c, status);
    if (!HandleDevice(model, open)) return Finish(model, c, FT_IO_ERROR);
    // Only stored; FT_Read never waits, whatever the timeout.
    open->readTimeout = readTimeout;
    open->writeTimeout = writeTimeout;
    return Finish(model, c, FT_OK);
}

FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, uint8_t latency) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_SET_LATENCY_TIMER);
    c.entry.args[0] = latency;
    Handle *open;
    FT_STATUS status;
    if (Refused(model, c, SIM_FT_SET_LATENCY_TIMER, handle, &open, &status)) return Finish(model, c, status);
    if (!HandleDevice(model, open)) return Finish(model, c, FT_IO_ERROR);
    open->latency = latency;
    return Finish(model, c, FT_OK);
}

FT_STATUS D2XX_CALL FT_EE_UARead(FT_HANDLE handle, uint8_t *data, uint32_t length, uint32_t *bytesRead) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_EE_UA_READ);
    c.entry.args[0] = length;
    // The one-shot limit is taken before the checks, so a failing call also uses it up.
    uint32_t limit = model.userAreaLimit;
    model.userAreaLimit = kNoLimit;
    Handle *open;
    FT_STATUS status;
    // *bytesRead is zeroed first, so every failure reports zero bytes.
    SetCount(bytesRead, 0);
    if (Refused(model, c, SIM_FT_EE_UA_READ, handle, &open, &status)) return Finish(model, c, status);
    Device *device = HandleDevice(model, open);
    if (!device) return Finish(model, c, FT_IO_ERROR);
    if (bytesRead == nullptr || (data == nullptr && length > 0)) return Finish(model, c, FT_INVALID_PARAMETER);
    // The smallest of the request, the user area size and the injected limit.
    uint32_t count = std::min<uint32_t>(std::min<uint32_t>(length, SIM_USER_AREA_SIZE), limit);
    if (count) memcpy(data, device->userArea, count);
    *bytesRead = count;
    c.entry.transferred = count;
    return Finish(model, c, FT_OK, data, count);
}

FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void *buffer, uint32_t length, uint32_t *bytesWritten) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_WRITE);
    c.entry.args[0] = length;
    uint32_t limit = model.writeLimit;
    model.writeLimit = kNoLimit;
    Handle *open;
    FT_STATUS status;
    SetCount(bytesWritten, 0);
    if (Refused(model, c, SIM_FT_WRITE, handle, &open, &status)) return Finish(model, c, status);
    Device *device = HandleDevice(model, open);
    if (!device) return Finish(model, c, FT_IO_ERROR);
    if (bytesWritten == nullptr || (buffer == nullptr && length > 0)) return Finish(model, c, FT_INVALID_PARAMETER);
    // Bytes beyond the limit never reach the instrument. *bytesWritten tells the caller how many
    // did.
    uint32_t accepted = std::min(length, limit);
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    // Reclaims the buffer only when all earlier replies have been read, so unread bytes stay ahead
    // of new ones.
    if (open->replyHead == open->reply.size()) {
        open->reply.clear();
        open->replyHead = 0;
    }
    // InstrumentReceive's return value is added to the running protocol error total.
    model.protocolErrors += InstrumentReceive(device->instrument, bytes, accepted, open->reply);
    *bytesWritten = accepted;
    c.entry.transferred = accepted;
    return Finish(model, c, FT_OK, bytes, accepted);
}

FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void *buffer, uint32_t length, uint32_t *bytesRead) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_READ);
    c.entry.args[0] = length;
    uint32_t limit = kNoLimit;
    // While reads are still being skipped, the pending limit is kept for a later read.
    if (model.readLimitSkip > 0) {
        --model.readLimitSkip;
    } else {
        limit = model.readLimit;
        model.readLimit = kNoLimit;
    }
    Handle *open;
    FT_STATUS status;
    SetCount(bytesRead, 0);
    if (Refused(model, c, SIM_FT_READ, handle, &open, &status)) return Finish(model, c, status);
    if (!HandleDevice(model, open)) return Finish(model, c, FT_IO_ERROR);
    if (bytesRead == nullptr || (buffer == nullptr && length > 0)) return Finish(model, c, FT_INVALID_PARAMETER);
    size_t pending = open->reply.size() - open->replyHead;
    // Returns what is pending at once, up to the request and the limit. With 10 bytes pending and
    // length 4, this read delivers 4 and later reads deliver the other 6. With nothing pending, it
    // returns FT_OK with 0 bytes.
    uint32_t delivered = static_cast<uint32_t>(std::min<size_t>(std::min(length, limit), pending));
    if (delivered) memcpy(buffer, open->reply.data() + open->replyHead, delivered);
    open->replyHead += delivered;
    // Once everything has been read, the buffer is emptied so the next FT_Write starts at the
    // front.
    if (open->replyHead == open->reply.size()) {
        open->reply.clear();
        open->replyHead = 0;
    }
    *bytesRead = delivered;
    c.entry.transferred = delivered;
    return Finish(model, c, FT_OK, buffer, delivered);
}

FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(ModelLock());
    Model &model = TheModel();
    Call c = BeginCall(SIM_FT_CLOSE);
    Handle *open;
    FT_STATUS status;
    if (Refused(model, c, SIM_FT_CLOSE, handle, &open, &status)) return Finish(model, c, status);
    // There is no device check here, so a handle to a detached device still closes. Handle values
    // are never reused, so later uses of this value count as stale.
    model.handles.erase(reinterpret_cast<uintptr_t>(handle));
    return Finish(model, c, FT_OK);
}

}  // extern "C"
