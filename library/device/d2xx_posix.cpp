// The ten D2XX calls on Linux, bound at the first call to whichever
// libftd2xx.so the process can load (d2xx_loader.h). The lookup runs once
// per process, whichever thread calls first; until then, and for ever when
// it fails, no pointer is used.
#include <dlfcn.h>
#include <pthread.h>

#include "d2xx.h"
#include "d2xx_loader.h"

namespace {

D2xxCalls g_calls = {};
pthread_once_t g_loadOnce = PTHREAD_ONCE_INIT;
const char *g_libraryName = kD2xxLibraryName;

void LoadOnce() { LoadD2xxCalls(g_libraryName, &g_calls); }

// The calls, or null pointers when no complete D2XX library could be loaded.
const D2xxCalls &Calls() {
    pthread_once(&g_loadOnce, LoadOnce);
    return g_calls;
}

template <typename Function>
bool Bind(void *library, const char *name, Function *function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

}  // namespace

bool LoadD2xxCalls(const char *libraryName, D2xxCalls *calls) {
    *calls = D2xxCalls{};
    void *library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    D2xxCalls found = {};
    bool complete = Bind(library, "FT_ListDevices", &found.listDevices) && Bind(library, "FT_OpenEx", &found.openEx) &&
                    Bind(library, "FT_ResetDevice", &found.resetDevice) && Bind(library, "FT_Purge", &found.purge) &&
                    Bind(library, "FT_SetTimeouts", &found.setTimeouts) &&
                    Bind(library, "FT_SetLatencyTimer", &found.setLatencyTimer) &&
                    Bind(library, "FT_EE_UARead", &found.eeUaRead) && Bind(library, "FT_Write", &found.write) &&
                    Bind(library, "FT_Read", &found.read) && Bind(library, "FT_Close", &found.close);
    if (!complete) {
        dlclose(library);
        return false;
    }
    *calls = found;
    return true;
}

#ifdef ORV31T_TEST_HOOKS
void SetD2xxLibraryNameForTests(const char *libraryName) { g_libraryName = libraryName; }
#endif

// Hidden: they stand in for the D2XX library's own functions inside this
// library only, and must neither be exported nor interpose on the real ones.
#define D2XX_LOCAL extern "C" __attribute__((visibility("hidden")))

D2XX_LOCAL FT_STATUS FT_ListDevices(void *arg1, void *arg2, uint32_t flags) {
    const D2xxCalls &calls = Calls();
    return calls.listDevices ? calls.listDevices(arg1, arg2, flags) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_OpenEx(void *arg, uint32_t flags, FT_HANDLE *handle) {
    const D2xxCalls &calls = Calls();
    return calls.openEx ? calls.openEx(arg, flags, handle) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    const D2xxCalls &calls = Calls();
    return calls.resetDevice ? calls.resetDevice(handle) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) {
    const D2xxCalls &calls = Calls();
    return calls.purge ? calls.purge(handle, mask) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeout, uint32_t writeTimeout) {
    const D2xxCalls &calls = Calls();
    return calls.setTimeouts ? calls.setTimeouts(handle, readTimeout, writeTimeout) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t latency) {
    const D2xxCalls &calls = Calls();
    return calls.setLatencyTimer ? calls.setLatencyTimer(handle, latency) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_EE_UARead(FT_HANDLE handle, uint8_t *data, uint32_t length, uint32_t *bytesRead) {
    const D2xxCalls &calls = Calls();
    return calls.eeUaRead ? calls.eeUaRead(handle, data, length, bytesRead) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_Write(FT_HANDLE handle, void *buffer, uint32_t length, uint32_t *bytesWritten) {
    const D2xxCalls &calls = Calls();
    return calls.write ? calls.write(handle, buffer, length, bytesWritten) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, uint32_t length, uint32_t *bytesRead) {
    const D2xxCalls &calls = Calls();
    return calls.read ? calls.read(handle, buffer, length, bytesRead) : kD2xxMissingStatus;
}

D2XX_LOCAL FT_STATUS FT_Close(FT_HANDLE handle) {
    const D2xxCalls &calls = Calls();
    return calls.close ? calls.close(handle) : kD2xxMissingStatus;
}
