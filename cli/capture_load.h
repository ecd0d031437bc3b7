// Reading a capture file back: any file that orv31t, the Python package or
// ORV31T.Net writes (docs/capture-format.md), with the 14-line header of
// earlier writers too. Every header field and every value is read exactly;
// anything malformed is refused with the number of the line at fault.
#pragma once

#include <stdio.h>

#include <string>

#include "capture.h"

// Reads a whole capture from `file`. On failure returns false and sets
// *error to "line N: what is wrong" (or "cannot be read: " and the reason).
bool LoadCapture(FILE *file, Capture *capture, std::string *error);

// The same from text held in memory.
bool LoadCaptureText(const std::string &text, Capture *capture, std::string *error);
