#include "results.h"

#include <stdio.h>

const char *ResultName(ORV31T_RESULT result) {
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

int CallFailed(const char *call, ORV31T_RESULT result) {
    fprintf(stderr, "orv31t: %s failed: %s (%d)\n", call, ResultName(result), static_cast<int>(result));
    return kExitFailure;
}
