// ORV31T's per-thread tables against a client library that calls in from its
// own thread notifications (notification_client.cpp), over many threads:
// the device opened before ORV31T's thread-attach stays usable, calls after
// its thread-detach allocate nothing, no heap grows and no D2XX handle is
// left open.
#include <stdio.h>
#include <windows.h>

#include "ORV31T.h"
#include "orv31t_sim.h"

namespace {

constexpr int kThreads = 400;
constexpr int kThreadsAtOnce = 8;
// A leaked table costs over 23 KB; the heap may move a little for other reasons.
constexpr long long kAllowedGrowth = 64 * 1024;

using BindFunction = int (*)(HMODULE);
using UseFunction = int (*)();
using CountsFunction = void (*)(LONG *, LONG *);

UseFunction g_useDeviceOpenedAtStart = nullptr;
volatile LONG g_threadFailures = 0;

template <typename Function>
Function Find(HMODULE library, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

DWORD WINAPI ThreadBody(LPVOID) {
    if (g_useDeviceOpenedAtStart() != 0) InterlockedIncrement(&g_threadFailures);
    return 0;
}

// Bytes in busy blocks over all of the process's heaps.
long long HeapBytesInUse() {
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    if (count > 256) count = 256;
    long long total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

bool RunThreads(int threads) {
    for (int started = 0; started < threads; started += kThreadsAtOnce) {
        HANDLE batch[kThreadsAtOnce];
        int inBatch = 0;
        for (; inBatch < kThreadsAtOnce && started + inBatch < threads; ++inBatch) {
            batch[inBatch] = CreateThread(nullptr, 0, ThreadBody, nullptr, 0, nullptr);
            if (batch[inBatch] == nullptr) return false;
        }
        WaitForMultipleObjects(static_cast<DWORD>(inBatch), batch, TRUE, INFINITE);
        for (int i = 0; i < inBatch; ++i) CloseHandle(batch[i]);
    }
    return true;
}

}  // namespace

int main() {
    // The client first: it is then notified before ORV31T at thread start and
    // after it at thread end.
    HMODULE client = LoadLibraryA("notification_client.dll");
    HMODULE library = client != nullptr ? LoadLibraryA("ORV31T.dll") : nullptr;
    if (library == nullptr) {
        printf("FAIL: cannot load notification_client.dll and ORV31T.dll (error %lu)\n", GetLastError());
        return 1;
    }
    auto bind = Find<BindFunction>(client, "ClientBind");
    auto counts = Find<CountsFunction>(client, "ClientCounts");
    g_useDeviceOpenedAtStart = Find<UseFunction>(client, "ClientUseDeviceOpenedAtStart");
    if (bind == nullptr || counts == nullptr || g_useDeviceOpenedAtStart == nullptr || bind(library) != 0) {
        printf("FAIL: the client library's functions are missing\n");
        return 1;
    }

    OrvSim_Reset();
    OrvSim_AttachInstrument("1001", 0, -1.0, 100, 1.0, 300);
    OrvSim_SetLogging(0);  // the call log would grow the heap

    // A first round settles the heap (runtime and simulator bookkeeping).
    if (!RunThreads(2 * kThreadsAtOnce)) return 1;
    const long long before = HeapBytesInUse();
    if (!RunThreads(kThreads)) {
        printf("FAIL: cannot start threads\n");
        return 1;
    }
    const long long growth = HeapBytesInUse() - before;

    LONG attachOpenFailures = 0, detachWrongAnswers = 0;
    counts(&attachOpenFailures, &detachWrongAnswers);
    const int openHandles = OrvSim_OpenHandleCount();
    printf(
        "%d threads: heap growth %lld bytes, %ld thread bodies without their device, %ld opens failed at "
        "thread start, %ld wrong answers at thread end, %d D2XX handles left open\n",
        kThreads, growth, static_cast<long>(g_threadFailures), static_cast<long>(attachOpenFailures),
        static_cast<long>(detachWrongAnswers), openHandles);
    const bool passed = growth < kAllowedGrowth && g_threadFailures == 0 && attachOpenFailures == 0 &&
                        detachWrongAnswers == 0 && openHandles == 0;
    printf("%s\n", passed ? "PASS" : "FAIL");
    return passed ? 0 : 1;
}
