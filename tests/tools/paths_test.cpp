// Bounds of the tools' path building: 260 bytes of text fit a path buffer,
// 261 do not, and a refused path writes nothing past the buffer.
#include "../../tools/common/paths.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void Check(bool condition, const char *what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// A path buffer followed by guard bytes that must stay untouched.
struct GuardedBuffer {
    char path[tools::kPathBufferSize];
    char guard[16];
};

bool GuardIntact(const GuardedBuffer &buffer) {
    for (char c : buffer.guard) {
        if (c != '#') return false;
    }
    return true;
}

}  // namespace

int main() {
    const struct {
        size_t headLength, middleLength, tailLength;
        bool fits;
    } cases[] = {
        {249, 1, 10, true},   // 260 bytes: the longest path
        {250, 1, 10, false},  // 261 bytes
        {0, 0, 260, true},   {0, 0, 261, false}, {300, 0, 0, false}, {0, 0, 0, true},
    };
    for (const auto &c : cases) {
        const std::string head(c.headLength, 'h'), middle(c.middleLength, 'm'), tail(c.tailLength, 't');
        GuardedBuffer buffer;
        std::memset(&buffer, '#', sizeof(buffer));
        const bool fits = tools::JoinPath(buffer.path, head.c_str(), middle.c_str(), tail.c_str());
        char what[96];
        std::snprintf(what, sizeof(what), "%u+%u+%u bytes", unsigned(c.headLength), unsigned(c.middleLength),
                      unsigned(c.tailLength));
        Check(fits == c.fits, what);
        Check(GuardIntact(buffer), what);
        Check(std::string(buffer.path) == (c.fits ? head + middle + tail : std::string()), what);
    }
    // The two-part form is the same join.
    GuardedBuffer buffer;
    Check(tools::JoinPath(buffer.path, "C:\\kit", "\\setup.ini") && std::strcmp(buffer.path, "C:\\kit\\setup.ini") == 0,
          "two parts");
    std::printf("%s\n", failures == 0 ? "paths: all passed" : "paths: failures");
    return failures == 0 ? 0 : 1;
}
