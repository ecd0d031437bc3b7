// Opening (link settings, EEPROM user area, calibration, device-type limits),
// closing, and the device type of an open instrument.
#include <string.h>

#include "device.h"

namespace {

// USB description used to find the instrument when no serial text is given.
constexpr char kDescription[] = "ORV-31T";
constexpr uint32_t kPurgeBoth = FT_PURGE_RX | FT_PURGE_TX;
constexpr uint32_t kReadTimeoutMs = 10000;  // bounds a whole 4 MiB readout
constexpr uint32_t kWriteTimeoutMs = 500;
constexpr uint8_t kLatencyMs = 2;  // short register replies arrive promptly
// Scale applied to the calibration arithmetic in DeriveCalibration and divided out again, so gain
// and offset come out in the point values' own units.
constexpr double kCalibrationScale = 10000.0;

// User-area layout: little-endian, unaligned.
constexpr size_t kDeviceTypeOffset = 0;
constexpr size_t kPoint1ValueOffset = 2;
constexpr size_t kPoint2ValueOffset = 10;
constexpr size_t kPoint1CodeOffset = 18;
constexpr size_t kPoint2CodeOffset = 20;

// Per-type limits, copied field by field into the slot at open and checked later by acquisition
// and readout; addressMask keeps ring addresses inside the type's sample memory.
struct DeviceLimits {
    uint32_t addressMask;
    int32_t minInterval;
    int32_t maxInterval;
    int32_t minCount;
    int32_t maxCount;
};
// Indexed by the device-type byte of the user area; with two entries only types 0 and 1 open. Each
// mask is the type's memory size minus one, such as 0x1FFFFF for 0x200000 samples.
constexpr DeviceLimits kLimitsByType[] = {
    {0x1FFFFF, 10, 0x200000, 1, 0x200000},  // type 0: 2 Mi samples
    {0x7FFFF, 40, 0x200000, 1, 0x80000},    // type 1: 512 Ki samples
};

double ReadDouble(const uint8_t *bytes) {
    double value;
    memcpy(&value, bytes, sizeof value);  // both builds are little-endian
    return value;
}

// Little-endian 16-bit read: bytes 0x34, 0x12 give 0x1234.
uint16_t ReadUint16(const uint8_t *bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Every failure after the link is open closes it before returning, and *handle is written only
// once registration succeeds.
ORV31T_RESULT OpenSequence(const char *serialText, ORV31T_HANDLE *handle) {
    FT_HANDLE ftHandle = nullptr;
    ORV31T_RESULT result = MapStatus(OpenLink(serialText, &ftHandle));
    if (result != ORV31T_OK) return result;

    DeviceSlot slot;
    uint32_t bytesRead = 0;
    // The whole user area must arrive; a short read is refused like a failed one.
    FT_STATUS status = FT_EE_UARead(ftHandle, slot.userArea, kUserAreaSize, &bytesRead);
    if (status != FT_OK || bytesRead != kUserAreaSize) {
        FT_Close(ftHandle);
        return ORV31T_DEVICE_NOT_OPENED;
    }
    uint8_t deviceType = slot.userArea[kDeviceTypeOffset];
    // A type byte of 2 or more has no limits entry, so the device is closed and refused.
    if (deviceType >= sizeof kLimitsByType / sizeof kLimitsByType[0]) {
        FT_Close(ftHandle);
        return ORV31T_DEVICE_NOT_OPENED;
    }
    const DeviceLimits &limits = kLimitsByType[deviceType];
    // The calibration is derived from the user-area bytes still held in the local slot before the
    // slot is registered.
    Calibration calibration = DeriveCalibration(slot.userArea);
    slot.ftHandle = ftHandle;
    slot.gain = calibration.gain;
    slot.offset = calibration.offset;
    slot.minInterval = limits.minInterval;
    slot.maxInterval = limits.maxInterval;
    slot.minCount = limits.minCount;
    slot.maxCount = limits.maxCount;
    slot.addressMask = limits.addressMask;

    ORV31T_HANDLE newHandle = 0;
    // If no slot can be registered, the link opened above is closed so it is not left open without
    // a handle.
    if (!RegisterDevice(slot, &newHandle)) {
        FT_Close(ftHandle);
        return ORV31T_DEVICE_NOT_OPENED;
    }
    *handle = newHandle;
    return ORV31T_OK;
}

}  // namespace

TransferStatus OpenLink(const char *serialText, FT_HANDLE *ftHandle) {
    // A given serial text opens exactly that instrument; without one, the open goes by the USB
    // description.
    FT_STATUS status = serialText != nullptr
                           ? FT_OpenEx(const_cast<char *>(serialText), FT_OPEN_BY_SERIAL_NUMBER, ftHandle)
                           : FT_OpenEx(const_cast<char *>(kDescription), FT_OPEN_BY_DESCRIPTION, ftHandle);
    if (status != FT_OK) return status;
    FT_HANDLE opened = *ftHandle;
    // A null handle would mark the slot free while it counts as open, and is
    // no handle to call anything on.
    if (opened == nullptr) return FT_DEVICE_NOT_OPENED;
    // Reset, purge of both directions, timeouts and latency are applied in this order, and each
    // runs only if the step before it succeeded, so the returned status is that of the first
    // failing step.
    status = FT_ResetDevice(opened);
    if (status == FT_OK) status = FT_Purge(opened, kPurgeBoth);
    if (status == FT_OK) status = FT_SetTimeouts(opened, kReadTimeoutMs, kWriteTimeoutMs);
    if (status == FT_OK) status = FT_SetLatencyTimer(opened, kLatencyMs);
    if (status != FT_OK) FT_Close(opened);  // its own status is of no interest
    return status;
}

// Two-point calibration, every step one IEEE double operation in this order,
// so that both builds derive the same bits.
Calibration DeriveCalibration(const uint8_t *userArea) {
    double point1Value = ReadDouble(userArea + kPoint1ValueOffset);
    double point2Value = ReadDouble(userArea + kPoint2ValueOffset);
    uint16_t point1Code = ReadUint16(userArea + kPoint1CodeOffset);
    uint16_t point2Code = ReadUint16(userArea + kPoint2CodeOffset);
    FloatingPointEnvironment callerEnvironment;
    HoldDefaultFloatingPoint(&callerEnvironment);
    // Both codes are widened to signed before subtracting, so a second code below the first gives
    // a negative span: codes 100 and 40 give -60. Equal codes give a zero span, and the IEEE
    // division then yields an infinite or NaN slope.
    double codeSpan = static_cast<double>(static_cast<int32_t>(point2Code) - static_cast<int32_t>(point1Code));
    // Example: point values -10.0 at code 0 and 10.0 at code 65535 give a scaled slope of 200000 /
    // 65535, about 3.0518, a gain of about 0.000305 and an offset of (100000 - 200000) / 10000 =
    // -10.0.
    double scaledSlope = ((point2Value - point1Value) * kCalibrationScale) / codeSpan;
    volatile double gain = scaledSlope / kCalibrationScale;
    double scaledPoint2 = point2Value * kCalibrationScale;
    double slopeTimesCode = scaledSlope * static_cast<double>(point2Code);
    volatile double offset = (scaledPoint2 - slopeTimesCode) / kCalibrationScale;
    // The caller's floating-point environment is restored before returning, so every hold above
    // must be matched here.
    RestoreFloatingPoint(&callerEnvironment);
    Calibration calibration;
    calibration.gain = gain;
    calibration.offset = offset;
    return calibration;
}

// Writes the decimal form of serialNumber into text and returns false, leaving text untouched, if
// it would not fit with its terminator.
bool FormatSerialText(int32_t serialNumber, char (&text)[kSerialTextSize]) {
    char digits[12];
    int length = 0;
    // The magnitude is taken in 64 bits because negating INT32_MIN in 32 bits overflows; its 10
    // digits fit in the 12-byte digit buffer.
    int64_t magnitude = serialNumber < 0 ? -static_cast<int64_t>(serialNumber) : serialNumber;
    // Digits are collected least significant first; the do-while makes a serial number of 0 give
    // "0" rather than an empty text.
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int textLength = length + (serialNumber < 0 ? 1 : 0);
    // The length check includes the sign, so -42 needs three characters plus the terminator.
    if (textLength > static_cast<int>(kSerialTextSize) - 1) return false;
    int position = 0;
    if (serialNumber < 0) text[position++] = '-';
    while (length > 0) text[position++] = digits[--length];
    text[position] = '\0';
    return true;
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_Open(ORV31T_HANDLE *handle) {
    // A null handle pointer is refused before any device is opened.
    if (handle == nullptr) return ORV31T_INVALID_PARAMETER;
    return OpenSequence(nullptr, handle);
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_OpenBySerialNumber(int32_t serialNumber, ORV31T_HANDLE *handle) {
    if (handle == nullptr) return ORV31T_INVALID_PARAMETER;
    char serialText[kSerialTextSize];
    // No instrument reported by discovery carries a longer serial text.
    if (!FormatSerialText(serialNumber, serialText)) return ORV31T_DEVICE_NOT_FOUND;
    return OpenSequence(serialText, handle);
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_Close(ORV31T_HANDLE handle) {
    DeviceSlot slot;
    // The slot is free from here on, whatever FT_Close then reports.
    if (!ReleaseDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    // The link's own close status is mapped and returned, though the handle is already released.
    return MapStatus(FT_Close(slot.ftHandle));
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_GetDeviceType(ORV31T_HANDLE handle, uint8_t *deviceType) {
    DeviceSlot slot;
    // The handle is checked before the output pointer, so a bad handle with a null pointer reports
    // ORV31T_INVALID_HANDLE.
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    if (deviceType == nullptr) return ORV31T_INVALID_PARAMETER;
    *deviceType = slot.userArea[kDeviceTypeOffset];
    return ORV31T_OK;
}
