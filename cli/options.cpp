// The command line, defined with CLI11: subcommands, checks, help, --version.
#include "options.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <string>

#include "outputs.h"
#include "results.h"
#include "simulator.h"

// Returns the version text built into the tool; the --version flag below prints it after "orv31t
// ".
const char *ToolVersion() { return ORV31T_VERSION; }

namespace {

// --count is checked only against this bound; a device type with a smaller sample memory can still
// refuse a count that passes here.
constexpr long kMaxCount = ORV31T_MEMORY_SIZE_TYPE0;  // sample memory of the largest device type
constexpr long kMaxInterval = ORV31T_MAX_INTERVAL;
constexpr long kMaxSetting = ORV31T_TRIGGER_SETTING_MAX;

// Whole numbers only, in decimal, the whole text being the number.
CLI::Validator WholeNumber(long low, long high) {
    // The range text is built once and captured by value, so the error message and the type name
    // in the help both read "LOW to HIGH" with the same numbers.
    std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            // Base 10 only: "0x10" stops at 'x' and "10k" stops at 'k', so *end is not '\0' and
            // both are refused. strtol skips leading white space, so " 12" is accepted. errno is
            // cleared first so that an out-of-range text (ERANGE) is caught and not a stale value.
            long value = strtol(text.c_str(), &end, 10);
            // The empty check is needed because strtol on "" returns 0 with *end already '\0', so
            // "" would otherwise pass as 0. An empty returned string tells CLI11 the value is
            // accepted; any other string is the error shown.
            if (text.empty() || errno != 0 || *end != '\0' || value < low || value > high)
                return "must be a whole number from " + range + ", got '" + text + "'";
            return std::string();
        },
        "INT " + range);
}

// A finite number; with a low bound, strictly above it.
CLI::Validator FiniteNumber(bool positive, double high) {
    return CLI::Validator(
        [positive, high](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            // strtod also accepts forms such as "1e3", "inf" and "nan"; isfinite then refuses the
            // last two.
            double value = strtod(text.c_str(), &end);
            bool good = !text.empty() && errno == 0 && *end == '\0' && isfinite(value);
            // With positive set, the value must lie in (0, high]: for --timeout, 0 is refused and
            // 86400 is accepted. Without it, high is not used.
            if (good && positive) good = value > 0.0 && value <= high;
            if (good) return std::string();
            if (positive) return "must be a number above 0 and at most " + FormatDouble(high) + ", got '" + text + "'";
            return "must be a finite number, got '" + text + "'";
        },
        positive ? "NUMBER > 0" : "NUMBER");
}

// Used for values that name a file, so an empty value such as "--simulator=" is refused here and
// not when the file is opened.
CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](std::string &text) -> std::string { return text.empty() ? "needs a file name" : std::string(); }, "");
}

// Joined with kRecordFooter into the record subcommand's help footer.
const char *const kRecordDescription =
    "Opens an instrument, starts a recording, waits until the requested samples are\n"
    "recorded (or --timeout passes, or Ctrl-C), reads the recording back and writes it\n"
    "as CSV: '# key: value' header lines, then index[,from_trigger][,time],value.";

const char *const kRecordFooter =
    "A triggered capture holds the history before the trigger too: the file has\n"
    "trigger_index samples before the trigger sample (all that were recorded, at most\n"
    "the sample memory minus --count), then the --count samples from the trigger on;\n"
    "the from_trigger column counts from the trigger sample (negative before it).\n"
    "\n"
    "What the library does with the settings, and nothing more:\n"
    "  --clock 1 and 2 send the instrument's smallest interval in place of --interval.\n"
    "  --trigger kinds 0 to 3 use --level, kinds 4 and 5 do not (the level is not sent).\n"
    "  --setting is sent to the instrument as it is.\n"
    "  What the kinds, clock modes 1 and 2 and the setting make the instrument do is\n"
    "  the instrument's own. (The simulator's meanings: kinds 0 rising, 1 falling,\n"
    "  2 above, 3 below the level, 4 immediate, 5 external; setting a hold-off.)\n"
    "  --level is converted to a 16-bit sample code with the instrument's calibration;\n"
    "  a level outside the instrument's range wraps round and is not refused: on a\n"
    "  +-10 V instrument, --trigger 0 --level 18 fires at -2.0 V.\n"
    "  --interval is a number in the instrument's own unit; no time is derived from it.\n"
    "\n"
    "The summary (trigger index, samples, minimum, maximum, mean) goes to standard\n"
    "error when the CSV goes to standard output, otherwise to standard output.\n"
    "Ctrl-C stops the instrument and exits with status 130.";

