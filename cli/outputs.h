// The output formats of `orv31t record`. Each is one entry of OutputFormats():
// its option, its help text and a function that writes a Capture. Adding a
// format is a writer in a file of its own plus one entry in outputs.cpp.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "capture.h"

struct OutputTarget {
    std::string path;  // as given; "-" is standard output
    bool standardOutput = false;
};

struct OutputFormat {
    const char *option;     // "--out"
    const char *valueName;  // "FILE"
    const char *help;
    bool standardOutputAllowed;  // whether "-" may be given
    // Writes the capture to the target; reports a failure on standard error
    // and returns an exit status (results.h).
    int (*write)(const Capture &capture, const OutputTarget &target);
};

// The formats, in the order of their options. The first one, the CSV, goes
// to standard output when none of its option is given.
const std::vector<OutputFormat> &OutputFormats();

// Writes a file through `write` (which returns false on a write error, with
// errno set): reports a failure on standard error, removes what was begun,
// and returns an exit status.
int WriteFile(const std::string &path, bool (*write)(FILE *file, const Capture &capture), const Capture &capture);

// The writers.
int WriteCsv(const Capture &capture, const OutputTarget &target);
int WritePlot(const Capture &capture, const OutputTarget &target);
int WriteHtml(const Capture &capture, const OutputTarget &target);
