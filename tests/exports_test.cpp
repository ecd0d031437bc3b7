// The export table as a client sees it: names, ordinals, and (on 32-bit
// Windows) that each export removes exactly its argument bytes.
#include <gtest/gtest.h>

#include <cstdint>

#include "ORV31T.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct ExportCase {
    const char *name;
    int ordinal;
    int argumentBytes;
};

const ExportCase kExports[] = {
    {"ORV31T_GetNumberOfDevices", 1, 4},
    {"ORV31T_GetSerialNumber", 2, 8},
    {"ORV31T_Open", 3, 4},
    {"ORV31T_OpenBySerialNumber", 4, 8},
    {"ORV31T_Close", 5, 4},
    {"ORV31T_GetDeviceType", 6, 8},
    {"ORV31T_Start", 7, 16},
    {"ORV31T_TriggerStart", 8, 32},
    {"ORV31T_Stop", 9, 4},
    {"ORV31T_GetStatus", 10, 20},
    {"ORV31T_GetMemoryWriteCount", 11, 8},
    {"ORV31T_GetTriggerAddr", 12, 8},
    {"ORV31T_ReadMemory", 13, 16},
};

#if defined(_WIN32) && defined(__i386__)
// Pushes args[words-1] .. args[0] (stdcall order), calls fn and returns how
// many argument bytes the callee removed from the stack.
int ArgumentBytesRemoved(void *fn, const uint32_t *args, int words) {
    uint32_t leftover = 0;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%edi,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esi, %%edx\n\t"
        "subl %%esp, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=d"(leftover), "+c"(words)
        : "b"(fn), "D"(args)
        : "eax", "esi", "memory", "cc");
    return static_cast<int>(leftover);
}
#endif

TEST(Exports, NamesOrdinalsAndArgumentBytes) {
#if defined(_WIN32)
    HMODULE module = GetModuleHandleA("ORV31T.dll");
    ASSERT_NE(module, nullptr);
    for (const ExportCase &e : kExports) {
        SCOPED_TRACE(e.name);
        FARPROC byName = GetProcAddress(module, e.name);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName, byOrdinal);
#if defined(__i386__)
        // Handle 200 is never valid, so each export fails before touching a
        // pointer; the two discovery exports get a real out-parameter.
        int32_t out = 0;
        uint32_t args[8] = {200, 200, 200, 200, 200, 200, 200, 200};
        if (e.ordinal == 1) args[0] = reinterpret_cast<uintptr_t>(&out);
        if (e.ordinal == 2) args[1] = reinterpret_cast<uintptr_t>(&out);
        int words = e.argumentBytes / 4;
        int leftover = ArgumentBytesRemoved(reinterpret_cast<void *>(byName), args, words);
        EXPECT_EQ(words * 4 - leftover, e.argumentBytes);
#endif
    }
#else
    void *library = dlopen("libORV31T.so.1", RTLD_NOW | RTLD_NOLOAD);  // by its soname
    ASSERT_NE(library, nullptr);
    for (const ExportCase &e : kExports) EXPECT_NE(dlsym(library, e.name), nullptr) << e.name;
    dlclose(library);
#endif
}

}  // namespace
