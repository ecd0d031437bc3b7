// update: replaces the D2XX library "ftd2xx.dll" and the bus driver
// "ftdibus.sys" in the system directories with the builds in the kit's
// "i386" and "amd64" folders (found in the current directory), and says so
// when every copy succeeded. Always ends with exit code 0.
#include <windows.h>

#include "../common/paths.h"
#include "../common/wow64.h"

namespace {

using tools::kPathBufferSize;

// Every path of one run; a path that did not fit its buffer is empty.
struct UpdatePaths {
    char libraryDestination[kPathBufferSize];
    char driverDestination[kPathBufferSize];
    char library32[kPathBufferSize];
    char driver32[kPathBufferSize];
    char library64[kPathBufferSize];
    char driver64[kPathBufferSize];
};

void BuildPaths(UpdatePaths *paths) {
    tools::PathInSystemDirectory(paths->libraryDestination, "\\ftd2xx.dll");
    tools::PathInSystemDirectory(paths->driverDestination, "\\drivers\\ftdibus.sys");
    tools::PathInCurrentDirectory(paths->library32, "\\i386\\ftd2xx.dll");
    tools::PathInCurrentDirectory(paths->driver32, "\\i386\\ftdibus.sys");
    tools::PathInCurrentDirectory(paths->library64, "\\amd64\\ftd2xx.dll");
    tools::PathInCurrentDirectory(paths->driver64, "\\amd64\\ftdibus.sys");
}

// Copies source over destination. A path that did not fit counts as a
// failed copy.
bool CopyReplacing(const char *source, const char *destination) {
    if (source[0] == '\0' || destination[0] == '\0') return false;
    return CopyFileA(source, destination, FALSE) != FALSE;
}

// 32-bit Windows: the 32-bit library and bus driver.
bool Update32(const UpdatePaths &paths) {
    const bool library = CopyReplacing(paths.library32, paths.libraryDestination);
    const bool driver = CopyReplacing(paths.driver32, paths.driverDestination);
    return library && driver;
}

// 64-bit Windows: with redirection off, the 64-bit library and bus driver
// reach the 64-bit system directory; with it back in force, the 32-bit
// library reaches the 32-bit one. Without the redirection switch, or when
// switching it off fails, the 64-bit builds are not copied, as they would
// land in the 32-bit directory; no completion message is shown then.
bool Update64(const UpdatePaths &paths) {
    bool copied64 = false;
    tools::RedirectionSwitch redirection;
    if (tools::FindRedirectionSwitch(&redirection) && tools::SwitchRedirectionOff(&redirection)) {
        const bool library = CopyReplacing(paths.library64, paths.libraryDestination);
        const bool driver = CopyReplacing(paths.driver64, paths.driverDestination);
        tools::SwitchRedirectionBack(&redirection);
        copied64 = library && driver;
    }
    const bool library32 = CopyReplacing(paths.library32, paths.libraryDestination);
    return copied64 && library32;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const bool wow64 = tools::RunsUnderWow64();

    UpdatePaths paths;
    BuildPaths(&paths);
    const bool allCopied = wow64 ? Update64(paths) : Update32(paths);

    if (allCopied) MessageBoxA(nullptr, "Successfully updated.", "Update Successful", MB_OK | MB_ICONINFORMATION);
    return 0;
}
