/* Makes one recording through the C interface and writes what it read, so
 * that the .NET tests can compare their own recording of the same simulated
 * signal with it bit for bit.
 *
 *   capi_record OUT untriggered CLOCK INTERVAL COUNT
 *   capi_record OUT triggered CLOCK INTERVAL COUNT KIND LEVEL SETTING
 *
 * The simulator attaches the devices of ORV31T_SIM_CONFIG. OUT receives the
 * trigger index (int32, -1 without a trigger), the number of values (int32)
 * and the values (doubles), in the machine's byte order. The recording is
 * done once the write count says so: untriggered when it reaches COUNT,
 * triggered when the trigger is valid and it exceeds the trigger index by
 * COUNT.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ORV31T.h"

#define POLL_LIMIT 100000

static int Check(const char *call, ORV31T_RESULT result) {
    if (result != ORV31T_OK) fprintf(stderr, "capi_record: %s failed with result %d\n", call, (int)result);
    return result == ORV31T_OK;
}

/* Samples written of those asked for; -1 while the trigger is awaited. */
static int Progress(ORV31T_HANDLE handle, int triggered, int64_t *progress) {
    uint8_t triggerValid = 0;
    uint32_t written = 0, triggerIndex = 0;
    if (triggered) {
        if (!Check("ORV31T_GetStatus", ORV31T_GetStatus(handle, NULL, &triggerValid, NULL, NULL))) return 0;
        if (!triggerValid) {
            *progress = -1;
            return 1;
        }
    }
    if (!Check("ORV31T_GetMemoryWriteCount", ORV31T_GetMemoryWriteCount(handle, &written))) return 0;
    if (triggered && !Check("ORV31T_GetTriggerAddr", ORV31T_GetTriggerAddr(handle, &triggerIndex))) return 0;
    *progress = (int64_t)written - (int64_t)triggerIndex;
    return 1;
}

static int Record(ORV31T_HANDLE handle, int argc, char **argv, FILE *out) {
    int triggered = strcmp(argv[2], "triggered") == 0;
    uint8_t clockMode = (uint8_t)atoi(argv[3]);
    int32_t interval = atoi(argv[4]), count = atoi(argv[5]);
    int32_t triggerIndex = -1, valueCount = count;
    int64_t progress = -1;
    double *values;
    int polls, ok;

    if (triggered) {
        if (argc != 9) return 0;
        if (!Check("ORV31T_TriggerStart",
                   ORV31T_TriggerStart(handle, clockMode, interval, count, (uint8_t)atoi(argv[6]), atof(argv[7]),
                                       (uint32_t)strtoul(argv[8], NULL, 10))))
            return 0;
    } else if (!Check("ORV31T_Start", ORV31T_Start(handle, clockMode, interval, count))) {
        return 0;
    }
    for (polls = 0; progress < count; ++polls) {
        if (polls == POLL_LIMIT) {
            fprintf(stderr, "capi_record: the recording did not finish\n");
            return 0;
        }
        if (!Progress(handle, triggered, &progress)) return 0;
    }
    if (triggered) {
        uint32_t written = 0, trigger = 0;
        if (!Check("ORV31T_GetTriggerAddr", ORV31T_GetTriggerAddr(handle, &trigger))) return 0;
        if (!Check("ORV31T_GetMemoryWriteCount", ORV31T_GetMemoryWriteCount(handle, &written))) return 0;
        triggerIndex = (int32_t)trigger;
        valueCount = (int32_t)written;
        /* A recording that ran round the sample memory is read as the memory holds it. */
        uint8_t deviceType = 0;
        if (!Check("ORV31T_GetDeviceType", ORV31T_GetDeviceType(handle, &deviceType))) return 0;
        int32_t memory = deviceType == 1 ? ORV31T_MEMORY_SIZE_TYPE1 : ORV31T_MEMORY_SIZE_TYPE0;
        if (valueCount > memory) valueCount = memory;
    }
    values = (double *)malloc((size_t)valueCount * sizeof(double));
    if (values == NULL) return 0;
    ok = Check("ORV31T_ReadMemory", ORV31T_ReadMemory(handle, values, 0, valueCount)) &&
         fwrite(&triggerIndex, sizeof triggerIndex, 1, out) == 1 &&
         fwrite(&valueCount, sizeof valueCount, 1, out) == 1 &&
         fwrite(values, sizeof(double), (size_t)valueCount, out) == (size_t)valueCount;
    free(values);
    return ok;
}

int main(int argc, char **argv) {
    ORV31T_HANDLE handle = 0;
    FILE *out;
    int ok;

    if (argc != 6 && argc != 9) {
        fprintf(stderr, "usage: capi_record OUT untriggered|triggered CLOCK INTERVAL COUNT [KIND LEVEL SETTING]\n");
        return 2;
    }
    if (!Check("ORV31T_Open", ORV31T_Open(&handle))) return 1;
    out = fopen(argv[1], "wb");
    ok = out != NULL && Record(handle, argc, argv, out);
    if (out != NULL && fclose(out) != 0) ok = 0;
    if (!Check("ORV31T_Close", ORV31T_Close(handle))) ok = 0;
    return ok ? 0 : 1;
}
