#include "results.h"

#include <stdio.h>

const char *ResultName(ORV31T_RESULT result) { return ORV31T_ResultName(result); }

int CallFailed(const char *call, ORV31T_RESULT result) {
    fprintf(stderr, "orv31t: %s failed: %s (%d)\n", call, ResultName(result), static_cast<int>(result));
    return kExitFailure;
}
