// `orv31t record --repeat N` and `--serial A --serial B`: capture after
// capture, one file per capture and format from a name pattern, and one
// index of the series. record_series.cpp.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "acquisition.h"

struct SeriesOptions {
    std::vector<int32_t> serials;  // empty: the only instrument attached
    RecordSettings settings;
    std::optional<std::string> unit;
    long repeat = 1;  // 0: until Ctrl-C
    // One name pattern per output format (outputs.h); empty where not requested.
    std::vector<std::string> patterns;
    std::string index;  // empty: SeriesIndexName
};

// A pattern's file name for one capture: {n} is the sequence number (from
// 1), {n:W} the same with at least W digits (zeros in front), {serial} the
// instrument's serial number ("unknown" when its query failed), {{ and }}
// are braces. Returns false with the reason in *problem for any other field
// or a lone brace.
bool ExpandPattern(const std::string &pattern, long sequence, const std::string &serial, std::string *name,
                   std::string *problem);

// Where the index goes without --index: series.csv in the folder of the
// first pattern (when that folder holds no field), else in the current one.
std::string SeriesIndexName(const std::vector<std::string> &patterns);

// Runs the series: checks the patterns and the index before any instrument
// is touched, then records from each instrument in a thread of its own.
// Returns an exit status.
int RunSeries(const SeriesOptions &options);
