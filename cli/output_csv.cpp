// The capture as CSV: "# key: value" header lines, a column header, then one
// row per sample (docs/capture-format.md).
#include <errno.h>
#include <stdio.h>

#include <charconv>
#include <string>

#include "outputs.h"
#include "platform.h"

namespace {

void AppendInteger(std::string &line, long long value) {
    char text[24];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    line.append(text, result.ptr);
}

void AppendDouble(std::string &line, double value) {
    char text[32];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    line.append(text, result.ptr);
}

bool WriteText(FILE *file, const std::string &text) { return fwrite(text.data(), 1, text.size(), file) == text.size(); }

}  // namespace

bool WriteCsv(FILE *file, const Capture &capture) {
    const CaptureInfo &info = capture.info;
    std::string text = "# ORV31T capture\n";
    for (const auto &field : CaptureFields(info)) text += "# " + field.first + ": " + field.second + "\n";
    text += "index";
    if (info.triggered) text += ",from_trigger";
    if (info.samplePeriodKnown) text += ",time";
    text += ",value\n";
    for (size_t index = 0; index < capture.values.size(); ++index) {
        AppendInteger(text, static_cast<long long>(index));
        if (info.triggered) {
            text += ',';
            AppendInteger(text, static_cast<long long>(index) - static_cast<long long>(info.triggerIndex));
        }
        if (info.samplePeriodKnown) {
            text += ',';
            AppendDouble(text, static_cast<double>(index) * info.samplePeriod);
        }
        text += ',';
        AppendDouble(text, capture.values[index]);
        text += '\n';
        if (text.size() >= 60000) {
            if (Interrupted()) {
                errno = EINTR;
                return false;
            }
            if (!WriteText(file, text)) return false;
            text.clear();
        }
    }
    return WriteText(file, text);
}
