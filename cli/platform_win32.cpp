// Windows side of platform.h.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <string>

#include "platform.h"
#include "text_win32.h"

namespace {

constexpr int kMaxTemporaries = 8;

std::atomic<bool> interrupted{false};
std::atomic<HANDLE> child{nullptr};
// The handler runs on a thread of its own; the table is only read there.
CRITICAL_SECTION temporaryLock;
std::wstring temporaries[kMaxTemporaries];

// Runs on a thread that the system starts: the first event sets the flag,
// since the device handle belongs to the main thread, and ends gnuplot, so
// that a write blocked on its pipe returns. The second one also removes the
// temporary files before the default handler ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const bool first = !interrupted.exchange(true);
    HANDLE process = child.load();
    if (process != nullptr) TerminateProcess(process, 130);
    if (first) return TRUE;
    EnterCriticalSection(&temporaryLock);
    for (const std::wstring &path : temporaries)
        if (!path.empty()) DeleteFileW(path.c_str());
    LeaveCriticalSection(&temporaryLock);
    return FALSE;
}

struct LockSetUp {
    LockSetUp() { InitializeCriticalSection(&temporaryLock); }
} lockSetUp;

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char **argv) {
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr || count != argc) {  // not this process's own command line (a test's)
        if (wide != nullptr) LocalFree(wide);
        return {argv, argv + argc};
    }
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

void PrepareStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

void InstallInterruptHandlers() {
    static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    (void)installed;
}

bool Interrupted() { return interrupted.load(); }

void RegisterChild(long long id) { child.store(reinterpret_cast<HANDLE>(id)); }
void UnregisterChild() { child.store(nullptr); }

void RegisterTemporary(const std::string &path) {
    EnterCriticalSection(&temporaryLock);
    for (std::wstring &slot : temporaries) {
        if (!slot.empty()) continue;
        slot = WideFromUtf8(path);
        break;
    }
    LeaveCriticalSection(&temporaryLock);
}

void UnregisterTemporary(const std::string &path) {
    const std::wstring wide = WideFromUtf8(path);
    EnterCriticalSection(&temporaryLock);
    for (std::wstring &slot : temporaries)
        if (slot == wide) slot.clear();
    LeaveCriticalSection(&temporaryLock);
}

bool IsTerminal(FILE *stream) { return _isatty(_fileno(stream)) != 0; }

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
