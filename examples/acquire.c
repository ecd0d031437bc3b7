/* The canonical client loop: find an instrument, open it by serial number,
 * arm a trigger, wait for the recording, read it back and close.
 *
 *   acquire [LEVEL]      trigger level for trigger kind 0 (default 2.5); what the
 *                        kind makes the instrument do is the instrument's own
 *
 * Every call returns an ORV31T_RESULT; out-parameters are written only on
 * ORV31T_OK, so each result is checked before its outputs are used.
 */
#include <stdio.h>
#include <stdlib.h>

#include "ORV31T.h"

#ifdef _WIN32
#include <windows.h>
static void SleepMs(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void SleepMs(unsigned ms) {
    struct timespec pause = {0, (long)ms * 1000000L};
    nanosleep(&pause, NULL);
}
#endif

#define COUNT 2000        /* samples to record from the trigger on */
#define INTERVAL 100      /* sampling interval (clock mode 0) */
#define TRIGGER_KIND 0    /* trigger kind: 0 to 3 use the level */
#define TRIGGER_SETTING 1 /* trigger setting, 1 to 65536, sent as it stands */
#define POLL_LIMIT 500    /* polls of 10 ms before giving up */

static int Check(const char *call, ORV31T_RESULT result) {
    if (result != ORV31T_OK) fprintf(stderr, "%s failed: %s (%d)\n", call, ORV31T_ResultName(result), (int)result);
    return result == ORV31T_OK;
}

int main(int argc, char **argv) {
    double level = argc > 1 ? atof(argv[1]) : 2.5;
    int32_t devices = 0, serial = 0;
    ORV31T_HANDLE handle = 0;
    uint8_t triggerValid = 0;
    uint32_t written = 0, triggerIndex = 0;
    double *values = NULL, minimum, maximum;
    int polls, done = 0, exitCode = 1;
    uint32_t i;

    /* 1. Enumerate: the count, then the serial number at position 0. */
    if (!Check("ORV31T_GetNumberOfDevices", ORV31T_GetNumberOfDevices(&devices))) return 1;
    printf("%d instrument(s)\n", (int)devices);
    if (devices == 0) return 1;
    if (!Check("ORV31T_GetSerialNumber", ORV31T_GetSerialNumber(0, &serial))) return 1;

    /* 2. Open by serial number. The handle belongs to this thread. */
    if (!Check("ORV31T_OpenBySerialNumber", ORV31T_OpenBySerialNumber(serial, &handle))) return 1;
    printf("opened serial %d\n", (int)serial);

    /* 3. Triggered start: clock mode 0 with our interval. */
    if (!Check("ORV31T_TriggerStart",
               ORV31T_TriggerStart(handle, 0, INTERVAL, COUNT, TRIGGER_KIND, level, TRIGGER_SETTING)))
        goto close;

    /* 4. Poll until the recording has its samples. Completion is read from
     *    what the library defines: once the trigger is valid, the write count
     *    minus the trigger index is the number of samples from the trigger on. */
    for (polls = 0; !done && polls < POLL_LIMIT; ++polls) {
        if (!Check("ORV31T_GetStatus", ORV31T_GetStatus(handle, NULL, &triggerValid, NULL, NULL))) goto close;
        if (triggerValid) {
            if (!Check("ORV31T_GetTriggerAddr", ORV31T_GetTriggerAddr(handle, &triggerIndex))) goto close;
            if (!Check("ORV31T_GetMemoryWriteCount", ORV31T_GetMemoryWriteCount(handle, &written))) goto close;
            done = written >= triggerIndex && written - triggerIndex >= COUNT;
        }
        if (!done) SleepMs(10);
    }
    if (!done) {
        fprintf(stderr, "the recording did not finish; stopping\n");
        ORV31T_Stop(handle);
        goto close;
    }

    /* 5. Where is the trigger, and how many samples are there? */
    printf("trigger valid %u, trigger index %lu, %lu samples\n", (unsigned)triggerValid, (unsigned long)triggerIndex,
           (unsigned long)written);
    if (written == 0) goto close;

    /* 6. Read the whole recording back as calibrated values. */
    values = (double *)malloc(written * sizeof(double));
    if (values == NULL) goto close;
    if (!Check("ORV31T_ReadMemory", ORV31T_ReadMemory(handle, values, 0, (int32_t)written))) goto close;
    minimum = maximum = values[0];
    for (i = 1; i < written; ++i) {
        if (values[i] < minimum) minimum = values[i];
        if (values[i] > maximum) maximum = values[i];
    }
    printf("minimum %.4f, maximum %.4f, value at the trigger %.4f\n", minimum, maximum,
           triggerIndex < written ? values[triggerIndex] : 0.0);
    exitCode = 0;

close:
    /* 7. Close: the handle is invalid from here on. */
    free(values);
    if (!Check("ORV31T_Close", ORV31T_Close(handle))) exitCode = 1;
    return exitCode;
}
