// The D2XX binding on Linux: all ten calls from one library or none, and
// without a complete library every export answers ORV31T_DEVICE_NOT_FOUND,
// from any number of threads at once, without crashing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

#include "ORV31T.h"
#include "d2xx_loader.h"

namespace {

const char *const kCallNames[] = {"FT_ListDevices",     "FT_OpenEx",    "FT_ResetDevice", "FT_Purge", "FT_SetTimeouts",
                                  "FT_SetLatencyTimer", "FT_EE_UARead", "FT_Write",       "FT_Read",  "FT_Close"};

std::vector<void *> Pointers(const D2xxCalls &calls) {
    return {reinterpret_cast<void *>(calls.listDevices), reinterpret_cast<void *>(calls.openEx),
            reinterpret_cast<void *>(calls.resetDevice), reinterpret_cast<void *>(calls.purge),
            reinterpret_cast<void *>(calls.setTimeouts), reinterpret_cast<void *>(calls.setLatencyTimer),
            reinterpret_cast<void *>(calls.eeUaRead),    reinterpret_cast<void *>(calls.write),
            reinterpret_cast<void *>(calls.read),        reinterpret_cast<void *>(calls.close)};
}

TEST(D2xxLoading, TakesAllTenCallsFromTheLibraryItLoads) {
    D2xxCalls calls;
    ASSERT_TRUE(LoadD2xxCalls(SIMULATOR_PATH, &calls));
    void *simulator = dlopen(SIMULATOR_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(simulator, nullptr);
    std::vector<void *> pointers = Pointers(calls);
    for (size_t i = 0; i < pointers.size(); ++i)
        EXPECT_EQ(pointers[i], dlsym(simulator, kCallNames[i])) << kCallNames[i];
    dlclose(simulator);
}

TEST(D2xxLoading, AnIncompleteOrMissingLibraryGivesNoCallAtAll) {
    const char *const libraries[] = {
        "libftd2xx-not-installed.so",  // not found
        PARTIAL_D2XX_PATH,             // nine calls, FT_Close missing
        LIBRARY_PATH,                  // a library, but not D2XX
    };
    for (const char *library : libraries) {
        SCOPED_TRACE(library);
        D2xxCalls calls;
        memset(&calls, 0xA5, sizeof calls);
        EXPECT_FALSE(LoadD2xxCalls(library, &calls));
        for (void *pointer : Pointers(calls)) EXPECT_EQ(pointer, nullptr);
    }
}

// The first D2XX call loads the library; here it is the incomplete one, which
// would otherwise report one instrument, serial 1001, ready to open.
TEST(D2xxLoading, WithoutACompleteLibraryEveryThreadFindsNoDevice) {
    SetD2xxLibraryNameForTests(PARTIAL_D2XX_PATH);
    constexpr int kThreads = 8;
    std::vector<std::vector<ORV31T_RESULT>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            int32_t count = -1, serial = -1;
            ORV31T_HANDLE handle = 0xEE;
            results[t] = {ORV31T_GetNumberOfDevices(&count), ORV31T_GetSerialNumber(0, &serial), ORV31T_Open(&handle),
                          ORV31T_OpenBySerialNumber(1001, &handle)};
            if (count != -1 || serial != -1 || handle != 0xEE) results[t].push_back(ORV31T_OK);  // written to
        });
    }
    for (std::thread &thread : threads) thread.join();
    const std::vector<ORV31T_RESULT> expected(4, ORV31T_DEVICE_NOT_FOUND);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
}

}  // namespace
