// The configuration file: a small INI-like text with one [device] section per
// attached device, so that a developer can describe a bench of instruments
// (calibrations, signals, progress) without writing code. The parser never
// gives up on a bad line: it skips it and reports the first one.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "model.h"

namespace orvsim {

namespace {

struct DeviceConfig {
    std::string description = "ORV-31T";
    std::string serial;
    uint32_t type = 0;
    uint32_t point1Code = 0;
    double point1Value = -10.0;
    uint32_t point2Code = 65535;
    double point2Value = 10.0;
    SimSignal signal = DefaultSignal();
    uint32_t samplesPerRead = kDefaultSamplesPerRead;
    bool realtime = false;
    double nanosecondsPerTick = kDefaultNanosecondsPerTick;
};

std::string Trim(const std::string &text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParseDouble(const std::string &text, double *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    double result = strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE) return false;
    *value = result;
    return true;
}

// Decimal or 0x-prefixed hexadecimal, within 0..max.
bool ParseUnsigned(const std::string &text, uint32_t max, uint32_t *value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long result = strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE || result > max) return false;
    *value = static_cast<uint32_t>(result);
    return true;
}

bool ParseSignalKind(const std::string &text, SimSignalKind *kind) {
    static const struct {
        const char *name;
        SimSignalKind kind;
    } kNames[] = {{"constant", SIM_SIGNAL_CONSTANT},
                  {"sine", SIM_SIGNAL_SINE},
                  {"square", SIM_SIGNAL_SQUARE},
                  {"ramp", SIM_SIGNAL_RAMP},
                  {"noise", SIM_SIGNAL_NOISE}};
    std::string name = Lower(text);
    for (const auto &entry : kNames) {
        if (name == entry.name) {
            *kind = entry.kind;
            return true;
        }
    }
    return false;
}

// Applies one key; false when the value does not fit the key. Unknown keys
// are accepted and ignored, so that newer files load in older simulators.
bool ApplyKey(DeviceConfig &config, const std::string &key, const std::string &value) {
    uint32_t number = 0;
    if (key == "description") {
        config.description = value;
    } else if (key == "serial") {
        config.serial = value;
    } else if (key == "type") {
        if (!ParseUnsigned(value, 255, &config.type)) return false;
    } else if (key == "point1_code") {
        if (!ParseUnsigned(value, 65535, &config.point1Code)) return false;
    } else if (key == "point2_code") {
        if (!ParseUnsigned(value, 65535, &config.point2Code)) return false;
    } else if (key == "point1_value") {
        return ParseDouble(value, &config.point1Value);
    } else if (key == "point2_value") {
        return ParseDouble(value, &config.point2Value);
    } else if (key == "signal") {
        return ParseSignalKind(value, &config.signal.kind);
    } else if (key == "amplitude") {
        return ParseDouble(value, &config.signal.amplitude);
    } else if (key == "offset") {
        return ParseDouble(value, &config.signal.offset);
    } else if (key == "period") {
        return ParseDouble(value, &config.signal.period);
    } else if (key == "phase") {
        return ParseDouble(value, &config.signal.phase);
    } else if (key == "seed") {
        return ParseUnsigned(value, UINT32_MAX, &config.signal.seed);
    } else if (key == "samples_per_read") {
        return ParseUnsigned(value, UINT32_MAX, &config.samplesPerRead);
    } else if (key == "realtime") {
        if (!ParseUnsigned(value, 1, &number)) return false;
        config.realtime = number == 1;
    } else if (key == "tick_ns") {
        double tick = 0.0;
        if (!ParseDouble(value, &tick) || !(tick > 0.0)) return false;
        config.nanosecondsPerTick = tick;
    }
    return true;
}

void AttachConfigured(Model &model, const DeviceConfig &config, int ordinal) {
    uint8_t userArea[SIM_USER_AREA_SIZE];
    BuildUserArea(userArea, static_cast<uint8_t>(config.type), config.point1Value,
                  static_cast<uint16_t>(config.point1Code), config.point2Value,
                  static_cast<uint16_t>(config.point2Code));
    std::string serial = config.serial.empty() ? std::to_string(1000 + ordinal) : config.serial;
    int id = AttachDevice(model, config.description.c_str(), serial.c_str(), userArea);
    Instrument &in = FindDevice(model, id)->instrument;
    SetSignal(in, config.signal);
    in.samplesPerRead = config.samplesPerRead;
    in.realtime = config.realtime;
    in.nanosecondsPerTick = config.nanosecondsPerTick;
}

std::string Unquote(const std::string &value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

int LoadConfigFile(Model &model, const char *path) {
    ResetModel(model);
    FILE *file = path ? fopen(path, "rb") : nullptr;
    if (file == nullptr) return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);

    int firstBadLine = 0;
    int lineNumber = 0;
    int ordinal = 0;
    enum { OUTSIDE, IN_DEVICE, IN_OTHER } where = OUTSIDE;
    DeviceConfig current;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        bool understood = true;
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        } else if (line[0] == '[') {
            if (where == IN_DEVICE) AttachConfigured(model, current, ordinal);
            size_t close = line.find(']');
            std::string name = close == std::string::npos ? std::string() : Lower(Trim(line.substr(1, close - 1)));
            if (name == "device") {
                where = IN_DEVICE;
                current = DeviceConfig();
                ++ordinal;
            } else {
                where = IN_OTHER;
                understood = close != std::string::npos && Trim(line.substr(close + 1)).empty();
            }
        } else {
            size_t equals = line.find('=');
            if (equals == std::string::npos || where == OUTSIDE) {
                understood = false;
            } else if (where == IN_DEVICE) {
                std::string key = Lower(Trim(line.substr(0, equals)));
                understood = ApplyKey(current, key, Unquote(Trim(line.substr(equals + 1))));
            }
        }
        if (!understood && firstBadLine == 0) firstBadLine = lineNumber;
    }
    if (where == IN_DEVICE) AttachConfigured(model, current, ordinal);
    return firstBadLine;
}

}  // namespace orvsim
