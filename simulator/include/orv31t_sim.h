/* Control interface of the ORV-31T simulator: the ftd2xx stand-in that
 * answers the library's D2XX calls from a model of attached devices and a
 * simulated instrument behind each of them.
 *
 * Exported (cdecl) from the simulator library itself (ftd2xx.dll on Windows,
 * libftd2xx.so elsewhere), so a test or a client developer's own test suite
 * links against the same library that ORV31T.dll loads.
 *
 * Nothing here is thread-safe across concurrent control calls; the D2XX entry
 * points themselves are safe to call from several threads at once.
 */
#ifndef ORV31T_SIM_H
#define ORV31T_SIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_USER_AREA_SIZE 140

/* The D2XX calls, as named in the call log and in fault injection. */
typedef enum SimCall {
    SIM_FT_LIST_DEVICES = 0,
    SIM_FT_OPEN_EX,
    SIM_FT_RESET_DEVICE,
    SIM_FT_PURGE,
    SIM_FT_SET_TIMEOUTS,
    SIM_FT_SET_LATENCY_TIMER,
    SIM_FT_EE_UA_READ,
    SIM_FT_WRITE,
    SIM_FT_READ,
    SIM_FT_CLOSE,
    SIM_CALL_COUNT
} SimCall;

/* One logged D2XX call. */
typedef struct SimLogEntry {
    SimCall call;
    uint32_t status;      /* FT_STATUS the call returned */
    uint32_t handle;      /* simulator handle number; 0 for FT_ListDevices and a failed FT_OpenEx */
    int device;           /* device the handle or index reached, 0 when none */
    uint32_t args[3];     /* integer arguments after the handle, as passed:
                             FT_ListDevices: index (0 for the count query), 0, flags
                             FT_OpenEx: 0, flags, 0
                             FT_Purge: mask; FT_SetTimeouts: read, write; FT_SetLatencyTimer: ms
                             FT_EE_UARead, FT_Write, FT_Read: length asked for */
    uint32_t transferred; /* count stored through the count pointer (write, read, user area, list) */
    const uint8_t *data;  /* FT_Write: the bytes accepted; FT_Read: the bytes delivered;
                             FT_OpenEx: the NUL-terminated text passed. Valid until OrvSim_Reset. */
    uint32_t dataLength;
} SimLogEntry;

/* Detaches every device, closes every handle, clears the log, the faults,
 * the handle bookkeeping and the protocol-error count. Attaches nothing. */
void OrvSim_Reset(void);

/* Attaches a device with any description and serial text (any length). A null
 * userArea gives an EEPROM user area of 140 zero bytes. Returns the device id
 * (1 or more); devices are listed in the order attached. */
int OrvSim_Attach(const char *description, const char *serial, const uint8_t *userArea);
/* Attaches an ORV-31T instrument with a calibration written into its user area. */
int OrvSim_AttachInstrument(const char *serial, uint8_t deviceType, double point1Value, uint16_t point1Code,
                            double point2Value, uint16_t point2Code);
void OrvSim_Detach(int device);
/* Loads a configuration file (see docs/simulator.md) after a reset. 0 on success. */
int OrvSim_LoadConfig(const char *path);
int OrvSim_DeviceCount(void);

/* Fault injection. The named call returns status instead of doing its work,
 * for the next `times` calls, or always when times is -1 (0, or status 0, clears). */
void OrvSim_FailCall(SimCall call, uint32_t status, int times);
/* Like OrvSim_FailCall, after letting the next `skip` calls of that kind pass. */
void OrvSim_FailCallAfter(SimCall call, uint32_t status, int skip, int times);
/* The next FT_Write accepts at most `bytes` bytes (only those reach the instrument). */
void OrvSim_LimitNextWrite(uint32_t bytes);
/* The next FT_Read delivers at most `bytes` bytes, as after a read time-out. */
void OrvSim_LimitNextRead(uint32_t bytes);
/* Like OrvSim_LimitNextRead, after letting the next `skip` reads pass whole. */
void OrvSim_LimitReadAfter(int skip, uint32_t bytes);
/* The next FT_EE_UARead yields at most `bytes` bytes. */
void OrvSim_LimitNextUserAreaRead(uint32_t bytes);
/* The next `times` FT_OpenEx calls that find their device return FT_OK but
 * store a null handle and open nothing (0 clears). */
