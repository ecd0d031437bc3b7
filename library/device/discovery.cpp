// Discovery: instruments are the D2XX devices whose description is exactly
// "ORV-31T". Nothing is cached; every call enumerates afresh.
#include <stdint.h>
#include <string.h>

#include "device.h"

namespace {

constexpr char kDescription[] = "ORV-31T";  // compared with its NUL: 8 bytes
// D2XX writes the whole text of a description or serial number; these
// buffers hold any text it reports, so a long one cannot overrun the list.
constexpr size_t kDescriptionSize = 64;
constexpr size_t kScratchSize = 64;

void *IndexArgument(uint32_t index) { return reinterpret_cast<void *>(static_cast<uintptr_t>(index)); }

}  // namespace

TransferStatus EnumerateDevices(SerialList *list, int *count) {
    *count = 0;
    uint32_t deviceCount = 0;
    FT_STATUS status = FT_ListDevices(&deviceCount, nullptr, FT_LIST_NUMBER_ONLY);
    if (status != FT_OK) return status;
    for (uint32_t index = 0; index < deviceCount; ++index) {
        if (*count >= kMaxListedDevices) break;
        char description[kDescriptionSize] = {};
        if (FT_ListDevices(IndexArgument(index), description, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION) != FT_OK)
            continue;
        if (memcmp(description, kDescription, sizeof kDescription) != 0) continue;
        char serial[kScratchSize] = {};
        if (FT_ListDevices(IndexArgument(index), serial, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER) != FT_OK)
            continue;
        // A serial text longer than 9 characters cannot be opened by number:
        // leave the device out rather than truncate it.
        if (memchr(serial, '\0', kSerialTextSize) == nullptr) continue;
        memcpy(list->serials[*count], serial, kSerialTextSize);
        ++*count;
    }
    return STATUS_OK;
}

int32_t ParseSerialText(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > INT64_C(2147483648)) magnitude = INT64_C(2147483648);  // saturated below
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_GetNumberOfDevices(int32_t *numberOfDevices) {
    if (numberOfDevices == nullptr) return ORV31T_INVALID_PARAMETER;
    SerialList list;
    int count = 0;
    ORV31T_RESULT result = MapStatus(EnumerateDevices(&list, &count));
    if (result != ORV31T_OK) return result;
    *numberOfDevices = count;
    return ORV31T_OK;
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_GetSerialNumber(int32_t index, int32_t *serialNumber) {
    if (serialNumber == nullptr) return ORV31T_INVALID_PARAMETER;
    SerialList list;
    int count = 0;
    ORV31T_RESULT result = MapStatus(EnumerateDevices(&list, &count));
    if (result != ORV31T_OK) return result;
    if (index < 0 || index >= count) return ORV31T_DEVICE_NOT_FOUND;
    int32_t value = ParseSerialText(list.serials[index]);
    if (value == 0 || value == INT32_MAX || value == INT32_MIN) return ORV31T_DEVICE_NOT_FOUND;
    *serialNumber = value;
    return ORV31T_OK;
}
