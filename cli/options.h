// The command line, parsed: which command runs and with what settings.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class Command { None, List, Status, Record };

struct Options {
    Command command = Command::None;
    std::string simulatorConfig;  // --simulator FILE.ini; empty: the system's D2XX library
    bool json = false;            // list, status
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
    bool samplePeriodKnown = false;
    double samplePeriod = 0.0;
    // One entry per output format (outputs.h); empty where not requested.
    std::vector<std::string> outputs;
};

// Parses the command line. Returns -1 when a command is to run, otherwise
// the exit status (0 after --help or --version, 2 for a wrong command line,
// the message printed).
int ParseCommandLine(int argc, char **argv, Options *options);

// The tool's version, e.g. "1.0.0".
const char *ToolVersion();