void OrvSim_OpenNullHandle(int times);

/* Call log, oldest first. */
size_t OrvSim_LogSize(void);
int OrvSim_LogEntry(size_t index, SimLogEntry *entry); /* 0 on success */
void OrvSim_ClearLog(void);
/* Logging is on after a reset; off, calls are not recorded (benchmarks). */
void OrvSim_SetLogging(int enabled);
/* The thread that made logged call `index` (0 past the end), as a tag that
 * OrvSim_ThreadTag gives the thread calling it: clients check which thread
 * drove the instrument. Tags are never 0 and differ between live threads. */
uint64_t OrvSim_LogEntryThread(size_t index);
uint64_t OrvSim_ThreadTag(void);

/* Handles opened and not closed. */
int OrvSim_OpenHandleCount(void);
/* Calls made with a handle that was closed or never opened. */
int OrvSim_StaleHandleUses(void);
/* Frames with a wrong check byte, and batches that are not whole frames. */
int OrvSim_ProtocolErrors(void);

/* Instrument state, as the frames received have set it. */
typedef struct SimInstrumentState {
    uint32_t modeWord;       /* CMD_MODE parameter */
    uint32_t interval;       /* CMD_INTERVAL parameter + 1 */
    uint32_t count;          /* CMD_COUNT parameter + 1 */
    uint32_t levelCode;      /* CMD_TRIGGER_LEVEL parameter */
    uint32_t triggerSetting; /* CMD_TRIGGER_SETTING parameter + 1 */
    uint32_t readoutAddress; /* CMD_READOUT_ADDRESS parameter */
    uint32_t readoutCount;   /* CMD_READOUT_COUNT parameter + 1 */
    int recording;           /* 1 while a recording runs */
    int triggered;           /* 1 once the trigger condition was met */
    uint32_t writePointer;   /* next address to be written */
    uint32_t triggerAddress; /* address of the trigger sample */
    uint32_t written;        /* samples written by the current recording */
    uint32_t framesReceived;
} SimInstrumentState;
int OrvSim_GetState(int device, SimInstrumentState *state); /* 0 on success */

/* Signal the instrument samples, in calibrated units (converted to codes
 * through the device's own calibration, clamped to 0..65535). */
typedef enum SimSignalKind {
    SIM_SIGNAL_CONSTANT = 0,
    SIM_SIGNAL_SINE,
    SIM_SIGNAL_SQUARE,
    SIM_SIGNAL_RAMP,
    SIM_SIGNAL_NOISE
} SimSignalKind;
typedef struct SimSignal {
    SimSignalKind kind;
    double amplitude; /* calibrated units */
    double offset;    /* calibrated units */
    double period;    /* in samples */
    double phase;     /* in samples: the signal at sample i is that of i + phase */
    uint32_t seed;    /* noise only */
} SimSignal;
int OrvSim_SetSignal(int device, const SimSignal *signal);
/* The code the device's signal gives for the i-th sample taken since a start. */
uint16_t OrvSim_SignalCode(int device, uint32_t sampleIndex);

/* Progress of a recording: deterministic by default, `samples` samples per
 * register read (0 completes a recording at its first register read). With
 * realtime on, progress follows the wall clock, one sample per interval of
 * `nanosecondsPerTick` times the interval sent. */
void OrvSim_SetSamplesPerRead(int device, uint32_t samples);
void OrvSim_SetRealtime(int device, int on, double nanosecondsPerTick);

/* Forces the raw 24-bit value of a register read command (0x41, 0x42, 0x43,
 * 0x48, 0x4C) until released; the recording engine is bypassed for it. */
void OrvSim_ForceRegister(int device, uint8_t command, uint32_t value);
void OrvSim_ReleaseRegister(int device, uint8_t command);

/* Direct access to the sample memory (addresses wrap with the ring size). */
int OrvSim_WriteMemory(int device, uint32_t address, const uint16_t *codes, uint32_t count);
int OrvSim_ReadMemoryCodes(int device, uint32_t address, uint16_t *codes, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* ORV31T_SIM_H */
