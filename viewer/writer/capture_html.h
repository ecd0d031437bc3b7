// Writes a capture as one self-contained HTML page (chart, statistics and
// metadata table) that needs no network and no other file.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

namespace orv31t_viewer {

// Metadata as (key, value) text pairs, in the order of the CSV header.
// The page reads "trigger_index", "trigger_level", "sample_period" and
// "unit" from them.
using CaptureMetadata = std::vector<std::pair<std::string, std::string>>;

// Most distinct values (by bit pattern) that the compact form holds: its
// sample codes are 16-bit indexes into the table of distinct values.
constexpr size_t kMaxTableValues = 65536;
// Samples per base64 chunk of codes in the compact form.
constexpr size_t kCodesPerChunk = 32768;
// Values per script element in the fallback form (number literals).
constexpr size_t kValuesPerChunk = 8192;

// Writes the page to `file`. Values keep their exact doubles: as a table of
// the distinct values plus base64 16-bit indexes into it when there are at
// most kMaxTableValues distinct values, else as one literal per value.
// Returns false when a write failed.
bool WriteCaptureHtml(FILE *file, const CaptureMetadata &metadata, const double *values, size_t count);

// The text of one value as the page embeds it: the shortest text that reads
// back to the same double (std::to_chars), NaN and infinities as JavaScript
// names them.
std::string ValueLiteral(double value);

}  // namespace orv31t_viewer
