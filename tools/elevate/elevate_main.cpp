// elevate: starts "update.exe" from the current directory through the shell
// with the "runas" verb, so that it runs with administrator rights, and ends
// at once with exit code 0.
#include <windows.h>
// shellapi.h needs the declarations of windows.h.
#include <shellapi.h>

#include "../common/paths.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The full path keeps the shell from taking an "update.exe" found
    // anywhere else on its search path; update inherits this current
    // directory and reads the kit's folders from it.
    char update[tools::kPathBufferSize];
    if (tools::PathInCurrentDirectory(update, "\\update.exe")) {
        ShellExecuteA(nullptr, "runas", update, nullptr, nullptr, SW_SHOW);
    }
    return 0;
}
