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
// The page reads "trigger_index" and "sample_period" from them.
using CaptureMetadata = std::vector<std::pair<std::string, std::string>>;

// Writes the page to `file`. Values keep their exact doubles (shortest
// round-trip text; NaN and infinities as the page's own literals).
// Returns false when a write failed.
bool WriteCaptureHtml(FILE *file, const CaptureMetadata &metadata, const double *values, size_t count);

// The text of one value as the page embeds it.
std::string ValueLiteral(double value);

}  // namespace orv31t_viewer
