// The header's named limits are the ones the library checks: each boundary
// value is accepted and the next one outside is refused.
#include <cstdio>

#include "sim_fixture.h"

namespace {

// One device type's limits, taken from the header's named constants, so a constant that differs
// from the bound the library checks makes the test fail.
struct TypeLimits {
    uint8_t deviceType;
    int32_t memorySize;
    int32_t minInterval;
};

// Type 0 is opened as serial "1001" and type 1 as "1002". Each row's cases are checked against
// that type's own memory size and minimum interval.
const TypeLimits kTypes[] = {
    {0, ORV31T_MEMORY_SIZE_TYPE0, ORV31T_MIN_INTERVAL_TYPE0},
    {1, ORV31T_MEMORY_SIZE_TYPE1, ORV31T_MIN_INTERVAL_TYPE1},
};

class HeaderLimitsTest : public SimTest {};

TEST_F(HeaderLimitsTest, EachBoundaryIsTheLibrarysOwn) {
    for (const TypeLimits &type : kTypes) {
        SCOPED_TRACE(static_cast<int>(type.deviceType));
        ORV31T_HANDLE handle = OpenInstrument(type.deviceType, type.deviceType == 0 ? "1001" : "1002");
        const int32_t count = ORV31T_MIN_COUNT;
        const uint8_t mode = ORV31T_CLOCK_MODE_INTERVAL;
        struct Case {
            const char *what;
            ORV31T_RESULT result;
            ORV31T_RESULT expected;
        };
        // Every start and trigger call runs on the same open handle while the cases array is
        // built. A braced initializer evaluates its elements left to right, so the calls run in
        // the order written.
        auto start = [&](uint8_t clockMode, int32_t interval, int32_t n) {
            return ORV31T_Start(handle, clockMode, interval, n);
        };
        // Only the trigger kind and setting vary. Clock mode, interval and count are fixed at
        // values the first start case accepts, so a refusal can only come from kind or setting.
        auto trigger = [&](uint8_t kind, uint32_t setting) {
            return ORV31T_TriggerStart(handle, mode, type.minInterval, count, kind, 0.0, setting);
        };
        // Each boundary pair expects OK at the limit itself and INVALID_PARAMETER one step past
        // it. The max clock mode row passes interval 0 and still expects OK.
        const Case cases[] = {
            {"min interval", start(mode, type.minInterval, count), ORV31T_OK},
            {"below min interval", start(mode, type.minInterval - 1, count), ORV31T_INVALID_PARAMETER},
            {"max interval", start(mode, ORV31T_MAX_INTERVAL, count), ORV31T_OK},
            {"above max interval", start(mode, ORV31T_MAX_INTERVAL + 1, count), ORV31T_INVALID_PARAMETER},
            {"memory size", start(mode, type.minInterval, type.memorySize), ORV31T_OK},
            {"above memory size", start(mode, type.minInterval, type.memorySize + 1), ORV31T_INVALID_PARAMETER},
            {"below min count", start(mode, type.minInterval, ORV31T_MIN_COUNT - 1), ORV31T_INVALID_PARAMETER},
            {"max clock mode", start(ORV31T_CLOCK_MODE_MAX, 0, count), ORV31T_OK},
            {"above max clock mode", start(ORV31T_CLOCK_MODE_MAX + 1, type.minInterval, count),
             ORV31T_INVALID_PARAMETER},
            {"max kind", trigger(ORV31T_TRIGGER_KIND_MAX, ORV31T_TRIGGER_SETTING_MIN), ORV31T_OK},
            {"above max kind", trigger(ORV31T_TRIGGER_KIND_MAX + 1, ORV31T_TRIGGER_SETTING_MIN),
             ORV31T_INVALID_PARAMETER},
            {"max setting", trigger(0, ORV31T_TRIGGER_SETTING_MAX), ORV31T_OK},
            {"above max setting", trigger(0, ORV31T_TRIGGER_SETTING_MAX + 1), ORV31T_INVALID_PARAMETER},
            {"below min setting", trigger(0, ORV31T_TRIGGER_SETTING_MIN - 1), ORV31T_INVALID_PARAMETER},
        };
        // The description text names the failing row, and the SCOPED_TRACE above adds the device
        // type.
        for (const Case &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
        EXPECT_EQ(ORV31T_Close(handle), ORV31T_OK);
    }
}

TEST(HeaderTest, ResultNames) {
    const char *names[] = {
        "ORV31T_OK",       "ORV31T_INVALID_HANDLE",      "ORV31T_DEVICE_NOT_FOUND",  "ORV31T_DEVICE_NOT_OPENED",
        "ORV31T_IO_ERROR", "ORV31T_TRANSFER_INCOMPLETE", "ORV31T_INVALID_PARAMETER", "ORV31T_NO_MEMORY"};
    // The loop indexes names by the result code, so it expects the codes to run from ORV31T_OK as
    // 0 up to ORV31T_NO_MEMORY without gaps. Each code must map to its enumerator's exact
    // spelling.
    for (ORV31T_RESULT code = ORV31T_OK; code <= ORV31T_NO_MEMORY; ++code)
        EXPECT_STREQ(ORV31T_ResultName(code), names[code]);
    // The values just outside that range, -1 and 8, both fall back to the same fixed text.
    EXPECT_STREQ(ORV31T_ResultName(-1), "unknown result");
    EXPECT_STREQ(ORV31T_ResultName(8), "unknown result");
}

TEST(HeaderTest, VersionMacrosAgree) {
    char text[32];
    // Builds "major.minor.patch" from the three numeric macros. The string macro must equal it
    // character for character.
    snprintf(text, sizeof text, "%d.%d.%d", ORV31T_VERSION_MAJOR, ORV31T_VERSION_MINOR, ORV31T_VERSION_PATCH);
    EXPECT_STREQ(text, ORV31T_VERSION_STRING);
}

}  // namespace
