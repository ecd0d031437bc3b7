// The output formats of `orv31t record` and the one place where their files
// are opened. A format is a body writer that gets an open FILE; adding a
// format is a writer in a file of its own plus one entry in outputs.cpp.
//
// The file rule: a regular file (or a name that does not exist yet) is
// written to a temporary file in the same folder, and renamed over the target
// only when every output is complete, flushed and closed. On a failure the
// temporary file is removed and the file that was there stays as it was; on
// an interruption nothing is renamed at all. Anything else (a device, a FIFO,
// standard output) is written in place and never removed or replaced.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "capture.h"

struct OutputFormat {
    const char *option;     // "--out"
    const char *valueName;  // "FILE"
    const char *help;
    bool standardOutputAllowed;  // whether "-" may be given
    bool needsGnuplot;
    // Writes the whole capture to `file`; returns false on a failure, with
    // errno set or a message already printed (see WriterProblem).
    bool (*write)(FILE *file, const Capture &capture);
};

// The formats, in the order of their options. The first one is the CSV,
// which may go to standard output.
const std::vector<OutputFormat> &OutputFormats();

struct PlannedOutput {
    const OutputFormat *format = nullptr;
    std::string given;  // the path as the user gave it; "-" is standard output
    bool standardOutput = false;
    bool regular = true;  // written beside and renamed
    std::string path;     // where it goes (a link's target)
};

// Checks every output before the instrument is touched: each path can be
// written, no two name the same file, gnuplot runs if a format needs it.
// `given` holds one path per format, empty where not requested; `command`
// ("record") begins the messages. Returns an exit status (kExitUsage for a
// clash or a missing gnuplot, kExitFailure for a path that cannot be
// written), with the message printed.
int PlanOutputs(const char *command, const std::vector<std::string> &given, std::vector<PlannedOutput> *planned);

// Writes the capture to every planned output, then renames the finished
// files into place and names each on `messages`. Returns an exit status:
// kExitInterrupted when interrupted (no file replaced), kExitFailure when an
// output failed (the others are still written).
int WriteOutputs(const std::vector<PlannedOutput> &planned, const Capture &capture, FILE *messages);

// For a writer that knows better than errno why it failed: the text that
// WriteOutputs prints after "cannot write PATH: ". Cleared before each write.
void SetWriterProblem(const std::string &problem);

// The body writers.
bool WriteCsv(FILE *file, const Capture &capture);
bool WritePlot(FILE *image, const Capture &capture);
bool WriteHtml(FILE *file, const Capture &capture);
// The sigrok session's writer, WriteSessionBody, is in format_sr.h.

// Makes sure that everything written to standard output arrived: flushes,
// checks the error flag and closes it. A reader that went away early (a pipe
// into head) is not a failure. Returns the exit status to end with.
int FinishStandardOutput(int exitCode);
