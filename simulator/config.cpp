// The configuration file: a small INI-like text with one [device] section per
// attached device, so that a developer can describe a bench of instruments
// (calibrations, signals, progress) without writing code. The parser never
// gives up on a bad line: it skips it, says why with the file, the line and
// the key, and returns the number of the first one.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "model.h"

namespace orvsim {

namespace {

// Each [device] section starts from these defaults. Only keys that parse change a field, so a bad
// value leaves the default in place.
struct DeviceConfig {
    std::string description = "ORV-31T";
    // An empty serial is replaced in AttachConfigured by 1000 plus the section's ordinal.
    std::string serial;
    uint32_t type = 0;
    uint32_t point1Code = 0;
    // The default calibration maps code 0 to -10.0 and code 65535 to 10.0.
    double point1Value = -10.0;
    uint32_t point2Code = 65535;
    double point2Value = 10.0;
    SimSignal signal = DefaultSignal();
    uint32_t samplesPerRead = kDefaultSamplesPerRead;
    bool realtime = false;
    double nanosecondsPerTick = kDefaultNanosecondsPerTick;
};

// An all-blank line becomes empty. Because '\r' counts as space, CRLF files split on '\n' lose
// their '\r' here.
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

// The whole text must be consumed, so "1.5x" is refused, and so are out-of-range values (ERANGE).
// *value is written only on success.
bool ParseDouble(const std::string &text, double *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    double result = strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE) return false;
    *value = result;
    return true;
}

// Returns -1 for a digit outside the base. 'a' gives 10, which base 10 refuses.
int DigitValue(char c, uint32_t base) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    return digit >= 0 && static_cast<uint32_t>(digit) < base ? digit : -1;
}

