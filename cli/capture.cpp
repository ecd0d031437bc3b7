#include "capture.h"

#include <time.h>

#include <charconv>

#include "ORV31T.h"

std::string FormatDouble(double value) {
    char text[32];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

bool TriggerKindUsesLevel(uint8_t kind) { return kind <= ORV31T_TRIGGER_KIND_LEVEL_MAX; }

std::string UnitProblem(const std::string &unit) {
    if (unit.empty()) return "is empty";
    for (char c : unit)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return "holds a character other than printable ASCII (32 to 126)";
    if (unit.front() == ' ' || unit.back() == ' ') return "may not begin or end with a space";
    if (unit == "none") return "is what the header writes for no unit";
    return "";
}

std::vector<std::pair<std::string, std::string>> CaptureFields(const CaptureInfo &info) {
    const std::string none = "none";
    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back("serial", info.serialKnown ? std::to_string(info.serial) : "unknown");
    fields.emplace_back("device_type", std::to_string(info.deviceType));
    fields.emplace_back("clock_mode", std::to_string(info.clockMode));
    fields.emplace_back("interval", std::to_string(info.interval));
    fields.emplace_back("count", std::to_string(info.count));
    fields.emplace_back("trigger_kind", info.triggered ? std::to_string(info.triggerKind) : none);
    fields.emplace_back("trigger_level", info.triggered && TriggerKindUsesLevel(info.triggerKind)
                                             ? FormatDouble(info.triggerLevel)
                                             : none);
    fields.emplace_back("trigger_setting", info.triggered ? std::to_string(info.triggerSetting) : none);
    fields.emplace_back("trigger_index", info.triggered ? std::to_string(info.triggerIndex) : none);
    fields.emplace_back("sample_period", info.samplePeriodKnown ? FormatDouble(info.samplePeriod) : none);
    fields.emplace_back("unit", info.unit ? *info.unit : none);
    fields.emplace_back("recorded_utc", info.recordedUtc);
    fields.emplace_back("library_version", info.libraryVersion);
    fields.emplace_back("writer", info.writer);
    return fields;
}

std::string UtcNow() {
    time_t now = time(nullptr);
    const struct tm *utc = gmtime(&now);  // NOLINT(concurrency-mt-unsafe): one thread
    char text[32] = "unknown";
    if (utc != nullptr) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}
