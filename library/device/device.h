// Device access: the per-thread table of open instruments, result codes,
// discovery and the open sequence.
#ifndef ORV31T_DEVICE_H
#define ORV31T_DEVICE_H

#include <fenv.h>
#include <stddef.h>
#include <stdint.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "ORV31T.h"
#include "d2xx.h"

typedef uint32_t TransferStatus;

// The library's own statuses, beside D2XX's FT_STATUS values.
enum : TransferStatus {
    STATUS_OK = 0,
    STATUS_NO_BUFFER = 19,
    STATUS_USER_AREA_SHORT = 20,
    STATUS_SHORT_TRANSFER = 21,
};

constexpr size_t kUserAreaSize = 140;
constexpr int kSlotCount = 128;
constexpr uint8_t kMaxHandle = kSlotCount - 1;

struct DeviceSlot {
    FT_HANDLE ftHandle;  // 0 marks a free slot
    uint8_t userArea[kUserAreaSize];
    double gain;
    double offset;
    int32_t minInterval;
    int32_t maxInterval;
    int32_t minCount;
    int32_t maxCount;
    uint32_t addressMask;
};

struct DeviceTable {
    uint8_t openCount;
    DeviceSlot slots[kSlotCount];
};

// Table life cycle. The platform file keeps one table per thread.
DeviceTable *NewDeviceTable();
void FreeDeviceTable(DeviceTable *table);
// The calling thread's table; created on first use for a thread that has none
// (started before the library was loaded). Null when that fails, and after
// the thread's detach notification: such a thread answers as if its table
// were empty.
DeviceTable *CurrentDeviceTable();

bool LookupDevice(ORV31T_HANDLE handle, DeviceSlot *copy);
bool RegisterDevice(const DeviceSlot &slot, ORV31T_HANDLE *handle);
// Frees the slot of an open handle; false when the handle names none.
bool ReleaseDevice(ORV31T_HANDLE handle, DeviceSlot *copy);
// The only place a TransferStatus becomes a result code; only 0 gives ORV31T_OK.
ORV31T_RESULT MapStatus(TransferStatus status);

// Discovery.
constexpr int kMaxListedDevices = 127;
constexpr size_t kSerialTextSize = 10;  // 9 characters and NUL
struct SerialList {
    char serials[kMaxListedDevices][kSerialTextSize];
};
TransferStatus EnumerateDevices(SerialList *list, int *count);
// Decimal value of a serial text as atoi would read it, saturated to 32 bits.
int32_t ParseSerialText(const char *text);

// The library's floating-point work runs in IEEE's default environment:
// every trap masked, round to nearest, and (with SSE) neither flush-to-zero
// nor denormals-are-zero. A client may have changed any of these (some
// language runtimes unmask traps, some code sets a directed rounding mode or
// flushes denormals for speed); the calibration, the readout and the trigger
// level code still come out bit for bit the same, a division by zero gives
// infinity and a NaN compares false. The caller's environment, flags
// included, comes back afterwards. Results leave the held section through
// memory (the caller's array or a volatile), so no operation is moved past
// the restore.
struct FloatingPointEnvironment {
    fenv_t environment;
    unsigned sseControl;  // MXCSR, restored exactly: not every C runtime's fesetenv does
};
inline void HoldDefaultFloatingPoint(FloatingPointEnvironment *caller) {
#if defined(__SSE2__)
    caller->sseControl = _mm_getcsr();
#endif
    feholdexcept(&caller->environment);
    fesetround(FE_TONEAREST);
#if defined(__SSE2__)
    constexpr unsigned kAllFlags = 0x3F, kDenormalsAreZero = 0x40, kAllMasks = 0x1F80, kRoundingControl = 0x6000,
                       kFlushToZero = 0x8000;
    _mm_setcsr((caller->sseControl | kAllMasks) & ~(kAllFlags | kDenormalsAreZero | kRoundingControl | kFlushToZero));
#endif
}
inline void RestoreFloatingPoint(const FloatingPointEnvironment *caller) {
    fesetenv(&caller->environment);
#if defined(__SSE2__)
    _mm_setcsr(caller->sseControl);
#endif
}

// Opening.
TransferStatus OpenLink(const char *serialText, FT_HANDLE *ftHandle);
struct Calibration {
    double gain;
    double offset;
};
Calibration DeriveCalibration(const uint8_t *userArea);
// Decimal text of a serial number; false when it needs more than 9 characters.
bool FormatSerialText(int32_t serialNumber, char (&text)[kSerialTextSize]);

#endif