// Decimal, or hexadecimal after 0x, within 0..max. A decimal number with a
// leading zero is refused: C reads 0100 as octal 64, its writer may have
// meant 100, and a silently wrong calibration code is worse than a message.
bool ParseUnsigned(const std::string &text, uint32_t max, uint32_t *value) {
    // The prefix needs at least one digit after it, so "0x" alone falls to the leading-zero rule
    // and is refused. "0" alone is accepted.
    uint32_t base = 10;
    size_t digitsAt = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digitsAt = 2;
    } else if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    uint64_t result = 0;
    for (size_t i = digitsAt; i < text.size(); ++i) {
        int digit = DigitValue(text[i], base);
        if (digit < 0) return false;
        result = result * base + static_cast<uint32_t>(digit);
        // Checked after every digit, so the 64-bit accumulator never exceeds max * 16 + 15. With
        // max 255, "256" fails on its last digit.
        if (result > max) return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

// Matching is case-insensitive, so "Sine" and "SINE" both work.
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

// What a key takes, for the message about a value that does not fit it.
std::string ExpectedValue(const std::string &key) {
    // Shared suffix of the messages for integer keys, matching what ParseUnsigned accepts.
    const std::string notation = " (decimal without leading zeros, or 0x hexadecimal)";
    if (key == "type") return "a whole number from 0 to 255" + notation;
    if (key == "point1_code" || key == "point2_code") return "a whole number from 0 to 65535" + notation;
    if (key == "seed" || key == "samples_per_read") return "a whole number from 0 to 4294967295" + notation;
    if (key == "realtime") return "0 or 1";
    if (key == "signal") return "constant, sine, square, ramp or noise";
    if (key == "tick_ns") return "a number above 0";
    // The fallback for the floating-point keys.
    return "a number";
}

// Applies one key; false when the value does not fit the key. Unknown keys
// are accepted and ignored, so that newer files load in older simulators.
bool ApplyKey(DeviceConfig &config, const std::string &key, const std::string &value) {
    // Scratch for realtime, which is parsed as an integer limited to 0..1 before it becomes a
    // bool.
    uint32_t number = 0;
    if (key == "description") {
        config.description = value;
    } else if (key == "serial") {
        config.serial = value;
    } else if (key == "type") {
        // ParseUnsigned writes only on success, so a refused value keeps the default.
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
        // The negated comparison also refuses a "nan" that strtod accepts, since NaN > 0.0 is
        // false.
        if (!ParseDouble(value, &tick) || !(tick > 0.0)) return false;
        config.nanosecondsPerTick = tick;
    }
    return true;
}

// Builds the user area from the calibration, attaches the device, and then copies the
// simulator-only settings onto its instrument. The casts stay within range because ApplyKey limits
// type to 255 and codes to 65535.
void AttachConfigured(Model &model, const DeviceConfig &config, int ordinal) {
    uint8_t userArea[SIM_USER_AREA_SIZE];
    BuildUserArea(userArea, static_cast<uint8_t>(config.type), config.point1Value,
                  static_cast<uint16_t>(config.point1Code), config.point2Value,
                  static_cast<uint16_t>(config.point2Code));
    // The first section has ordinal 1, so its default serial is "1001".
    std::string serial = config.serial.empty() ? std::to_string(1000 + ordinal) : config.serial;
    int id = AttachDevice(model, config.description.c_str(), serial.c_str(), userArea);
    Instrument &in = FindDevice(model, id)->instrument;
    SetSignal(in, config.signal);
    in.samplesPerRead = config.samplesPerRead;
    in.realtime = config.realtime;
    in.nanosecondsPerTick = config.nanosecondsPerTick;
}

std::string Unquote(const std::string &value) {
    // Only a matching pair is stripped. A lone '"' stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

// The model is reset before the file is opened, so a failed open leaves no devices. Returns -1
// when the file cannot be opened, 0 when every line was good, or else the 1-based number of the
// first bad line.
int LoadConfigFile(Model &model, const char *path, std::vector<std::string> *problems) {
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
    // IN_OTHER covers any other section. Its key lines have no branch below and are passed over
    // silently.
    enum { OUTSIDE, IN_DEVICE, IN_OTHER } where = OUTSIDE;
    DeviceConfig current;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(at, end - at));
        // Steps past the '\n'. On the last line without one, this moves beyond the text size and
        // ends the loop.
        at = end + 1;
        ++lineNumber;
        std::string problem;
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        } else if (line[0] == '[') {
            // A section header closes the device being built, so it is attached before current is
            // reset.
            if (where == IN_DEVICE) AttachConfigured(model, current, ordinal);
            size_t close = line.find(']');
            // A header without ']' gets an empty name. It therefore takes the IN_OTHER branch and
            // is reported.
            std::string name = close == std::string::npos ? std::string() : Lower(Trim(line.substr(1, close - 1)));
            if (name == "device") {
                where = IN_DEVICE;
                current = DeviceConfig();
                ++ordinal;
            } else {
                where = IN_OTHER;
                // Trailing text after ']' is checked only for sections other than [device].
                if (close == std::string::npos || !Trim(line.substr(close + 1)).empty())
                    problem = "not a [section] line";
            }
        } else {
            size_t equals = line.find('=');
            std::string key = equals == std::string::npos ? std::string() : Lower(Trim(line.substr(0, equals)));
            if (equals == std::string::npos) {
                problem = "not a key = value line";
            } else if (where == OUTSIDE) {
                problem = key + ": outside any section";
            } else if (where == IN_DEVICE) {
                std::string value = Unquote(Trim(line.substr(equals + 1)));
                // The key keeps its default value, and the line is reported.
                if (!ApplyKey(current, key, value)) {
                    problem.append(key).append(": \"").append(value).append("\" is not ");
                    problem.append(ExpectedValue(key)).append(", the default stays");
                }
            }
        }
        if (problem.empty()) continue;
        // Only the first problem's line is returned. Every problem still goes into the list.
        if (firstBadLine == 0) firstBadLine = lineNumber;
        if (problems) {
            // path is not null here, since the open succeeded.
            std::string report = path;
            report.append(":").append(std::to_string(lineNumber)).append(": ").append(problem);
            problems->push_back(report);
        }
    }
    // The last section has no following header to close it, so it is attached here.
    if (where == IN_DEVICE) AttachConfigured(model, current, ordinal);
    return firstBadLine;
}

}  // namespace orvsim
