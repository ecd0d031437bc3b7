// The D2XX calls this library makes, declared from their published behaviour.
// On Windows they bind by plain name to ftd2xx.dll (import library made from
// ftd2xx.def); on Linux they are looked up in libftd2xx.so, loaded by name at
// the first call (d2xx_posix.cpp).
#ifndef ORV31T_D2XX_H
#define ORV31T_D2XX_H

#include <stdint.h>

#if defined(_WIN32)
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *FT_HANDLE;
typedef uint32_t FT_STATUS;  // ULONG on Windows: 32 bits on every build

enum {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INVALID_PARAMETER = 6,
    FT_OTHER_ERROR = 18,
};

// FT_ListDevices and FT_OpenEx flags.
#define FT_LIST_NUMBER_ONLY 0x80000000u
#define FT_LIST_BY_INDEX 0x40000000u
#define FT_OPEN_BY_SERIAL_NUMBER 1u
#define FT_OPEN_BY_DESCRIPTION 2u

// FT_Purge mask bits.
#define FT_PURGE_RX 1u
#define FT_PURGE_TX 2u

FT_STATUS D2XX_CALL FT_ListDevices(void *arg1, void *arg2, uint32_t flags);
FT_STATUS D2XX_CALL FT_OpenEx(void *arg, uint32_t flags, FT_HANDLE *handle);
FT_STATUS D2XX_CALL FT_ResetDevice(FT_HANDLE handle);
FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, uint32_t mask);
FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeout, uint32_t writeTimeout);
FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, uint8_t latency);
FT_STATUS D2XX_CALL FT_EE_UARead(FT_HANDLE handle, uint8_t *data, uint32_t length, uint32_t *bytesRead);
FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void *buffer, uint32_t length, uint32_t *bytesWritten);
FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void *buffer, uint32_t length, uint32_t *bytesRead);
FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle);

#ifdef __cplusplus
}
#endif

#endif
