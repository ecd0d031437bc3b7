#include "capture_html.h"

#include <math.h>
#include <string.h>

#include <charconv>

#include "capture_template.h"

namespace orv31t_viewer {
namespace {

constexpr char kCaptureMarker[] = "<!--@CAPTURE@-->";
constexpr size_t kValuesPerLine = 16;
// Values per script element: browsers load many small scripts far faster
// than one large one.
constexpr size_t kValuesPerChunk = 8192;

// A JavaScript string literal that cannot end the script element it sits in.
std::string StringLiteral(const std::string &text) {
    std::string literal = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            literal += escape;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

bool Put(FILE *file, const char *text, size_t length) { return fwrite(text, 1, length, file) == length; }
bool Put(FILE *file, const std::string &text) { return Put(file, text.data(), text.size()); }

}  // namespace

std::string ValueLiteral(double value) {
    if (isnan(value)) return "NaN";
    if (isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

bool WriteCaptureHtml(FILE *file, const CaptureMetadata &metadata, const double *values, size_t count) {
    const char *marker = strstr(kCaptureTemplate, kCaptureMarker);
    if (marker == nullptr) return false;  // the build checks that it is there
    const size_t head = static_cast<size_t>(marker - kCaptureTemplate);
    const size_t tail = head + strlen(kCaptureMarker);

    bool ok = Put(file, kCaptureTemplate, head);
    std::string text = "<script>window.ORV31T_CAPTURE = {\"metadata\": [";
    for (size_t i = 0; i < metadata.size(); ++i) {
        if (i > 0) text += ",";
        text += "\n[" + StringLiteral(metadata[i].first) + ", " + StringLiteral(metadata[i].second) + "]";
    }
    text += "],\n\"valueChunks\": []};</script>\n";
    for (size_t i = 0; ok && i < count; ++i) {
        const size_t inChunk = i % kValuesPerChunk;
        if (inChunk == 0) text += "<script>ORV31T_CAPTURE.valueChunks.push([";
        text += ValueLiteral(values[i]);
        if (inChunk == kValuesPerChunk - 1 || i + 1 == count)
            text += "]);</script>\n";
        else
            text += inChunk % kValuesPerLine == kValuesPerLine - 1 ? ",\n" : ",";
        if (text.size() >= 65536) {
            ok = Put(file, text);
            text.clear();
        }
    }
    ok = ok && Put(file, text);
    ok = ok && Put(file, kCaptureTemplate + tail, kCaptureTemplateSize - tail);
    return ok && fflush(file) == 0 && !ferror(file);
}

}  // namespace orv31t_viewer
