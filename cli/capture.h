// One capture as every output format sees it: what was asked of which
// instrument, where the trigger lies, and the values read back.
#pragma once

#include <stdint.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CaptureInfo {
    bool serialKnown = false;  // false: opened as "the first instrument" among several
    int32_t serial = 0;
    uint8_t deviceType = 0;
    uint8_t clockMode = 0;
    int32_t interval = 0;  // as given; the library sends its own minimum in clock modes 1 and 2
    int32_t count = 0;     // requested: with a trigger, the samples from the trigger on
    bool triggered = false;
    uint8_t triggerKind = 0;
    double triggerLevel = 0.0;  // as given; only kinds 0 to 3 use it
    uint32_t triggerSetting = 0;
    uint32_t triggerIndex = 0;  // recording index of the trigger sample
    bool samplePeriodKnown = false;
    double samplePeriod = 0.0;  // seconds, as given by the user
    // What the values are measured in, as the user stated it: the library's
    // values are in the unit of the calibration points, which it does not know.
    std::optional<std::string> unit;
    std::string recordedUtc;  // start of the recording, e.g. 2026-12-17T02:30:00Z
    std::string libraryVersion;
    std::string writer;  // "orv31t 1.0.0"
};

struct Capture {
    CaptureInfo info;
    std::vector<double> values;
};

// The shortest text that reads back as the same double (std::to_chars).
std::string FormatDouble(double value);

// The header fields, in file order, as (key, text) pairs; "none" where a
// field does not apply. Every output format describes a capture with these.
std::vector<std::pair<std::string, std::string>> CaptureFields(const CaptureInfo &info);

// What is wrong with a unit text for the header's one line, or "" when it
// may be used: printable ASCII, no space at either end, and not "none".
std::string UnitProblem(const std::string &unit);

// Whether a kind compares the signal with the level (kinds 0 to 3).
bool TriggerKindUsesLevel(uint8_t kind);

// The current time as UTC text, e.g. 2026-12-17T02:30:00Z.
std::string UtcNow();
// A time as UTC text, with microseconds when asked:
// 2026-12-17T02:30:00.250000Z.
std::string UtcText(std::chrono::system_clock::time_point when, bool microseconds);
