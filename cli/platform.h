// What differs between POSIX and Windows: interruption, terminals, binary
// standard output and starting gnuplot. platform_posix.cpp, platform_win32.cpp.
#pragma once

#include <stdio.h>

// Standard output carries "\n" line ends and image bytes unchanged, and a
// write to a reader that has gone (a pipe into head, a gnuplot that quit)
// fails with an error instead of ending the process.
void PrepareStandardOutput();

// From here on Ctrl-C (SIGINT), SIGTERM, and on Windows Ctrl-C and
// Ctrl-Break only set a flag, which the recording reads: it then stops the
// instrument itself, because the handle belongs to the thread that opened
// it. A second interruption ends the process at once.
void InstallInterruptHandlers();
bool Interrupted();

bool IsTerminal(FILE *stream);

// Starts gnuplot reading commands from the returned pipe; its standard
// output goes nowhere, so that nothing it prints can reach ours.
FILE *StartGnuplot();
// Waits for it; returns 0 when it exited with status 0.
int FinishGnuplot(FILE *pipe);

// Whether a failed write to standard output means that the reader has gone.
bool ReaderHasGone(int error);
