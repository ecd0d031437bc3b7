// What differs between POSIX and Windows: the command line's text,
// interruption, terminals and standard output. platform_posix.cpp,
// platform_win32.cpp.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

// The arguments as UTF-8 (Windows: read as UTF-16 from the system, so that a
// file name outside the ANSI code page arrives whole).
std::vector<std::string> CommandLineArguments(int argc, char **argv);

// Standard output carries "\n" line ends and image bytes unchanged, and a
// write to a reader that has gone (a pipe into head) fails with an error
// instead of ending the process.
void PrepareStandardOutput();

// From here on Ctrl-C (SIGINT), SIGTERM, and on Windows Ctrl-C and
// Ctrl-Break set a flag, which the recording and the outputs read: they then
// stop the instrument and the files themselves, because the handle belongs
// to the thread that opened it. The registered child (gnuplot) is killed at
// once; the outputs reap it. A second interruption ends the process at once,
// after removing the registered temporary files.
void InstallInterruptHandlers();
bool Interrupted();

// What the second interruption cleans up: at most one child process and a
// few temporary files at a time.
void RegisterChild(long long id);
void UnregisterChild();
void RegisterTemporary(const std::string &path);
void UnregisterTemporary(const std::string &path);

bool IsTerminal(FILE *stream);

// Whether a failed write to standard output means that the reader has gone.
bool ReaderHasGone(int error);
