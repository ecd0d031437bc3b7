// Per-thread tables on POSIX: a pthread key whose destructor frees the
// table when its thread ends. Tables are made on a thread's first call.
#include <pthread.h>

#include "device.h"

namespace {

pthread_key_t g_tableKey;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
bool g_keyValid = false;

void FreeTableAtThreadExit(void *table) { FreeDeviceTable(static_cast<DeviceTable *>(table)); }

void CreateKey() { g_keyValid = pthread_key_create(&g_tableKey, FreeTableAtThreadExit) == 0; }

}  // namespace

DeviceTable *CurrentDeviceTable() {
    pthread_once(&g_keyOnce, CreateKey);
    if (!g_keyValid) return nullptr;
    DeviceTable *table = static_cast<DeviceTable *>(pthread_getspecific(g_tableKey));
    if (table != nullptr) return table;
    table = NewDeviceTable();
    if (table != nullptr && pthread_setspecific(g_tableKey, table) != 0) {
        FreeDeviceTable(table);
        table = nullptr;
    }
    return table;
}
