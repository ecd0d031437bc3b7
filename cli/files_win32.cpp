// Windows side of files.h. Paths are UTF-8 here and UTF-16 at the system.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "files.h"
#include "platform.h"
#include "text_win32.h"

namespace {

std::string SystemMessage(DWORD error) {
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = length > 0 ? Utf8FromWide(std::wstring(text, length)) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

void SetErrnoFrom(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        default: errno = EIO; break;
    }
}

std::wstring FullPath(const std::wstring &path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    full.resize(length < size ? length : 0);
    return full;
}

size_t LastSeparator(const std::wstring &path) { return path.find_last_of(L"\\/"); }

FILE *StreamOf(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EIO;
        return nullptr;
    }
    FILE *file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

}  // namespace

bool ExamineTarget(const std::string &path, TargetFacts *facts, std::string *problem) {
    *facts = TargetFacts();
    const std::wstring wide = WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *problem = "Is a directory";
        return false;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            *problem = SystemMessage(error);
            return false;
        }
        // A new file: its folder must exist.
        const std::wstring full = FullPath(wide);
        const size_t separator = LastSeparator(full);
        const std::wstring folder = separator == std::wstring::npos ? L"." : full.substr(0, separator + 1);
        const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
        if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            *problem = SystemMessage(ERROR_PATH_NOT_FOUND);
            return false;
        }
        std::wstring folded = full;
        if (!folded.empty()) CharLowerBuffW(&folded[0], static_cast<DWORD>(folded.size()));
        facts->path = path;
        facts->identity = "path:" + Utf8FromWide(folded);
        return true;
    }
    facts->exists = true;
    facts->regular = GetFileType(handle) == FILE_TYPE_DISK;
    facts->path = path;
    BY_HANDLE_FILE_INFORMATION information = {};
    if (facts->regular && GetFileInformationByHandle(handle, &information)) {
        facts->identity = "file:" + std::to_string(information.dwVolumeSerialNumber) + ":" +
                          std::to_string(information.nFileIndexHigh) + ":" + std::to_string(information.nFileIndexLow);
    } else {
        std::wstring folded = FullPath(wide);
        if (!folded.empty()) CharLowerBuffW(&folded[0], static_cast<DWORD>(folded.size()));
        facts->identity = "path:" + Utf8FromWide(folded);
    }
    // Through a link to the file it names, as on POSIX.
    if (facts->regular && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        wchar_t final[32768];
        const DWORD length = GetFinalPathNameByHandleW(handle, final, 32768, FILE_NAME_NORMALIZED);
        if (length > 0 && length < 32768) facts->path = Utf8FromWide(std::wstring(final, length));
    }
    CloseHandle(handle);
    return true;
}

FILE *CreateTemporaryBeside(const std::string &target, std::string *temporaryPath) {
    static std::atomic<unsigned> counter{0};
    const std::wstring wide = WideFromUtf8(target);
    const size_t separator = LastSeparator(wide);
    const std::wstring folder = separator == std::wstring::npos ? L"" : wide.substr(0, separator + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = folder + L".orv31t-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount()) + L".tmp";
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            SetErrnoFrom(error);
            return nullptr;
        }
        FILE *file = StreamOf(handle);
        if (file == nullptr) {
            const int error = errno;
            DeleteFileW(name.c_str());
            errno = error;
            return nullptr;
        }
        *temporaryPath = Utf8FromWide(name);
        RegisterTemporary(*temporaryPath);
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

FILE *OpenInPlace(const std::string &path) {
    HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFrom(GetLastError());
        return nullptr;
    }
    return StreamOf(handle);
}

FILE *OpenForReading(const std::string &path) { return _wfopen(WideFromUtf8(path).c_str(), L"rb"); }

// A plain rename refuses an existing target on Windows.
bool ReplaceWith(const std::string &from, const std::string &to) {
    if (!MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetErrnoFrom(GetLastError());
        return false;
    }
    UnregisterTemporary(from);
    return true;
}

void RemoveCreated(const std::string &path) {
    DeleteFileW(WideFromUtf8(path).c_str());
    UnregisterTemporary(path);
}

long long RegularFileSize(FILE *file) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size = {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) return -1;
    return size.QuadPart;
}

bool SyncToDisk(FILE *file) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) return true;
    SetErrnoFrom(GetLastError());
    return false;
}
