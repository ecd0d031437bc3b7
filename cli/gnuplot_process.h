// Running gnuplot: its commands through a pipe, the image straight into the
// output file, never a shell in between. gnuplot_posix.cpp, gnuplot_win32.cpp.
#pragma once

#include <stdio.h>

#include <string>

struct GnuplotProcess {
    long long id = 0;  // process id (POSIX) or process handle (Windows)
    FILE *commands = nullptr;
};

// Whether `gnuplot --version` runs and succeeds; otherwise the reason, for
// the user, in *problem.
bool GnuplotRuns(std::string *problem);

// Starts gnuplot with its standard input a pipe (process->commands), its
// standard output `image` (what it plots to an unset output lands there) and
// its standard error ours. It runs in a process group of its own, so that
// Ctrl-C at the terminal reaches only us and we decide its end. Returns false
// with the reason in *problem.
bool StartGnuplot(FILE *image, GnuplotProcess *process, std::string *problem);

// Closes the commands pipe and waits for gnuplot to end; an interruption
// meanwhile kills it. Returns its exit status, or -1 when it did not exit by
// itself.
int FinishGnuplot(GnuplotProcess *process);

// Kills gnuplot at once and waits for it, so that none is left behind.
void KillGnuplot(GnuplotProcess *process);
