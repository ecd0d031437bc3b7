// orv31t: command-line client of the ORV-31T library.
//
//   orv31t list [--json]            attached instruments
//   orv31t record [options]         record, read back, write CSV (and more)
//   orv31t status [--serial N]      status flags and pointers of an instrument
//   orv31t convert IN.csv [outputs] a saved capture as page, plot, session or CSV
//   orv31t --simulator FILE.ini COMMAND ...   the same on the simulated instrument
//
// Exit status: 0 success, 1 an instrument call or a file failed (standard
// output included), 2 the command line was wrong (no recording was started),
// 130 interrupted.
#include "commands.h"
#include "outputs.h"
#include "platform.h"

int main(int argc, char **argv) {
    PrepareStandardOutput();
    const int exitCode = RunCommandLine(CommandLineArguments(argc, argv));
    return FinishStandardOutput(exitCode);
}
