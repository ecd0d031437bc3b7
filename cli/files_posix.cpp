// POSIX side of files.h.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files.h"
#include "platform.h"

namespace {

std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool RealPath(const std::string &path, std::string *resolved) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    *resolved = real;
    free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's allocation
    return true;
}

}  // namespace

bool ExamineTarget(const std::string &path, TargetFacts *facts, std::string *problem) {
    *facts = TargetFacts();
    struct stat link = {};
    if (lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) {
            *problem = strerror(errno);
            return false;
        }
        // A new file: its folder must exist; the name is the folder's real
        // path plus the last component.
        const std::string name = NameOf(path);
        std::string folder;
        if (name.empty() || name == "." || name == "..") {
            *problem = "not a file name";
            return false;
        }
        if (!RealPath(FolderOf(path), &folder)) {
            *problem = strerror(errno);
            return false;
        }
        facts->path = path;
        facts->identity = "path:" + (folder == "/" ? folder : folder + "/") + name;
        return true;
    }
    struct stat file = link;
    facts->path = path;
    if (S_ISLNK(link.st_mode)) {
        // Write through the link to the file it names; a dangling link
        // would make a file somewhere the user did not name.
        if (stat(path.c_str(), &file) != 0 || !RealPath(path, &facts->path)) {
            *problem = errno == ENOENT ? "a symbolic link to a missing file" : strerror(errno);
            return false;
        }
    }
    if (S_ISDIR(file.st_mode)) {
        *problem = strerror(EISDIR);
        return false;
    }
    facts->exists = true;
    facts->regular = S_ISREG(file.st_mode);
    facts->identity = "file:" + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
    // Replacing a file that the user may not write would go round its
    // permissions; opening without O_TRUNC changes nothing (a FIFO without a
    // reader is not opened here: it would block).
    if (access(facts->path.c_str(), W_OK) != 0) {
        *problem = strerror(errno);
        return false;
    }
    return true;
}

FILE *CreateTemporaryBeside(const std::string &target, std::string *temporaryPath) {
    std::string name = FolderOf(target) + "/.orv31t-XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) return nullptr;
    // mkstemp makes the file 0600; give it what a new file gets (0666 less
    // the umask), or the mode of the file it will replace.
    struct stat old = {};
    mode_t mode = 0;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    FILE *file = nullptr;
    if (fchmod(fd, mode) == 0) file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(name.c_str());
        errno = error;
        return nullptr;
    }
    RegisterTemporary(name);
    *temporaryPath = name;
    return file;
}

FILE *OpenForReading(const std::string &path) { return fopen(path.c_str(), "rb"); }

FILE *OpenInPlace(const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool ReplaceWith(const std::string &from, const std::string &to) {
    if (rename(from.c_str(), to.c_str()) != 0) return false;
    UnregisterTemporary(from);
    return true;
}

void RemoveCreated(const std::string &path) {
    unlink(path.c_str());
    UnregisterTemporary(path);
}

long long RegularFileSize(FILE *file) {
    struct stat facts = {};
    if (fstat(fileno(file), &facts) != 0 || !S_ISREG(facts.st_mode)) return -1;
    return static_cast<long long>(facts.st_size);
}

bool SyncToDisk(FILE *file) { return fsync(fileno(file)) == 0; }
