// Per-thread tables on Windows: thread-local storage filled and emptied by
// the library's attach and detach notifications. A thread that was running
// before the library was loaded gets its table on its first call.
//
// Other libraries may call in from their own notifications, before ours
// reaches the thread (they were notified first) or after it. A table made by
// such an early call is kept at attach, devices and all. After detach the
// thread holds a marker instead of a table: a later call answers as if the
// table were empty and allocates nothing, as nothing would free it.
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
char g_detachedThread;  // its address marks a thread whose table is gone

void *const kDetachedMarker = &g_detachedThread;

void AttachTable() {
    if (g_tlsIndex == TLS_OUT_OF_INDEXES || TlsGetValue(g_tlsIndex) != nullptr) return;
    DeviceTable *table = NewDeviceTable();
    if (table != nullptr && !TlsSetValue(g_tlsIndex, table)) FreeDeviceTable(table);
}

void DetachTable(void *leaveBehind) {
    if (g_tlsIndex == TLS_OUT_OF_INDEXES) return;
    void *value = TlsGetValue(g_tlsIndex);
    if (value != kDetachedMarker) FreeDeviceTable(static_cast<DeviceTable *>(value));
    TlsSetValue(g_tlsIndex, leaveBehind);
}

}  // namespace

DeviceTable *CurrentDeviceTable() {
    if (g_tlsIndex == TLS_OUT_OF_INDEXES) return nullptr;
    void *value = TlsGetValue(g_tlsIndex);
    if (value == kDetachedMarker) return nullptr;
    if (value == nullptr) {
        AttachTable();
        value = TlsGetValue(g_tlsIndex);
    }
    return static_cast<DeviceTable *>(value);
}

// No notification makes a D2XX call: devices left open stay open.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            g_tlsIndex = TlsAlloc();
            AttachTable();
            break;
        case DLL_THREAD_ATTACH: AttachTable(); break;
        case DLL_THREAD_DETACH: DetachTable(kDetachedMarker); break;
        case DLL_PROCESS_DETACH:
            DetachTable(nullptr);
            if (g_tlsIndex != TLS_OUT_OF_INDEXES) TlsFree(g_tlsIndex);
            g_tlsIndex = TLS_OUT_OF_INDEXES;
            break;
        default: break;
    }
    return TRUE;
}
#endif
