// Checks of option values that the commands share.
#pragma once

#include <CLI/CLI.hpp>

// Whole numbers only, in decimal, the whole text being the number.
CLI::Validator WholeNumber(long low, long high);

// A finite number; when `positive`, above 0 and at most `high`.
CLI::Validator FiniteNumber(bool positive, double high);

// A file name: not empty.
CLI::Validator NotEmpty();
