// Progress of a recording on standard error: a bar redrawn in place on a
// terminal, otherwise a line at each tenth.
#pragma once

#include <stdint.h>

#include <string>

struct Progress {
    bool terminal = false;
    bool shown = true;  // false: says nothing
    int lastTenth = -1;
    bool waitingShown = false;
    size_t lastLength = 0;  // of the bar line last drawn, to clear what is left of it
};

// waiting: a trigger is armed and not yet met; done and total count the
// samples (from the trigger on, with a trigger).
void ShowProgress(Progress &progress, bool waiting, uint64_t done, uint64_t total);
// Ends the bar line on a terminal.
void EndProgress(Progress &progress);
