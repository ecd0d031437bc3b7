// Stand-in for a program that the driver tools start (the driver package
// installer, or a decoy placed where it must not be found). It records how
// it was started into "<its own path>.txt": the command line and the current
// directory, one per line.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main() {
    char module[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    char directory[1024];
    if (GetCurrentDirectoryA(sizeof(directory), directory) >= sizeof(directory)) return 1;

    // Written aside and moved into place, so that a reader never sees half a record.
    char partial[MAX_PATH + 16];
    char record[MAX_PATH + 16];
    std::snprintf(partial, sizeof(partial), "%s.part", module);
    std::snprintf(record, sizeof(record), "%s.txt", module);
    FILE *out = std::fopen(partial, "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "command=%s\ndirectory=%s\n", GetCommandLineA(), directory);
    std::fclose(out);
    return MoveFileExA(partial, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
