// Exit statuses of the tool and the names of the library's result codes.
#pragma once

#include "ORV31T.h"

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a library call or a file failed
constexpr int kExitUsage = 2;    // the command line was wrong; no recording was started
constexpr int kExitInterrupted = 130;

const char *ResultName(ORV31T_RESULT result);

// Reports a failed library call on standard error; returns kExitFailure.
int CallFailed(const char *call, ORV31T_RESULT result);
