// Windows side of platform.h.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <atomic>

#include "platform.h"

namespace {
std::atomic<bool> interrupted{false};

// Runs on a thread of its own that the system starts: it may only set the
// flag, since the device handle belongs to the main thread.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (interrupted.exchange(true)) return FALSE;  // the second one ends the process
    return TRUE;
}
}  // namespace

void PrepareStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

void InstallInterruptHandlers() {
    static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    (void)installed;
}

bool Interrupted() { return interrupted.load(); }

bool IsTerminal(FILE *stream) { return _isatty(_fileno(stream)) != 0; }

FILE *StartGnuplot() { return _popen("gnuplot >NUL", "wb"); }

int FinishGnuplot(FILE *pipe) { return _pclose(pipe); }

// The C library reports a pipe whose reader has gone as EINVAL; the system
// error that it keeps in _doserrno says what happened (Windows gives
// ERROR_NO_DATA, Wine ERROR_PIPE_NOT_CONNECTED). Wine's 64-bit C library
// keeps no system error for a write cut short that way: EINVAL alone on a
// pipe means the same there.
bool ReaderHasGone(int error) {
    const unsigned long cause = _doserrno;
    if (error == EPIPE || cause == ERROR_NO_DATA || cause == ERROR_BROKEN_PIPE || cause == ERROR_PIPE_NOT_CONNECTED)
        return true;
    HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    return error == EINVAL && cause == 0 && GetFileType(output) == FILE_TYPE_PIPE;
}
