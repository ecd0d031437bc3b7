// Checks of option values, and the options, that the commands share.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

// Whole numbers only, in decimal, the whole text being the number.
CLI::Validator WholeNumber(long low, long high);

// A finite number; when `positive`, above 0 and at most `high`.
CLI::Validator FiniteNumber(bool positive, double high);

// A file name: not empty.
CLI::Validator NotEmpty();

// A unit for the capture header (UnitProblem).
CLI::Validator UnitText();

// One option per output format (outputs.h), each path stored in `paths`
// (one per format, empty where not given).
void AddOutputOptions(CLI::App *command, std::vector<std::string> *paths);
