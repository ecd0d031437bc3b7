// Opening an instrument and taking one recording from it.
#pragma once

#include <stdint.h>

#include <optional>

#include "ORV31T.h"
#include "capture.h"

struct TriggerSettings {
    uint8_t kind = 0;
    double level = 0.0;  // calibrated units; only kinds 0 to 3 use it
    uint32_t setting = 1;
};

// What `orv31t record` asks of the instrument.
struct RecordSettings {
    uint8_t clockMode = 0;
    int32_t interval = 100;
    int32_t count = 1000;  // with a trigger, the samples from the trigger on
    double timeout = 10.0;
    std::optional<TriggerSettings> trigger;  // free-running without
    std::optional<double> samplePeriod;      // seconds, when the user knows it
    // The bar (or the lines at each tenth) while one recording runs; a
    // series says one line per capture instead.
    bool showProgress = true;
};

struct DeviceLimits {
    int32_t minInterval;
    int32_t maxInterval;
    int32_t maxCount;  // the sample memory
};

// The limits the library applies to an opened instrument of this type.
DeviceLimits LimitsOfType(uint8_t deviceType);

// Opens the instrument with serial number `serial`, or without one the only
// instrument attached. With several attached and no serial number, the
// choice is the user's: `command` ("record") exits with kExitUsage, listing
// the serial numbers. *serialKnown is false only when the serial query of
// the opened instrument failed. Returns an exit status.
int OpenInstrument(const char *command, const std::optional<int32_t> &serial, ORV31T_HANDLE *handle, bool *serialKnown,
                   int32_t *openedSerial);

// Starts the recording that the options describe, waits for it and reads it
// back into capture->values; fills capture->info. Returns an exit status;
// kExitInterrupted after Ctrl-C, with the instrument stopped.
int Acquire(ORV31T_HANDLE handle, const RecordSettings &settings, Capture *capture);

// Acquire in its three steps, so that a series starts the next recording
// before it writes the previous one. PrepareRecording checks the settings
// against the instrument and fills capture->info; StartRecording notes the
// start time and starts; FinishRecording waits (stopping the instrument on
// a time-out or Ctrl-C) and reads back. Each returns an exit status.
int PrepareRecording(ORV31T_HANDLE handle, const RecordSettings &settings, Capture *capture);
int StartRecording(ORV31T_HANDLE handle, const RecordSettings &settings, Capture *capture);
int FinishRecording(ORV31T_HANDLE handle, const RecordSettings &settings, Capture *capture);
