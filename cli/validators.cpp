#include "validators.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include <string>

#include "capture.h"
#include "outputs.h"

CLI::Validator WholeNumber(long low, long high) {
    std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            long value = strtol(text.c_str(), &end, 10);
            if (text.empty() || errno != 0 || *end != '\0' || value < low || value > high)
                return "must be a whole number from " + range + ", got '" + text + "'";
            return std::string();
        },
        "INT " + range);
}

CLI::Validator FiniteNumber(bool positive, double high) {
    return CLI::Validator(
        [positive, high](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            double value = strtod(text.c_str(), &end);
            bool good = !text.empty() && errno == 0 && *end == '\0' && isfinite(value);
            if (good && positive) good = value > 0.0 && value <= high;
            if (good) return std::string();
            if (positive) return "must be a number above 0 and at most " + FormatDouble(high) + ", got '" + text + "'";
            return "must be a finite number, got '" + text + "'";
        },
        positive ? "NUMBER > 0" : "NUMBER");
}

CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](std::string &text) -> std::string { return text.empty() ? "needs a file name" : std::string(); }, "");
}

CLI::Validator UnitText() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            const std::string problem = UnitProblem(text);
            return problem.empty() ? problem : "'" + text + "' " + problem;
        },
        "TEXT");
}

void AddOutputOptions(CLI::App *command, std::vector<std::string> *paths) {
    const std::vector<OutputFormat> &formats = OutputFormats();
    paths->assign(formats.size(), std::string());
    for (size_t i = 0; i < formats.size(); ++i) {
        const OutputFormat &format = formats[i];
        CLI::Option *option = command->add_option(format.option, (*paths)[i], format.help)
                                  ->check(NotEmpty())
                                  ->type_name(format.valueName);
        if (!format.standardOutputAllowed)
            option->check(CLI::Validator(
                [](std::string &text) -> std::string {
                    return text == "-" ? "cannot go to standard output" : std::string();
                },
                ""));
    }
}
