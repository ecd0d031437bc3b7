// POSIX side of platform.h.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform.h"

namespace {
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }
}  // namespace

void PrepareStandardOutput() { signal(SIGPIPE, SIG_IGN); }

void InstallInterruptHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second signal takes the default action
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interrupted != 0; }

bool IsTerminal(FILE *stream) { return isatty(fileno(stream)) != 0; }

FILE *StartGnuplot() {
    // A fixed command line; the data and the output path go through the pipe.
    return popen("exec gnuplot >/dev/null", "w");  // NOLINT(cert-env33-c)
}

int FinishGnuplot(FILE *pipe) {
    int status = pclose(pipe);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReaderHasGone(int error) { return error == EPIPE; }
