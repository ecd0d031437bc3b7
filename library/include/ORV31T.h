/* ORV31T: host library of the ORV-31T USB data-acquisition instrument.
 *
 * Thirteen functions, each returning an ORV31T_RESULT. Data come back through
 * pointer arguments, which are written only when the call returns ORV31T_OK.
 * On 32-bit Windows every function uses the __stdcall convention and is
 * exported under its plain name with a fixed ordinal (see ORV31T.def). The
 * 64-bit Windows DLL exports the same plain names at the same ordinals; x64
 * has one calling convention, so __stdcall changes nothing there.
 *
 * A device handle is an index into the calling thread's table of open
 * instruments: it means nothing on another thread.
 */
#ifndef ORV31T_H
#define ORV31T_H

#include <stdint.h>

#if defined(_WIN32)
#define ORV31T_CALL __stdcall
#define ORV31T_EXPORT /* exported by name and ordinal through ORV31T.def */
#elif defined(ORV31T_EXPORTS_VISIBLE)
#define ORV31T_CALL
#define ORV31T_EXPORT __attribute__((visibility("default")))
#else
#define ORV31T_CALL
#define ORV31T_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ORV31T_RESULT;
typedef uint8_t ORV31T_HANDLE;

#define ORV31T_OK 0
#define ORV31T_INVALID_HANDLE 1
#define ORV31T_DEVICE_NOT_FOUND 2
#define ORV31T_DEVICE_NOT_OPENED 3
#define ORV31T_IO_ERROR 4
#define ORV31T_TRANSFER_INCOMPLETE 5
#define ORV31T_INVALID_PARAMETER 6
#define ORV31T_NO_MEMORY 7

/* Discovery: instruments are those whose USB description is "ORV-31T". */
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_GetNumberOfDevices(int32_t *numberOfDevices);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_GetSerialNumber(int32_t index, int32_t *serialNumber);

/* Opening and closing. */
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_Open(ORV31T_HANDLE *handle);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_OpenBySerialNumber(int32_t serialNumber, ORV31T_HANDLE *handle);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_Close(ORV31T_HANDLE handle);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_GetDeviceType(ORV31T_HANDLE handle, uint8_t *deviceType);

/* Acquisition control. clockMode 0 uses interval; 1 and 2 use the device's
 * fastest interval. triggerKind 0..5, triggerSetting 1..65536. */
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_Start(ORV31T_HANDLE handle, uint8_t clockMode, int32_t interval,
                                       int32_t count);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_TriggerStart(ORV31T_HANDLE handle, uint8_t clockMode,
                                              int32_t interval, int32_t count, uint8_t triggerKind,
                                              double triggerLevel, uint32_t triggerSetting);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_Stop(ORV31T_HANDLE handle);

/* Status and memory pointers. Any of the four status pointers may be NULL. */
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_GetStatus(ORV31T_HANDLE handle, uint8_t *statusBit0,
                                           uint8_t *triggerValid, uint8_t *statusBit6,
                                           uint8_t *statusBit7);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_GetMemoryWriteCount(ORV31T_HANDLE handle, uint32_t *writeCount);
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_GetTriggerAddr(ORV31T_HANDLE handle, uint32_t *triggerAddr);

/* Reads count samples of the current recording, from recording index start,
 * as calibrated values into values[0..count-1]. */
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_ReadMemory(ORV31T_HANDLE handle, double *values, int32_t start,
                                            int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* ORV31T_H */
