// Linux side of simulator.h. The ORV31T library opens "libftd2xx.so" by name
// at its first call; the simulator loaded here beforehand, by path and
// globally, is the object that name then gives (its soname is libftd2xx.so).
// Installed, the simulator lives apart from the system's library folders;
// in the build tree it sits beside the program.
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "simulator.h"

#ifndef ORV31T_SIMULATOR_FROM_BINDIR
#define ORV31T_SIMULATOR_FROM_BINDIR "../lib/orv31t/simulator"
#endif

const char *const kSimulatorOptionHelp =
    "run against the simulated D2XX library and instrument instead of the\n"
    "system's D2XX library, configured by FILE.ini (ORV31T_SIM_CONFIG)";

namespace {

constexpr char kD2xxFile[] = "libftd2xx.so";  // the simulator is one too

std::string ProgramFolder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string program(path, static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash == 0 ? 1 : slash);
}

bool IsFile(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int UseSimulator(const std::string &configFile) {
    if (setenv("ORV31T_SIM_CONFIG", configFile.c_str(), 1) != 0) {
        perror("orv31t: --simulator: cannot set ORV31T_SIM_CONFIG");
        return 2;
    }
    const std::string folder = ProgramFolder();
    const std::string installed = folder + "/" ORV31T_SIMULATOR_FROM_BINDIR "/" + kD2xxFile;
    const std::string beside = folder + "/" + kD2xxFile;
    const std::string &chosen = IsFile(installed) ? installed : beside;
    if (!IsFile(chosen)) {
        fprintf(stderr, "orv31t: --simulator: the simulated D2XX library is missing: neither %s nor %s exists\n",
                installed.c_str(), beside.c_str());
        return 2;
    }
    if (dlopen(chosen.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        const char *reason = dlerror();
        fprintf(stderr, "orv31t: --simulator: cannot load %s: %s\n", chosen.c_str(), reason ? reason : "");
        return 2;
    }
    return -1;
}

int LoadInstrumentLibrary() { return -1; }

// The library keeps what it loaded for the life of the process, and lets go
// of a library that lacks one of its calls; either way the name tells.
bool D2xxLibraryLoaded() { return dlopen(kD2xxFile, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

namespace {

// The calls that the ORV31T library looks up in libftd2xx.so, all or none.
const char *const kD2xxCalls[] = {"FT_ListDevices",     "FT_OpenEx",    "FT_ResetDevice", "FT_Purge", "FT_SetTimeouts",
                                  "FT_SetLatencyTimer", "FT_EE_UARead", "FT_Write",       "FT_Read",  "FT_Close"};

// In the build tree (the library beside the program) the source's documents
// are at hand; an installed orv31t has its man page instead.
std::string WhatToDo() {
    const char *where = IsFile(ProgramFolder() + "/libORV31T.so") ? "docs/linux.md" : "man orv31t, FILES";
    return std::string("install the one the USB bridge's maker\npublishes (") + where +
           "), or try the simulated instrument: orv31t --simulator FILE.ini ...\n";
}

}  // namespace

// Loads the library again, as the ORV31T library did, to tell a user with a
// libftd2xx.so which one the loader found and what it lacks.
std::string NoD2xxLibraryHint() {
    void *library = dlopen(kD2xxFile, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return "orv31t: no D2XX library could be loaded (libftd2xx.so): " + WhatToDo();
    std::string path = kD2xxFile;
    struct link_map *map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr && *map->l_name != 0)
        path = map->l_name;
    std::string missing;
    for (const char *call : kD2xxCalls) {
        if (dlsym(library, call) != nullptr) continue;
        if (!missing.empty()) missing += ", ";
        missing += call;
    }
    dlclose(library);
    if (missing.empty())
        return "orv31t: the D2XX library " + path +
               " has every call now, but was incomplete or missing when\nthis program first looked: run it again\n";
    return "orv31t: the D2XX library " + path + " was found, but it lacks " + missing +
           ",\none of the ten calls the ORV31T library needs: " + WhatToDo();
}
