// Linux: the D2XX calls are looked up in libftd2xx.so, loaded by name at the
// first call (d2xx_posix.cpp), so that the library links and loads without
// one and uses whichever one the process has: the maker's library found by
// the system loader, or a simulator that the program loaded beforehand.
#ifndef ORV31T_D2XX_LOADER_H
#define ORV31T_D2XX_LOADER_H

#include "d2xx.h"

constexpr char kD2xxLibraryName[] = "libftd2xx.so";

// What a call answers while no complete D2XX library is loaded: no D2XX, no
// device. MapStatus makes it ORV31T_DEVICE_NOT_FOUND.
constexpr FT_STATUS kD2xxMissingStatus = FT_DEVICE_NOT_FOUND;

struct D2xxCalls {
    FT_STATUS (*listDevices)(void *, void *, uint32_t);
    FT_STATUS (*openEx)(void *, uint32_t, FT_HANDLE *);
    FT_STATUS (*resetDevice)(FT_HANDLE);
    FT_STATUS (*purge)(FT_HANDLE, uint32_t);
    FT_STATUS (*setTimeouts)(FT_HANDLE, uint32_t, uint32_t);
    FT_STATUS (*setLatencyTimer)(FT_HANDLE, uint8_t);
    FT_STATUS (*eeUaRead)(FT_HANDLE, uint8_t *, uint32_t, uint32_t *);
    FT_STATUS (*write)(FT_HANDLE, void *, uint32_t, uint32_t *);
    FT_STATUS (*read)(FT_HANDLE, void *, uint32_t, uint32_t *);
    FT_STATUS (*close)(FT_HANDLE);
};

// Loads the named library (a file name for the loader's search, or a path)
// and looks up the ten calls. All or nothing: a library that lacks one of
// them is let go again and every pointer stays null. A loaded library stays
// loaded for the life of the process.
bool LoadD2xxCalls(const char *libraryName, D2xxCalls *calls);

#ifdef ORV31T_TEST_HOOKS
// The library that the first D2XX call loads instead of libftd2xx.so; has an
// effect only before that call.
void SetD2xxLibraryNameForTests(const char *libraryName);
#endif

#endif
