// The command line, defined with CLI11: the app and its global options; each
// command adds itself (commands.h).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "results.h"
#include "simulator.h"
#include "validators.h"

const char *ToolVersion() { return ORV31T_VERSION; }

namespace {

const char *const kMainFooter =
    "'orv31t COMMAND --help' describes each command.\n"
    "Exit status: 0 success, 1 a library call or a file failed, 2 wrong arguments\n"
    "(no recording was started), 130 interrupted (the recording was stopped).";

std::string CommandName(const CLI::App *app) {
    std::string name = "orv31t";
    for (const CLI::App *sub : app->get_subcommands()) name += " " + sub->get_name();
    return name;
}

// An option given twice would leave the user guessing which one counts
// (unless it takes several values: record --serial A --serial B).
bool RefuseRepeated(const CLI::App *app) {
    for (const CLI::Option *option : app->get_options()) {
        if (option->count() <= 1 || option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll) continue;
        const std::string command = CommandName(app->get_parent() != nullptr ? app->get_parent() : app);
        fprintf(stderr, "%s: %s was given %zu times; give it once\nTry '%s --help'.\n", command.c_str(),
                option->get_name().c_str(), option->count(), command.c_str());
        return true;
    }
    return false;
}

bool IsSimulatorOption(const std::string &argument) {
    return argument == "--simulator" || argument.rfind("--simulator=", 0) == 0;
}

// Where the command's name stands: after the global options.
size_t CommandPosition(const std::vector<std::string> &arguments) {
    size_t at = 1;
    while (at < arguments.size() && IsSimulatorOption(arguments[at])) at += arguments[at] == "--simulator" ? 2 : 1;
    return at;
}

// The simulator reads its configuration at the library's first call, and
// one that it cannot read leaves no instrument: that would look like an
// empty bench. Reading one byte tells a folder from a file.
bool SimulatorConfigReadable(const std::string &path) {
    FILE *file = OpenForReading(path);
    int error = errno;
    bool readable = file != nullptr;
    if (readable) {
        char byte = 0;
        errno = 0;
        if (fread(&byte, 1, 1, file) == 0 && ferror(file)) readable = false, error = errno;
        fclose(file);
    }
    if (!readable)
        fprintf(stderr, "orv31t: --simulator: cannot read %s: %s\n", path.c_str(),
                error != 0 ? strerror(error) : "a read failed");
    return readable;
}

}  // namespace

int RunCommandLine(const std::vector<std::string> &arguments) {
    CLI::App app("Drives ORV-31T data-acquisition instruments through the ORV31T library.", "orv31t");
    app.set_version_flag("--version", std::string("orv31t ") + ToolVersion());
    app.require_subcommand(1);
    // A repeated option is refused after parsing with a message of our own.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.footer(kMainFooter);
    app.get_formatter()->column_width(26);
    app.failure_message([](const CLI::App *failed, const CLI::Error &error) {
        const std::string command = CommandName(failed);
        return command + ": " + error.what() + "\nTry '" + command + " --help'.\n";
    });
    // Global options, given before the command.
    std::optional<std::string> simulatorConfig;
    app.add_option("--simulator", simulatorConfig, kSimulatorOptionHelp)->check(NotEmpty())->type_name("FILE.ini");

    const std::vector<Command> commands = {SetupList(app), SetupStatus(app), SetupRecord(app), SetupConvert(app)};

    // CLI11 would only say that a command is required.
    const size_t commandAt = CommandPosition(arguments);
    const std::string first = arguments.size() > commandAt ? arguments[commandAt] : "";
    if (!first.empty() && first[0] != '-') {
        bool known = false;
        for (const CLI::App *command : app.get_subcommands({})) known = known || command->get_name() == first;
        if (!known) {
            fprintf(stderr, "orv31t: unknown command '%s'\nTry 'orv31t --help'.\n", first.c_str());
            return kExitUsage;
        }
        // CLI11 would name it as an argument the command does not expect.
        for (size_t i = commandAt + 1; i < arguments.size() && arguments[i] != "--"; ++i) {
            if (!IsSimulatorOption(arguments[i])) continue;
            fprintf(stderr,
                    "orv31t: --simulator goes before the command: orv31t --simulator FILE.ini %s ...\n"
                    "Try 'orv31t --help'.\n",
                    first.c_str());
            return kExitUsage;
        }
    }
    std::vector<const char *> argv;
    argv.reserve(arguments.size());
    for (const std::string &argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }
    if (RefuseRepeated(&app)) return kExitUsage;
    if (simulatorConfig) {
        if (!SimulatorConfigReadable(*simulatorConfig)) return kExitUsage;
        const int exitCode = UseSimulator(*simulatorConfig);
        if (exitCode >= 0) return exitCode;
    }
    for (const Command &command : commands) {
        if (!command.app->parsed()) continue;
        if (RefuseRepeated(command.app)) return kExitUsage;
        if (command.usesInstrument) {
            const int exitCode = LoadInstrumentLibrary();
            if (exitCode >= 0) return exitCode;
        }
        return command.run();
    }
    return kExitUsage;
}
