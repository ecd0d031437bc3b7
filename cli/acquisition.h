// Opening an instrument and taking one recording from it.
#pragma once

#include <stdint.h>

#include "ORV31T.h"
#include "capture.h"
#include "options.h"

struct DeviceLimits {
    int32_t minInterval;
    int32_t maxInterval;
    int32_t maxCount;  // the sample memory
};

// The limits the library applies to an opened instrument of this type.
DeviceLimits LimitsOfType(uint8_t deviceType);

// Opens --serial N, or the first instrument. *serialKnown tells whether
// *serial names the opened one: without --serial it is known only when
// exactly one instrument is attached. Returns an exit status.
int OpenInstrument(const Options &options, ORV31T_HANDLE *handle, bool *serialKnown, int32_t *serial);

// Starts the recording that the options describe, waits for it and reads it
// back into capture->values; fills capture->info. Returns an exit status;
// kExitInterrupted after Ctrl-C, with the instrument stopped.
int Acquire(ORV31T_HANDLE handle, const Options &options, Capture *capture);
