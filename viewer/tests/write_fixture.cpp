// Writes a capture page for the browser tests with the C++ writer:
//   write_fixture FILE COUNT TRIGGER_INDEX|none SAMPLE_PERIOD|none
// Values as in fixture.mjs.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <vector>

#include "capture_html.h"

namespace {

double FixtureValue(uint64_t k) {
    switch (k) {
        case 3: return std::numeric_limits<double>::quiet_NaN();
        case 4: return HUGE_VAL;
        case 5: return -HUGE_VAL;
        case 6: return -0.0;
        case 7: return 5e-324;
        case 8: return 0.1 + 0.2;
        default: return static_cast<double>((k * 40503) % 65536) * (20.0 / 65535.0) - 10.0;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: write_fixture FILE COUNT TRIGGER_INDEX|none SAMPLE_PERIOD|none\n");
        return 2;
    }
    const size_t count = strtoul(argv[2], nullptr, 10);
    std::vector<double> values(count);
    for (size_t k = 0; k < count; ++k) values[k] = FixtureValue(k);
    const bool triggered = strcmp(argv[3], "none") != 0;
    orv31t_viewer::CaptureMetadata metadata = {
        {"serial", "4242"},
        {"device_type", "0"},
        {"clock_mode", "0"},
        {"interval", "100"},
        {"count", argv[2]},
        {"trigger_kind", triggered ? "0" : "none"},
        {"trigger_level", triggered ? "2.5" : "none"},
        {"trigger_setting", triggered ? "1000" : "none"},
        {"trigger_index", argv[3]},
        {"sample_period", argv[4]},
        {"recorded_utc", "2026-12-17T02:30:00Z"},
        {"library_version", "1.0.0"},
        {"writer", "write_fixture </script> \"quoted\" & <b>"},
    };
    FILE *file = fopen(argv[1], "wb");
    if (file == nullptr) {
        perror(argv[1]);
        return 1;
    }
    bool ok = orv31t_viewer::WriteCaptureHtml(file, metadata, values.data(), values.size());
    ok = fclose(file) == 0 && ok;
    if (!ok) fprintf(stderr, "write_fixture: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
