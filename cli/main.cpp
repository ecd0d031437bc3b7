// orv31t: command-line client of the ORV-31T library.
//
//   orv31t list [--json]            attached instruments
//   orv31t record [options]         record, read back, write CSV (and more)
//   orv31t status [--serial N]      status flags and pointers of an instrument
//   orv31t --simulator FILE.ini COMMAND ...   the same on the simulated instrument
//
// Exit status: 0 success, 1 an instrument call or a file failed, 2 the
// command line was wrong (no recording was started), 130 interrupted.
#include "commands.h"
#include "options.h"
#include "platform.h"
#include "results.h"
#include "simulator.h"

int main(int argc, char **argv) {
    PrepareStandardOutput();
    Options options;
    int exitCode = ParseCommandLine(argc, argv, &options);
    if (exitCode >= 0) return exitCode;
    if (!options.simulatorConfig.empty() && (exitCode = UseSimulator(options.simulatorConfig)) >= 0) return exitCode;
    switch (options.command) {
        case Command::List: return RunList(options);
        case Command::Status: return RunStatus(options);
        case Command::Record: return RunRecord(options);
        case Command::None: break;
    }
    return kExitUsage;
}
