// Per-thread tables on Windows: thread-local storage filled and emptied by
// the library's attach and detach notifications. A thread that was running
// before the library was loaded gets its table on its first call.
#include <windows.h>

#include "device.h"

#ifdef ORV31T_STATIC
// Linked statically into a test program there are no notifications.
DeviceTable *CurrentDeviceTable() {
    struct Holder {
        DeviceTable *table = NewDeviceTable();
        ~Holder() { FreeDeviceTable(table); }
    };
    thread_local Holder holder;
    return holder.table;
}
#else

namespace {

DWORD g_tlsIndex = TLS_OUT_OF_INDEXES;

void AttachTable() {
    if (g_tlsIndex == TLS_OUT_OF_INDEXES) return;
    DeviceTable *table = NewDeviceTable();
    if (table != nullptr && !TlsSetValue(g_tlsIndex, table)) FreeDeviceTable(table);
}

void DetachTable() {
    if (g_tlsIndex == TLS_OUT_OF_INDEXES) return;
    FreeDeviceTable(static_cast<DeviceTable *>(TlsGetValue(g_tlsIndex)));
    TlsSetValue(g_tlsIndex, nullptr);
}

}  // namespace

DeviceTable *CurrentDeviceTable() {
    if (g_tlsIndex == TLS_OUT_OF_INDEXES) return nullptr;
    DeviceTable *table = static_cast<DeviceTable *>(TlsGetValue(g_tlsIndex));
    if (table == nullptr) {
        AttachTable();
        table = static_cast<DeviceTable *>(TlsGetValue(g_tlsIndex));
    }
    return table;
}

// No notification makes a D2XX call: devices left open stay open.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            g_tlsIndex = TlsAlloc();
            AttachTable();
            break;
        case DLL_THREAD_ATTACH: AttachTable(); break;
        case DLL_THREAD_DETACH: DetachTable(); break;
        case DLL_PROCESS_DETACH:
            DetachTable();
            if (g_tlsIndex != TLS_OUT_OF_INDEXES) TlsFree(g_tlsIndex);
            g_tlsIndex = TLS_OUT_OF_INDEXES;
            break;
        default: break;
    }
    return TRUE;
}
#endif
