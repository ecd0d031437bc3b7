// UTF-8 inside the program, UTF-16 at the Windows interface.
#pragma once

#include <string>

std::wstring WideFromUtf8(const std::string &text);
std::string Utf8FromWide(const std::wstring &text);
