// Reads one double per line as 16 hex digits of its bit pattern and writes
// it back as std::to_chars writes it: the reference for the .NET writers.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <charconv>

int main() {
    char line[64];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        uint64_t bits = 0;
        if (std::from_chars(line, line + strlen(line), bits, 16).ec != std::errc()) return 1;
        double value = 0.0;
        memcpy(&value, &bits, sizeof value);
        char text[64];
        std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
        *result.ptr = '\0';
        if (puts(text) == EOF) return 1;
    }
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