const char *const kMainFooter =
    "'orv31t COMMAND --help' describes each command.\n"
    "Exit status: 0 success, 1 a library call or a file failed, 2 wrong arguments\n"
    "(no recording was started), 130 interrupted (the recording was stopped).";

// Starts from "orv31t" and appends the name of each subcommand that app reports, giving the
// command path used in failure messages.
std::string CommandName(const CLI::App *app) {
    std::string name = "orv31t";
    for (const CLI::App *sub : app->get_subcommands()) name += " " + sub->get_name();
    return name;
}

}  // namespace

int ParseCommandLine(int argc, char **argv, Options *options) {
    CLI::App app("Drives ORV-31T data-acquisition instruments through the ORV31T library.", "orv31t");
    // --version prints this text and ends parsing through a CLI11 exception, which the catch below
    // turns into exit status 0.
    app.set_version_flag("--version", std::string("orv31t ") + ToolVersion());
    // Exactly one subcommand must be given; "orv31t" alone, or "orv31t --simulator FILE" alone, is
    // a usage error.
    app.require_subcommand(1);
    // For example, "--count 5 --count 7" keeps 7.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // a repeated option: the last
    app.footer(kMainFooter);
    // --simulator belongs to the main app, so it has to come before the command word; the command
    // check below relies on that position.
    app.add_option("--simulator", options->simulatorConfig, kSimulatorOptionHelp)
        ->check(NotEmpty())
        ->type_name("FILE.ini");
    app.get_formatter()->column_width(26);
    // The message names the command path, as in "orv31t record: ... Try 'orv31t record --help'.",
    // matching the unknown-command message printed below.
    app.failure_message([](const CLI::App *failed, const CLI::Error &error) {
        const std::string command = CommandName(failed);
        return command + ": " + error.what() + "\nTry '" + command + " --help'.\n";
    });

    CLI::App *list = app.add_subcommand("list", "list the attached instruments (position, serial number, type)");
    // list and status both bind --json to the same field; only one subcommand runs, so the two
    // never compete.
    list->add_flag("--json", options->json, "print a JSON array of {position, serial, device_type}");
    list->footer("The type is read by opening each instrument briefly.");

    CLI::App *status = app.add_subcommand("status", "show the status flags, write count and trigger index");
    CLI::Option *statusSerial =
        status->add_option("--serial", options->serial, "instrument with serial number N (default: the first one)")
            ->check(WholeNumber(INT32_MIN, INT32_MAX))
            ->type_name("N");
    status->add_flag("--json", options->json, "print one JSON object");
    status->footer(
        "The flags are printed under the library's names. Only triggerValid has a\n"
        "meaning that the library defines (the trigger condition was met); statusBit0,\n"
        "statusBit6 and statusBit7 are passed on as the instrument reports them.\n"
        "Each process has its own simulated instrument: under the simulator, status\n"
        "shows a fresh instrument, not the one an earlier record used.");

    CLI::App *record = app.add_subcommand("record", "record a capture and write it as CSV (and more)");
    // Both are converted to uint8_t after parsing; their validators cap them at the library's
    // maxima, so the casts do not truncate.
    int clockMode = 0, triggerKind = 0;  // parsed as numbers, not as characters
    CLI::Option *recordSerial =
        record->add_option("--serial", options->serial, "instrument with serial number N (default: the first one)")
            ->check(WholeNumber(INT32_MIN, INT32_MAX))
            ->type_name("N");
    record
        ->add_option("--count", options->count,
                     "samples to record (default 1000; a type-1 instrument holds at most 524288);\n"
                     "with a trigger, the samples from the trigger on")
        ->check(WholeNumber(ORV31T_MIN_COUNT, kMaxCount))
        ->type_name("N");
    record
        ->add_option("--interval", options->interval,
                     "sampling interval in the instrument's unit (default 100; type 0 takes\n"
                     "10 or more, type 1 40 or more)")
        ->check(WholeNumber(1, kMaxInterval))
        ->type_name("N");
    record->add_option("--clock", clockMode, "clock mode 0, 1 or 2 (default 0)")
        ->check(WholeNumber(0, ORV31T_CLOCK_MODE_MAX))
        ->type_name("M");
    CLI::Option *trigger =
        record->add_option("--trigger", triggerKind, "arm a trigger of kind 0 to 5 instead of free-running")
            ->check(WholeNumber(0, ORV31T_TRIGGER_KIND_MAX))
            ->type_name("KIND");
    record
        ->add_option("--level", options->triggerLevel,
                     "trigger level in calibrated units (default 0); see the note on wrapping")
        ->check(FiniteNumber(false, 0.0))
        ->type_name("VALUE")
        ->needs(trigger);
    record->add_option("--setting", options->triggerSetting, "trigger setting (default 1)")
        ->check(WholeNumber(ORV31T_TRIGGER_SETTING_MIN, kMaxSetting))
        ->type_name("N")
        ->needs(trigger);
    record
        ->add_option("--timeout", options->timeout, "give up (and stop the instrument) after SEC seconds (default 10)")
        ->check(FiniteNumber(true, 86400.0))
        ->type_name("SEC");
    CLI::Option *samplePeriod = record
                                    ->add_option("--sample-period", options->samplePeriod,
                                                 "seconds between two samples, if you know them: adds a time column")
                                    ->check(FiniteNumber(true, 86400.0))
                                    ->type_name("SECONDS");
    const std::vector<OutputFormat> &formats = OutputFormats();
    // The vector is sized before any option is bound to its entries and is not resized afterwards,
    // so the references CLI11 keeps into it stay valid.
    options->outputs.assign(formats.size(), std::string());
    for (size_t i = 0; i < formats.size(); ++i) {
        const OutputFormat &format = formats[i];
        CLI::Option *option = record->add_option(format.option, options->outputs[i], format.help)
                                  ->check(NotEmpty())
                                  ->type_name(format.valueName);
        // Formats that cannot be written to standard output get an extra check that refuses "-".
        if (!format.standardOutputAllowed)
            option->check(CLI::Validator(
                [](std::string &text) -> std::string {
                    return text == "-" ? "cannot go to standard output" : std::string();
                },
                ""));
    }
    record->footer(std::string(kRecordDescription) + "\n\n" + kRecordFooter);

    // CLI11 would only say that a command is required.
    const int commandIndex = argc >= 3 && std::string(argv[1]) == "--simulator" ? 3 : 1;  // after its FILE
    const std::string first = argc > commandIndex ? argv[commandIndex] : "";
    // An empty word (no command) or one starting with '-' is left to CLI11, which reports a
    // missing command through require_subcommand.
    if (!first.empty() && first[0] != '-' && first != "list" && first != "status" && first != "record") {
        fprintf(stderr, "orv31t: unknown command '%s'\nTry 'orv31t --help'.\n", first.c_str());
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // app.exit prints the help, the version or the error, and returns 0 only for help and
        // version; every other outcome becomes the usage status.
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }
    if (list->parsed()) options->command = Command::List;
    if (status->parsed()) {
        options->command = Command::Status;
        // Presence is taken from the option's count and not from the value, because serial number
        // 0 is a valid value and cannot mark absence.
        options->haveSerial = statusSerial->count() > 0;
    }
    if (record->parsed()) {
        options->command = Command::Record;
        options->haveSerial = recordSerial->count() > 0;
        // Trigger kind 0 is valid, so whether --trigger was given is read from its count.
        options->triggered = trigger->count() > 0;
        options->clockMode = static_cast<uint8_t>(clockMode);
        options->triggerKind = static_cast<uint8_t>(triggerKind);
        options->samplePeriodKnown = samplePeriod->count() > 0;
    }
    // -1 tells the caller a command is to run; every other return value is an exit status.
    return -1;
}
