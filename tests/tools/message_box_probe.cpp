// Waits for a message box with the given caption, reports what it shows and
// closes it with its OK button.
//
// usage: message_box_probe CAPTION TIMEOUT_MS
// Prints "text=", "ok=", "cancel=" and "icon=" lines and exits 0
// when the box appeared; exits 1 when it did not appear in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Control ids of the message text and icon inside a message box.
constexpr int kTextControl = 0xFFFF;
constexpr int kIconControl = 0x0440;

bool IsShownButton(HWND box, int id) {
    const HWND button = GetDlgItem(box, id);
    return button != nullptr && IsWindowVisible(button);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    const DWORD timeout = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    const DWORD start = GetTickCount();
    HWND box = nullptr;
    while ((box = FindWindowA(nullptr, argv[1])) == nullptr) {
        if (GetTickCount() - start > timeout) return 1;
        Sleep(50);
    }
    // Let the box finish its set-up before reading it.
    Sleep(200);

    char text[512] = "";
    GetDlgItemTextA(box, kTextControl, text, sizeof(text));
    const HICON shown = reinterpret_cast<HICON>(SendDlgItemMessageA(box, kIconControl, STM_GETICON, 0, 0));
    std::printf("text=%s\n", text);
    std::printf("ok=%d\n", IsShownButton(box, IDOK) ? 1 : 0);
    std::printf("cancel=%d\n", IsShownButton(box, IDCANCEL) ? 1 : 0);
    // The icon handle belongs to the box's process, so only its presence
    // can be told from here.
    std::printf("icon=%d\n", shown != nullptr ? 1 : 0);
    std::fflush(stdout);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}
