/* Nine of the ten D2XX calls: every one succeeds and reports one device, so
 * that a library that took this file for a D2XX library would show it. */
#include <stdint.h>
#include <string.h>

typedef uint32_t Status;

Status FT_ListDevices(void *arg1, void *arg2, uint32_t flags) {
    if (flags == 0x80000000u) {
        *(uint32_t *)arg1 = 1;
    } else {
        strcpy((char *)arg2, (flags & 2u) ? "ORV-31T" : "1001");
    }
    return 0;
}
Status FT_OpenEx(void *arg, uint32_t flags, void **handle) {
    (void)arg;
    (void)flags;
    *handle = (void *)0x1000;
    return 0;
}
Status FT_ResetDevice(void *handle) { return handle ? 0 : 1; }
Status FT_Purge(void *handle, uint32_t mask) { return handle && mask ? 0 : 1; }
Status FT_SetTimeouts(void *handle, uint32_t readTimeout, uint32_t writeTimeout) {
    return handle && readTimeout && writeTimeout ? 0 : 1;
}
Status FT_SetLatencyTimer(void *handle, uint8_t latency) { return handle && latency ? 0 : 1; }
Status FT_EE_UARead(void *handle, uint8_t *data, uint32_t length, uint32_t *bytesRead) {
    memset(data, 0, length);
    *bytesRead = length;
    return handle ? 0 : 1;
}
Status FT_Write(void *handle, void *buffer, uint32_t length, uint32_t *bytesWritten) {
    (void)buffer;
    *bytesWritten = length;
    return handle ? 0 : 1;
}
Status FT_Read(void *handle, void *buffer, uint32_t length, uint32_t *bytesRead) {
    memset(buffer, 0, length);
    *bytesRead = length;
    return handle ? 0 : 1;
}
