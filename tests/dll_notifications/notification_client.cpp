// A client library that calls ORV31T from its own thread notifications, as
// some clients' libraries do. Loaded before ORV31T, it is notified before
// ORV31T when a thread starts and after ORV31T when the thread ends.
//   - At thread start it opens an instrument; the thread later finds the
//     device through that handle and closes it.
//   - At thread end it opens again and asks for a device type; ORV31T has
//     already let go of the thread's table by then.
#include <stdint.h>
#include <windows.h>

#include "ORV31T.h"

namespace {

decltype(&ORV31T_Open) g_open = nullptr;
decltype(&ORV31T_Close) g_close = nullptr;
decltype(&ORV31T_GetDeviceType) g_getDeviceType = nullptr;

DWORD g_attachHandleSlot = TLS_OUT_OF_INDEXES;  // handle + 1 of the open made at thread start
volatile LONG g_attachOpenFailures = 0;
volatile LONG g_detachWrongAnswers = 0;

template <typename Function>
Function Find(HMODULE library, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

void OnThreadStart() {
    ORV31T_HANDLE handle = 0;
    if (g_open(&handle) != ORV31T_OK) {
        InterlockedIncrement(&g_attachOpenFailures);
        return;
    }
    TlsSetValue(g_attachHandleSlot, reinterpret_cast<void *>(static_cast<uintptr_t>(handle) + 1));
}

// ORV31T has freed this thread's table: it answers as an empty table would,
// and an open finds no table to register in, so the device is closed again.
void OnThreadEnd() {
    ORV31T_HANDLE handle = 0xEE;
    uint8_t type = 0xEE;
    if (g_open(&handle) != ORV31T_DEVICE_NOT_OPENED || handle != 0xEE) InterlockedIncrement(&g_detachWrongAnswers);
    if (g_getDeviceType(0, &type) != ORV31T_INVALID_HANDLE || type != 0xEE) InterlockedIncrement(&g_detachWrongAnswers);
}

}  // namespace

// Starts the calls from the notifications of threads started from now on.
extern "C" __declspec(dllexport) int ClientBind(HMODULE library) {
    g_open = Find<decltype(g_open)>(library, "ORV31T_Open");
    g_close = Find<decltype(g_close)>(library, "ORV31T_Close");
    g_getDeviceType = Find<decltype(g_getDeviceType)>(library, "ORV31T_GetDeviceType");
    return g_open != nullptr && g_close != nullptr && g_getDeviceType != nullptr ? 0 : -1;
}

// In the thread body: the device opened at thread start must still be in the
// thread's table. 0 when it is and closes; otherwise the failing step.
extern "C" __declspec(dllexport) int ClientUseDeviceOpenedAtStart() {
    const uintptr_t stored = reinterpret_cast<uintptr_t>(TlsGetValue(g_attachHandleSlot));
    if (stored == 0) return 1;
    const auto handle = static_cast<ORV31T_HANDLE>(stored - 1);
    uint8_t type = 0xEE;
    if (g_getDeviceType(handle, &type) != ORV31T_OK || type != 0) return 2;
    if (g_close(handle) != ORV31T_OK) return 3;
    TlsSetValue(g_attachHandleSlot, nullptr);
    return 0;
}

extern "C" __declspec(dllexport) void ClientCounts(LONG *attachOpenFailures, LONG *detachWrongAnswers) {
    *attachOpenFailures = g_attachOpenFailures;
    *detachWrongAnswers = g_detachWrongAnswers;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH: g_attachHandleSlot = TlsAlloc(); return g_attachHandleSlot != TLS_OUT_OF_INDEXES;
        case DLL_THREAD_ATTACH:
            if (g_open != nullptr) OnThreadStart();
            break;
        case DLL_THREAD_DETACH:
            if (g_open != nullptr) OnThreadEnd();
            break;
        case DLL_PROCESS_DETACH: TlsFree(g_attachHandleSlot); break;
        default: break;
    }
    return TRUE;
}
