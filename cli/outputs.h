// The output formats of `orv31t record` and the one place where their files
// are opened. A format is a body writer that gets an open FILE; adding a
// format is a writer in a file of its own (output_*.cpp) plus one entry in
// outputs.cpp.
//
// The file rule: a regular file (or a name that does not exist yet) is
// written to a temporary file in the same folder, and renamed over the target
// only when every output is complete, flushed and closed. When any output
// fails or the run is interrupted, no file is renamed and the temporary files
// are removed: the files that were there stay as they were. Anything else (a
// device, a FIFO, a pipe, standard output) is written in place, after the
// files, and never removed or replaced; what it has received cannot be taken
// back. A rename that fails all the same keeps its finished file under the
// temporary name and says where.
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
    // Writes the whole capture to `file`; on a failure returns false with
    // the reason, for the user, in *problem.
    bool (*write)(FILE *file, const Capture &capture, std::string *problem);
};

// The formats, in the order of their options. The first one is the CSV,
// which may go to standard output.
const std::vector<OutputFormat> &OutputFormats();

struct PlannedOutput {
    const OutputFormat *format = nullptr;
    std::string given;  // the path as the user gave it; "-" is standard output
    bool standardOutput = false;
    bool regular = true;   // written beside and renamed
    int descriptor = -1;   // written through a copy of this open descriptor (files.h)
    std::string path;      // where it goes (a link's target)
    std::string identity;  // files.h
    // It lands where standard output goes, so the messages go to standard
    // error.
    bool toStandardOutput = false;
};

// Checks every output before the instrument is touched: each path can be
// written, no two name the same file, none names `input` (convert's file;
// empty for none) or the file that standard output goes to, gnuplot runs if
// a format needs it. `given` holds one path per format, empty where not
// requested; `command` ("record") begins the messages. Returns an exit
// status (kExitUsage for a clash or a missing gnuplot, kExitFailure for a
// path that cannot be written), with the message printed.
int PlanOutputs(const char *command, const std::vector<std::string> &given, const std::string &input,
                std::vector<PlannedOutput> *planned);

// Whether any planned output goes where standard output goes.
bool AnyToStandardOutput(const std::vector<PlannedOutput> &planned);

// Writes the capture to every planned output (the files first, then what is
// written in place), then renames the finished files into place and names
// each on `messages`. Returns an exit status: kExitInterrupted when
// interrupted, kExitFailure when an output failed (no file replaced either
// way), or when a rename failed (the finished file kept, its path printed).
// A series passes finishedCapture: a capture already recorded is still put in
// place after Ctrl-C when every output was written all the same (gnuplot,
// killed by Ctrl-C, and an in-place write that Ctrl-C ends still fail).
int WriteOutputs(const std::vector<PlannedOutput> &planned, const Capture &capture, FILE *messages,
                 bool finishedCapture = false);

// The body writers, one to a format.
bool WriteCsv(FILE *file, const Capture &capture, std::string *problem);
bool WritePlot(FILE *image, const Capture &capture, std::string *problem);
bool WriteHtml(FILE *file, const Capture &capture, std::string *problem);
bool WriteSr(FILE *file, const Capture &capture, std::string *problem);  // output_sr.cpp

// A failed write's reason from errno (which may be 0).
std::string WriteFailure(int error);

// Makes sure that everything written to standard output arrived: flushes,
// checks the error flag and closes it. A reader that went away early (a pipe
// into head) is not a failure. Returns the exit status to end with.
int FinishStandardOutput(int exitCode);
