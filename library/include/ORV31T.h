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

/* Version of this header and of the library built from it. The build reads
 * these lines: they are the one place where the project version is set. */
#define ORV31T_VERSION_MAJOR 1
#define ORV31T_VERSION_MINOR 0
#define ORV31T_VERSION_PATCH 0
#define ORV31T_VERSION_STRING "1.0.0"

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

/* Limits the library checks arguments against. The instrument's sample
 * memory is a ring of this many samples; a count of 1 up to it is accepted.
 * Device types other than 0 and 1 are refused at open. */
#define ORV31T_MEMORY_SIZE_TYPE0 0x200000
#define ORV31T_MEMORY_SIZE_TYPE1 0x80000
/* Sampling interval accepted with clock mode 0, per device type. */
#define ORV31T_MIN_INTERVAL_TYPE0 10
#define ORV31T_MIN_INTERVAL_TYPE1 40
#define ORV31T_MAX_INTERVAL 0x200000
#define ORV31T_MIN_COUNT 1
/* Clock modes 0 to 2: mode 0 samples at the given interval; modes 1 and 2
 * send the device type's smallest interval and ignore the argument. */
#define ORV31T_CLOCK_MODE_MAX 2
#define ORV31T_CLOCK_MODE_INTERVAL 0
/* Trigger kinds 0 to 5. Kinds 0 to 3 send the trigger level as a 16-bit
 * sample code through the instrument's calibration; a level outside the
 * instrument's range wraps (on a -10..10 V instrument, 18 V reaches it as
 * about -2 V). Kinds 4 and 5 send the code of 0.0 whatever the level. What a
 * kind makes the instrument do is the instrument's own. */
#define ORV31T_TRIGGER_KIND_MAX 5
#define ORV31T_TRIGGER_KIND_LEVEL_MAX 3
/* Trigger setting: 1 to 65536, sent as it stands (minus one). */
#define ORV31T_TRIGGER_SETTING_MIN 1
#define ORV31T_TRIGGER_SETTING_MAX 65536

/* The name of a result code, such as "ORV31T_INVALID_PARAMETER", for
 * messages; "unknown result" for any other value. Not an export: it lives in
 * the header, so the library's export table stays as it is. */
static inline const char *ORV31T_ResultName(ORV31T_RESULT result) {
    switch (result) {
        case ORV31T_OK: return "ORV31T_OK";
        case ORV31T_INVALID_HANDLE: return "ORV31T_INVALID_HANDLE";
        case ORV31T_DEVICE_NOT_FOUND: return "ORV31T_DEVICE_NOT_FOUND";
        case ORV31T_DEVICE_NOT_OPENED: return "ORV31T_DEVICE_NOT_OPENED";
        case ORV31T_IO_ERROR: return "ORV31T_IO_ERROR";
        case ORV31T_TRANSFER_INCOMPLETE: return "ORV31T_TRANSFER_INCOMPLETE";
        case ORV31T_INVALID_PARAMETER: return "ORV31T_INVALID_PARAMETER";
        case ORV31T_NO_MEMORY: return "ORV31T_NO_MEMORY";
        default: return "unknown result";
    }
}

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
ORV31T_EXPORT ORV31T_RESULT ORV31T_CALL ORV31T_TriggerStart(ORV31T_HANDLE handle, uint8_t clockMode, int32_t interval,
                                                            int32_t count, uint8_t triggerKind, double triggerLevel,
                                                            uint32_t triggerSetting);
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
