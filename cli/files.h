// Output files on the file system: what a path names, temporary files beside
// a target, and the rename that puts a finished file in place.
// files_posix.cpp, files_win32.cpp.
//
// Paths are UTF-8 on every platform (on Windows the command line is read as
// UTF-16 and converted, platform.h).
#pragma once

#include <stdio.h>

#include <string>

struct TargetFacts {
    bool exists = false;
    // A regular file, or nothing yet: written beside and renamed into place.
    // Anything else (a device, a FIFO) is written in place.
    bool regular = true;
    // Where the file is written: for a symbolic link, the file it points to,
    // so that the link stays and its target gets the new content.
    std::string path;
    // Equal for two paths that name the same file: the file's identity when it
    // exists, else its absolute, normalised path.
    std::string identity;
};

// Looks at `path` without changing anything. Returns false, with a reason in
// *problem, when the path cannot be written: a folder, a dangling link, an
// existing file without write permission, a missing folder.
bool ExamineTarget(const std::string &path, TargetFacts *facts, std::string *problem);

// Creates a new, empty file in the folder of `target` under a name that the
// program chooses (never an existing file), open for writing in binary mode.
// Returns nullptr with errno set on failure. An existing target lends its
// permissions, so that replacing it does not widen or narrow them.
FILE *CreateTemporaryBeside(const std::string &target, std::string *temporaryPath);

// Opens an existing non-regular file (device, FIFO) for writing, without
// creating or truncating anything. Returns nullptr with errno set on failure.
FILE *OpenInPlace(const std::string &path);

// Opens an existing file for reading in binary mode. Returns nullptr with
// errno set on failure.
FILE *OpenForReading(const std::string &path);

// Renames `from` over `to`, replacing a file there. Returns false with errno
// set on failure.
bool ReplaceWith(const std::string &from, const std::string &to);

// Removes a file that this run created.
void RemoveCreated(const std::string &path);

// The size of an open regular file; -1 for anything else.
long long RegularFileSize(FILE *file);

// Writes what the system still holds of an open file to the disk, so that a
// rename after it cannot leave an empty file behind after a crash.
bool SyncToDisk(FILE *file);
