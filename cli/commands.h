// The three commands; each returns the exit status.
#pragma once

#include "options.h"

int RunList(const Options &options);
int RunStatus(const Options &options);
int RunRecord(const Options &options);
