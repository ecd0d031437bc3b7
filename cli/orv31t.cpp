// orv31t: command-line client of the ORV-31T library.
//
//   orv31t list                      attached instruments
//   orv31t record [options]          record, read back, write CSV (and a plot)
//   orv31t status [--serial N]       status flags and pointers of an instrument
//
// Exit status: 0 success, 1 an instrument call or a file failed, 2 the
// command line was wrong (nothing was sent to any instrument).
#include "ORV31T.h"

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime spells these calls with a leading underscore; the rest of the file uses
// only the ORV_ names.
#define ORV_ISATTY _isatty
#define ORV_FILENO _fileno
#define ORV_POPEN _popen
#define ORV_PCLOSE _pclose
#else
#include <signal.h>
#include <unistd.h>
#define ORV_ISATTY isatty
#define ORV_FILENO fileno
#define ORV_POPEN popen
#define ORV_PCLOSE pclose
#endif

namespace {

// These match the exit statuses that the main help text describes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Bound for --count; a type-1 instrument holds less, and that limit is left to the library's start
// call, after which Acquire prints the per-type range.
constexpr long kMaxCount = 2097152;  // sample memory of the largest device type
constexpr long kMaxInterval = 2097152;
constexpr long kMaxSetting = 65536;

// ---------------------------------------------------------------------------
// Result codes and messages

const char *ResultName(ORV31T_RESULT result) {
    // Any value not listed falls to "unknown result"; CallFailed prints the number alongside, so
    // an unlisted code can still be identified.
    switch (result) {
        case ORV31T_OK: return "ORV31T_OK";
        case ORV31T_INVALID_HANDLE: return "ORV31T_INVALID_HANDLE";
        case ORV31T_DEVICE_NOT_FOUND: return "ORV31T_DEVICE_NOT_FOUND";
        case ORV31T_DEVICE_NOT_OPENED: return "ORV31T_DEVICE_NOT_OPENED";
        case ORV31T_IO_ERROR: return "ORV31T_IO_ERROR";
        case ORV31T_TRANSFER_INCOMPLETE: return "ORV31T_TRANSFER_INCOMPLETE";
        case ORV31T_INVALID_PARAMETER: return "ORV31T_INVALID_PARAMETER";
        case ORV31T_NO_MEMORY: return "ORV31T_NO_MEMORY";
        default: return "unknown result";
    }
}

// Reports a failed library call; returns the exit status for it.
int CallFailed(const char *call, ORV31T_RESULT result) {
    // Prints, for example, "orv31t: ORV31T_Open failed: ORV31T_DEVICE_NOT_FOUND (n)", with n being
    // the numeric result.
    fprintf(stderr, "orv31t: %s failed: %s (%d)\n", call, ResultName(result), static_cast<int>(result));
    return kExitFailure;
}

int UsageError(const char *command, const std::string &message) {
    // The hint names the same subcommand, so it points the user at that command's own help.
    fprintf(stderr, "orv31t %s: %s\nTry 'orv31t %s --help'.\n", command, message.c_str(), command);
    return kExitUsage;
}

// ---------------------------------------------------------------------------
// Number parsing: the whole text must be the number.

bool ParseLong(const char *text, long low, long high, long *value) {
    // Null and empty text are refused first, because strtol on "" returns 0 without an error.
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    long parsed = strtol(text, &end, 10);
    // end == text catches text with no digits, such as "-" or "abc"; *end != '\0' catches trailing
    // text such as "10k".
    if (errno != 0 || end == text || *end != '\0') return false;
    // *value is written only on success, so a refused value leaves the caller's default untouched.
    if (parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseDouble(const char *text, double low, double high, double *value) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    double parsed = strtod(text, &end);
    // strtod accepts "inf" and "nan"; isfinite refuses both.
    if (errno != 0 || end == text || *end != '\0' || !isfinite(parsed)) return false;
    if (parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

// ---------------------------------------------------------------------------
// Options

struct Options {
    // Set when -h or --help is seen; parsing stops there and the caller prints the subcommand's
    // help.
    bool help = false;
    bool haveSerial = false;
    int32_t serial = 0;
    bool triggered = false;
    uint8_t triggerKind = 0;
    double triggerLevel = 0.0;
    uint32_t triggerSetting = 1;
    int32_t count = 1000;
    int32_t interval = 100;
    uint8_t clockMode = 0;
    double timeout = 10.0;
    // Empty out means standard output; empty plot means no plot is made.
    std::string out;
    std::string plot;
    // levelGiven and settingGiven record that the options appeared at all, since a given value can
    // equal the default; the check after the loop needs that.
    bool levelGiven = false;
    bool settingGiven = false;
};

// Which options a subcommand accepts.
enum OptionSet { OPTIONS_LIST, OPTIONS_STATUS, OPTIONS_RECORD };

// Parses argv[first..argc-1]; on error prints it and returns false with
// *exitCode set.
bool ParseOptions(const char *command, OptionSet set, int argc, char **argv, int first, Options *options,
                  int *exitCode) {
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // Help returns at once, so later arguments go unchecked: "record --help --bogus" shows the
        // help. An error before it still wins, as in "record --count x --help".
        if (arg == "-h" || arg == "--help") {
            options->help = true;
            return true;
        }
        std::string name = arg;
        const char *value = nullptr;
        size_t equals = arg.find('=');
        // Only a "--" argument is split at '=': "--count=500" gives the name "--count", and value
        // points into argv just after '=', which stays valid for the whole run.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = argv[i] + equals + 1;
        }
        // The option set decides which names are known, so list accepts no option at all. Every
        // accepted option takes a value; apart from help there are no flags.
        bool takesValue = (set != OPTIONS_LIST && name == "--serial") ||
                          (set == OPTIONS_RECORD && (name == "--trigger" || name == "--level" || name == "--setting" ||
                                                     name == "--count" || name == "--interval" || name == "--clock" ||
                                                     name == "--timeout" || name == "--out" || name == "--plot"));
        if (!takesValue) {
            *exitCode = UsageError(command, "unknown argument '" + arg + "'");
            return false;
        }
        // With no '=' the value is the next argument, and ++i below skips it. "--count=" gives an
        // empty value, not a null one, so ParseLong refuses it.
        if (value == nullptr) {
            if (i + 1 >= argc) {
                *exitCode = UsageError(command, name + " needs a value");
                return false;
            }
            value = argv[++i];
        }
        long number = 0;
        double real = 0.0;
        std::string problem;
        if (name == "--serial") {
            if (ParseLong(value, INT32_MIN, INT32_MAX, &number)) {
                options->haveSerial = true;
                options->serial = static_cast<int32_t>(number);
            } else {
                problem = "--serial must be a whole number";
            }
        } else if (name == "--trigger") {
            if (ParseLong(value, 0, 5, &number)) {
                options->triggered = true;
                options->triggerKind = static_cast<uint8_t>(number);
            } else {
                problem = "--trigger must be a trigger kind from 0 to 5";
            }
        } else if (name == "--level") {
            // Infinite bounds leave only the finiteness check, so any finite level, negative or
            // not, is accepted.
            if (ParseDouble(value, -HUGE_VAL, HUGE_VAL, &real)) {
                options->triggerLevel = real;
                options->levelGiven = true;
            } else {
                problem = "--level must be a finite number";
            }
        } else if (name == "--setting") {
            if (ParseLong(value, 1, kMaxSetting, &number)) {
                options->triggerSetting = static_cast<uint32_t>(number);
                options->settingGiven = true;
            } else {
                problem = "--setting must be a whole number from 1 to 65536";
            }
        } else if (name == "--count") {
            if (ParseLong(value, 1, kMaxCount, &number))
                options->count = static_cast<int32_t>(number);
            else
                problem = "--count must be a whole number from 1 to 2097152";
        } else if (name == "--interval") {
            if (ParseLong(value, 1, kMaxInterval, &number))
                options->interval = static_cast<int32_t>(number);
            else
                problem = "--interval must be a whole number from 1 to 2097152";
        } else if (name == "--clock") {
            if (ParseLong(value, 0, 2, &number))
                options->clockMode = static_cast<uint8_t>(number);
            else
                problem = "--clock must be 0, 1 or 2";
        } else if (name == "--timeout") {
            // ParseDouble lets 0 through its inclusive lower bound, and real > 0.0 then refuses
            // it: 0 is refused, 0.02 is accepted.
            if (ParseDouble(value, 0.0, 86400.0, &real) && real > 0.0)
                options->timeout = real;
            else
                problem = "--timeout must be a number of seconds above 0 and at most 86400";
        } else if (name == "--out") {
            // "--out=" yields an empty value, which is refused here and not later at fopen.
            if (*value != '\0')
                options->out = value;
            else
                problem = "--out needs a file name";
        } else if (name == "--plot") {
            if (*value != '\0')
                options->plot = value;
            else
                problem = "--plot needs a file name";
        }
        if (!problem.empty()) {
            *exitCode = UsageError(command, problem + ", got '" + value + "'");
            return false;
        }
    }
    // The check runs after all arguments are read, so order does not matter: "--level 2 --trigger
    // 0" is accepted.
    if (options->triggered == false && (options->levelGiven || options->settingGiven)) {
        *exitCode = UsageError(command, "--level and --setting need --trigger");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Help texts

void PrintMainHelp(FILE *to) {
    // The caller passes stdout when help was asked for and stderr when the command line was wrong.
    fputs(
        "Usage: orv31t COMMAND [OPTIONS]\n"
        "\n"
        "Drives ORV-31T data-acquisition instruments through the ORV31T library.\n"
        "\n"
        "Commands:\n"
        "  list      list the attached instruments (position, serial number, type)\n"
        "  record    record a capture and write it as CSV, optionally plotted\n"
        "  status    show the status flags, write count and trigger index\n"
        "\n"
        "'orv31t COMMAND --help' describes each command.\n"
        "Exit status: 0 success, 1 a library call or a file failed, 2 wrong arguments.\n",
        to);
}

void PrintListHelp() {
    fputs(
        "Usage: orv31t list\n"
        "\n"
        "Lists the attached instruments: position in the list, serial number and\n"
        "device type (the type is read by opening each instrument briefly).\n",
        stdout);
}

void PrintStatusHelp() {
    fputs(
        "Usage: orv31t status [--serial N]\n"
        "\n"
        "Opens the first instrument (or the one with serial number N) and shows its\n"
        "four status flags, the number of samples written and the trigger index.\n",
        stdout);
}

void PrintRecordHelp() {
    fputs(
        "Usage: orv31t record [OPTIONS]\n"
        "\n"
        "Opens an instrument, starts a recording, waits for it to finish, reads it\n"
        "back and writes it as CSV (header, then recording index and calibrated value).\n"
        "\n"
        "Options:\n"
        "  --serial N       instrument with serial number N (default: the first one)\n"
        "  --count N        samples to record, 1..2097152 (default 1000; a type-1\n"
        "                   instrument holds at most 524288); with a trigger, the\n"
        "                   samples from the trigger on\n"
        "  --interval N     sampling interval, 1..2097152 (default 100; the instrument\n"
        "                   accepts 10 or more for type 0, 40 or more for type 1)\n"
        "  --clock M        clock mode 0..2 (default 0); 1 and 2 sample at the\n"
        "                   instrument's fastest interval and ignore --interval\n"
        "  --trigger KIND   arm a trigger of kind 0..5 instead of free-running\n"
        "                   (simulator: 0 rising, 1 falling, 2 above, 3 below the\n"
        "                   level, 4 immediate, 5 external)\n"
        "  --level VALUE    trigger level in calibrated units (default 0)\n"
        "  --setting N      trigger setting, 1..65536 (default 1)\n"
        "  --timeout SEC    give up (and stop the instrument) after SEC seconds\n"
        "                   (default 10)\n"
        "  --out FILE       write the CSV to FILE instead of standard output\n"
        "  --plot FILE.png  render the capture with gnuplot, trigger marked\n"
        "\n"
        "The trigger index and a summary (samples, minimum, maximum, mean) go to\n"
        "standard error, or to standard output when the CSV goes to a file.\n",
        stdout);
}

// ---------------------------------------------------------------------------
// Opening

// Opens the instrument chosen by the options; returns an exit status.
int OpenInstrument(const Options &options, ORV31T_HANDLE *handle) {
    ORV31T_RESULT result;
    // With --serial, the instrument with that serial number is opened; without it, ORV31T_Open is
    // used. Each path reports the call that failed.
    if (options.haveSerial) {
        result = ORV31T_OpenBySerialNumber(options.serial, handle);
        if (result != ORV31T_OK) return CallFailed("ORV31T_OpenBySerialNumber", result);
    } else {
        result = ORV31T_Open(handle);
        if (result != ORV31T_OK) return CallFailed("ORV31T_Open", result);
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// list

int RunList() {
    int32_t count = 0;
    ORV31T_RESULT result = ORV31T_GetNumberOfDevices(&count);
    if (result != ORV31T_OK) return CallFailed("ORV31T_GetNumberOfDevices", result);
    // No instrument attached is not an error: a message is printed and the exit status is 0.
    if (count == 0) {
        printf("No ORV-31T instrument attached.\n");
        return kExitOk;
    }
    // The header widths match the %-9 and %-11 fields of every row below.
    printf("%-9s %-11s %s\n", "position", "serial", "type");
    // A failure for one instrument prints that row with the failing call and moves on, so list
    // still exits 0 when some rows fail.
    for (int32_t index = 0; index < count; ++index) {
        int32_t serial = 0;
        result = ORV31T_GetSerialNumber(index, &serial);
        if (result != ORV31T_OK) {
            printf("%-9d %-11s (ORV31T_GetSerialNumber: %s)\n", static_cast<int>(index), "-", ResultName(result));
            continue;
        }
        ORV31T_HANDLE handle = 0;
        result = ORV31T_OpenBySerialNumber(serial, &handle);
        if (result != ORV31T_OK) {
            printf("%-9d %-11d (ORV31T_OpenBySerialNumber: %s)\n", static_cast<int>(index), static_cast<int>(serial),
                   ResultName(result));
            continue;
        }
        uint8_t type = 0;
        result = ORV31T_GetDeviceType(handle, &type);
        // The handle is closed right after the type is read, before its result is checked, so no
        // path in the loop leaves an instrument open.
        ORV31T_Close(handle);
        if (result != ORV31T_OK) {
            printf("%-9d %-11d (ORV31T_GetDeviceType: %s)\n", static_cast<int>(index), static_cast<int>(serial),
                   ResultName(result));
            continue;
        }
        printf("%-9d %-11d %u\n", static_cast<int>(index), static_cast<int>(serial), static_cast<unsigned>(type));
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// status

int RunStatus(const Options &options) {
    ORV31T_HANDLE handle = 0;
    int exitCode = OpenInstrument(options, &handle);
    if (exitCode != kExitOk) return exitCode;
    uint8_t bit0 = 0, triggerValid = 0, bit6 = 0, bit7 = 0, type = 0;
    uint32_t writeCount = 0, triggerIndex = 0;
    ORV31T_RESULT result = ORV31T_GetDeviceType(handle, &type);
    if (result != ORV31T_OK) {
        exitCode = CallFailed("ORV31T_GetDeviceType", result);
    } else if ((result = ORV31T_GetStatus(handle, &bit0, &triggerValid, &bit6, &bit7)) != ORV31T_OK) {
        exitCode = CallFailed("ORV31T_GetStatus", result);
    } else if ((result = ORV31T_GetMemoryWriteCount(handle, &writeCount)) != ORV31T_OK) {
        exitCode = CallFailed("ORV31T_GetMemoryWriteCount", result);
    } else if ((result = ORV31T_GetTriggerAddr(handle, &triggerIndex)) != ORV31T_OK) {
        exitCode = CallFailed("ORV31T_GetTriggerAddr", result);
    }
    ORV31T_Close(handle);
    if (exitCode != kExitOk) return exitCode;
    printf("device type:   %u\n", static_cast<unsigned>(type));
    // Bit 0 is labelled running because Acquire reads the same first status output as the running
    // flag.
    printf("status bit 0:  %u (running)\n", static_cast<unsigned>(bit0));
    printf("trigger valid: %u\n", static_cast<unsigned>(triggerValid));
    printf("status bit 6:  %u\n", static_cast<unsigned>(bit6));
    printf("status bit 7:  %u\n", static_cast<unsigned>(bit7));
    printf("write count:   %lu\n", static_cast<unsigned long>(writeCount));
    printf("trigger index: %lu\n", static_cast<unsigned long>(triggerIndex));
    return kExitOk;
}

// ---------------------------------------------------------------------------
// record: progress display

struct Progress {
    bool terminal = false;
    // Starting at -1 means the first plain progress line is always printed, since step 0 differs
    // from it.
    int lastStep = -1;  // last tenth printed (plain lines) or last bar width
    bool waitingShown = false;
};

void ShowProgress(Progress &progress, bool waiting, uint64_t done, uint64_t total) {
    // A total of 0 counts as complete. The clamp is needed because done can exceed total when more
    // samples than --count have been written.
    double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    if (fraction > 1.0) fraction = 1.0;
    if (progress.terminal) {
        constexpr int kWidth = 40;
        // For example, a fraction of 0.5 fills 20 of the 40 cells.
        int filled = static_cast<int>(fraction * kWidth);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        // '\r' moves back to the start of the line, so each call redraws the bar in place on the
        // terminal.
        if (waiting)
            fprintf(stderr, "\r[%s] waiting for trigger   ", bar);
        else
            fprintf(stderr, "\r[%s] %3d%% %llu/%llu", bar, static_cast<int>(fraction * 100.0),
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
        fflush(stderr);
        return;
    }
    if (waiting) {
        if (!progress.waitingShown) fprintf(stderr, "recording: waiting for trigger\n");
        progress.waitingShown = true;
        return;
    }
    // Progress is shown in tenths: with a total of 1000 and 250 done, step is 2 and "20%" is
    // printed once; the next line appears only at 300.
    int step = static_cast<int>(fraction * 10.0);
    if (step != progress.lastStep) {
        fprintf(stderr, "recording: %d%% (%llu of %llu samples)\n", step * 10, static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total));
        progress.lastStep = step;
    }
}

void EndProgress(const Progress &progress) {
    // The terminal bar leaves the cursor at the end of its line, so a newline ends it; plain
    // progress lines already end with one.
    if (progress.terminal) fputc('\n', stderr);
}

// ---------------------------------------------------------------------------
// record: output

std::string GnuplotQuote(const std::string &text) {
    // gnuplot single-quoted strings double an embedded quote: it's.png becomes 'it''s.png'.
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// Renders the capture into a PNG file with gnuplot; returns an exit status.
int PlotCapture(const std::string &path, const std::vector<double> &values, bool triggered, uint32_t triggerIndex) {
    // gnuplot shares the standard streams, so buffered output is flushed first to appear before
    // anything gnuplot prints.
    fflush(stdout);
    // A fixed command line; the data and the output path go through the pipe, quoted.
    FILE *pipe = ORV_POPEN("gnuplot", "w");  // NOLINT(cert-env33-c)
    if (pipe == nullptr) {
        fprintf(stderr, "orv31t: cannot start gnuplot: %s\n", strerror(errno));
        return kExitFailure;
    }
    // Removing any old file means the check after pclose cannot be passed by a stale plot left by
    // an earlier run.
    remove(path.c_str());
    fprintf(pipe,
            "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) { set terminal pngcairo size 1200,500 } "
            "else { set terminal png size 1200,500 }\n");
    fprintf(pipe, "set output %s\n", GnuplotQuote(path).c_str());
    fprintf(pipe, "set title 'ORV-31T capture, %zu samples'\n", values.size());
    fprintf(pipe, "set xlabel 'recording index'\nset ylabel 'value'\nset grid\nset key top right\n");
    // The x range runs from 0 to n-1; a single sample would give 0:0, so 1 is used as the upper
    // end instead.
    fprintf(pipe, "set xrange [0:%zu]\n", values.size() > 1 ? values.size() - 1 : 1);
    if (triggered) {
        // The dashed line sits at triggerIndex on the x axis, which counts samples from memory
        // address 0, the same index the CSV uses.
        fprintf(pipe, "set arrow from %lu, graph 0 to %lu, graph 1 nohead lc rgb 'red' dt 2 lw 2\n",
                static_cast<unsigned long>(triggerIndex), static_cast<unsigned long>(triggerIndex));
        fprintf(pipe, "set label 'trigger (%lu)' at %lu, graph 0.95 offset 1,0 tc rgb 'red'\n",
                static_cast<unsigned long>(triggerIndex), static_cast<unsigned long>(triggerIndex));
    }
    // '-' makes gnuplot read the data that follows from the same pipe, up to the "e" line.
    fprintf(pipe, "plot '-' using 1:2 with lines lc rgb '#1f5fa8' title 'signal'\n");
    for (size_t i = 0; i < values.size(); ++i) fprintf(pipe, "%zu %.10g\n", i, values[i]);
    fprintf(pipe, "e\n");
    // pclose waits for gnuplot to exit, so the file is complete before it is checked.
    int status = ORV_PCLOSE(pipe);
    FILE *check = fopen(path.c_str(), "rb");
    bool written = false;
    if (check != nullptr) {
        // The plot counts as written only if the file exists and holds at least one byte.
        written = fgetc(check) != EOF;
        fclose(check);
    }
    if (status != 0 || !written) {
        fprintf(stderr, "orv31t: gnuplot could not write %s (is gnuplot installed?)\n", path.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

bool WriteCsv(FILE *file, const std::vector<double> &values) {
    fprintf(file, "index,value\n");
    for (size_t i = 0; i < values.size(); ++i) fprintf(file, "%zu,%.10g\n", i, values[i]);
    // The flush pushes out buffered rows and ferror catches any earlier write that failed, such as
    // one on a full disk, so the caller can report it.
    return fflush(file) == 0 && !ferror(file);
}

void PrintSummary(FILE *to, const std::vector<double> &values, bool triggered, uint32_t triggerIndex) {
    if (triggered)
        fprintf(to, "trigger index: %lu\n", static_cast<unsigned long>(triggerIndex));
    else
        fprintf(to, "trigger index: none (free-running)\n");
    // values[0] needs a non-empty capture; Acquire fails on a write count of 0, and RunRecord
    // calls this only after success.
    double minimum = values[0], maximum = values[0], sum = 0.0;
    for (double value : values) {
        if (value < minimum) minimum = value;
        if (value > maximum) maximum = value;
        sum += value;
    }
    fprintf(to, "samples: %zu  minimum: %.6g  maximum: %.6g  mean: %.6g\n", values.size(), minimum, maximum,
            sum / static_cast<double>(values.size()));
}

// ---------------------------------------------------------------------------
// record

// Starts, waits for and reads back one recording on an open instrument.
int Acquire(ORV31T_HANDLE handle, const Options &options, std::vector<double> *values, uint32_t *triggerIndex) {
    uint8_t type = 0;
    ORV31T_RESULT result = ORV31T_GetDeviceType(handle, &type);
    if (result != ORV31T_OK) return CallFailed("ORV31T_GetDeviceType", result);
    // Type 1 holds 0x80000 samples, 524288 as the help text says; every other type is taken to
    // hold 0x200000.
    const uint32_t memorySize = type == 1 ? 0x80000u : 0x200000u;

    if (options.triggered) {
        result = ORV31T_TriggerStart(handle, options.clockMode, options.interval, options.count, options.triggerKind,
                                     options.triggerLevel, options.triggerSetting);
        // The failure is reported but not returned yet, so that the per-type hint below can be
        // added first.
        if (result != ORV31T_OK) CallFailed("ORV31T_TriggerStart", result);
    } else {
        result = ORV31T_Start(handle, options.clockMode, options.interval, options.count);
        if (result != ORV31T_OK) CallFailed("ORV31T_Start", result);
    }
    // For a type-1 instrument this prints "--interval 40..2097152 and --count 1..524288"; for any
    // other type, 10 and 2097152.
    if (result == ORV31T_INVALID_PARAMETER)
        fprintf(stderr, "orv31t: a type-%u instrument takes --interval %u..2097152 and --count 1..%lu\n",
                static_cast<unsigned>(type), type == 1 ? 40u : 10u, static_cast<unsigned long>(memorySize));
    if (result != ORV31T_OK) return kExitFailure;

    Progress progress;
    // Progress is drawn as a bar only when standard error is a terminal; redirected, it gets plain
    // lines.
    progress.terminal = ORV_ISATTY(ORV_FILENO(stderr)) != 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout);
    uint32_t writeCount = 0;
    for (;;) {
        uint8_t running = 0, triggerValid = 0;
        // The last two status outputs are not needed here and are passed as null.
        result = ORV31T_GetStatus(handle, &running, &triggerValid, nullptr, nullptr);
        if (result != ORV31T_OK) {
            EndProgress(progress);
            return CallFailed("ORV31T_GetStatus", result);
        }
        result = ORV31T_GetMemoryWriteCount(handle, &writeCount);
        if (result != ORV31T_OK) {
            EndProgress(progress);
            return CallFailed("ORV31T_GetMemoryWriteCount", result);
        }
        // Progress: samples since the trigger, out of --count.
        uint64_t done = writeCount;
        if (options.triggered && triggerValid) {
            uint32_t index = 0;
            result = ORV31T_GetTriggerAddr(handle, &index);
            if (result != ORV31T_OK) {
                EndProgress(progress);
                return CallFailed("ORV31T_GetTriggerAddr", result);
            }
            // After the trigger, progress counts the samples written since it: a write count of
            // 1300 with a trigger index of 500 gives 800. The guard gives 0 rather than letting
            // the unsigned subtraction wrap when the count is below the index.
            done = writeCount >= index ? writeCount - index : 0;
        }
        // A triggered recording ends only when the instrument stops running; a free-running one
        // also ends once --count samples are written, even if it is still running.
        bool finished = !running || (!options.triggered && writeCount >= static_cast<uint32_t>(options.count));
        // Finished shows the full count, so the last line reads 100%. "Waiting for trigger" is
        // shown only while triggered, before the trigger and not yet finished.
        ShowProgress(progress, options.triggered && !triggerValid && !finished, finished ? options.count : done,
                     static_cast<uint64_t>(options.count));
        if (finished) break;
        // The deadline is checked after the finished test, so a recording that ends on the last
        // poll still succeeds.
        if (std::chrono::steady_clock::now() >= deadline) {
            EndProgress(progress);
            // Stop's result is not checked, since this path fails either way.
            ORV31T_Stop(handle);
            fprintf(stderr, "orv31t: the recording did not finish within %g s (%s; %lu samples written); stopped\n",
                    options.timeout, options.triggered && !triggerValid ? "trigger not reached" : "still running",
                    static_cast<unsigned long>(writeCount));
            return kExitFailure;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EndProgress(progress);

    if (options.triggered) {
        // The trigger index is read again after the recording ends, so its final value is the one
        // used.
        result = ORV31T_GetTriggerAddr(handle, triggerIndex);
        if (result != ORV31T_OK) return CallFailed("ORV31T_GetTriggerAddr", result);
    }
    result = ORV31T_GetMemoryWriteCount(handle, &writeCount);
    if (result != ORV31T_OK) return CallFailed("ORV31T_GetMemoryWriteCount", result);
    if (writeCount == 0) {
        fprintf(stderr, "orv31t: the instrument recorded no samples\n");
        return kExitFailure;
    }
    // Clamped so the read never goes past the sample memory: a type-1 write count of 600000 is
    // read as 524288.
    if (writeCount > memorySize) writeCount = memorySize;
    values->assign(writeCount, 0.0);
    // The read starts at address 0, so a triggered capture also contains the samples recorded
    // before the trigger.
    result = ORV31T_ReadMemory(handle, values->data(), 0, static_cast<int32_t>(writeCount));
    if (result != ORV31T_OK) return CallFailed("ORV31T_ReadMemory", result);
    return kExitOk;
}

int RunRecord(const Options &options) {
    // The output file is opened first, so that a wrong path is found before
    // the instrument is touched.
    FILE *out = stdout;
    if (!options.out.empty()) {
        out = fopen(options.out.c_str(), "w");
        if (out == nullptr) {
            fprintf(stderr, "orv31t: cannot write %s: %s\n", options.out.c_str(), strerror(errno));
            return kExitFailure;
        }
    }
    ORV31T_HANDLE handle = 0;
    std::vector<double> values;
    uint32_t triggerIndex = 0;
    int exitCode = OpenInstrument(options, &handle);
    if (exitCode == kExitOk) {
        exitCode = Acquire(handle, options, &values, &triggerIndex);
        // The handle is closed whenever the open succeeded. A Close failure is reported only if
        // Acquire succeeded, so the first error is the one shown.
        ORV31T_RESULT result = ORV31T_Close(handle);
        if (exitCode == kExitOk && result != ORV31T_OK) exitCode = CallFailed("ORV31T_Close", result);
    }
    // The CSV is written only after a successful acquisition; on failure values is empty and
    // nothing is written.
    if (exitCode == kExitOk && !WriteCsv(out, values)) {
        fprintf(stderr, "orv31t: cannot write %s: %s\n", options.out.empty() ? "standard output" : options.out.c_str(),
                strerror(errno));
        exitCode = kExitFailure;
    }
    if (out != stdout) {
        if (fclose(out) != 0 && exitCode == kExitOk) {
            fprintf(stderr, "orv31t: cannot write %s: %s\n", options.out.c_str(), strerror(errno));
            exitCode = kExitFailure;
        }
        // Any failure removes the file that fopen created, so a failed run leaves no empty or
        // partial CSV behind.
        if (exitCode != kExitOk) remove(options.out.c_str());
    }
    if (exitCode != kExitOk) return exitCode;
    // The summary goes to whichever stream does not carry the CSV.
    PrintSummary(out == stdout ? stderr : stdout, values, options.triggered, triggerIndex);
    if (!options.plot.empty()) {
        // The plot is made after the CSV is complete; a plot failure changes the exit status to 1
        // but leaves the CSV in place.
        exitCode = PlotCapture(options.plot, values, options.triggered, triggerIndex);
        if (exitCode == kExitOk) printf("plot: %s\n", options.plot.c_str());
    }
    return exitCode;
}

}  // namespace

int main(int argc, char **argv) {
#ifndef _WIN32
    // With SIGPIPE ignored, writing to a gnuplot that has exited fails with an error instead, and
    // the pclose status and file check report it.
    signal(SIGPIPE, SIG_IGN);  // a gnuplot that quits early must not end us
#endif
    // With no command, the main help goes to standard error along with the usage status.
    if (argc < 2) {
        PrintMainHelp(stderr);
        return kExitUsage;
    }
    std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        PrintMainHelp(stdout);
        return kExitOk;
    }
    Options options;
    int exitCode = kExitOk;
    // Each subcommand parses from argv[2] with its own option set, and a parse error returns the
    // status that ParseOptions set.
    if (command == "list") {
        if (!ParseOptions("list", OPTIONS_LIST, argc, argv, 2, &options, &exitCode)) return exitCode;
        if (options.help) {
            PrintListHelp();
            return kExitOk;
        }
        return RunList();
    }
    if (command == "status") {
        if (!ParseOptions("status", OPTIONS_STATUS, argc, argv, 2, &options, &exitCode)) return exitCode;
        if (options.help) {
            PrintStatusHelp();
            return kExitOk;
        }
        return RunStatus(options);
    }
    if (command == "record") {
        if (!ParseOptions("record", OPTIONS_RECORD, argc, argv, 2, &options, &exitCode)) return exitCode;
        if (options.help) {
            PrintRecordHelp();
            return kExitOk;
        }
        return RunRecord(options);
    }
    // An unknown word is named and followed by the main help on standard error.
    fprintf(stderr, "orv31t: unknown command '%s'\n\n", command.c_str());
    PrintMainHelp(stderr);
    return kExitUsage;
}
