#include "outputs.h"

#include <errno.h>
#include <string.h>

#include "results.h"

int WriteFile(const std::string &path, bool (*write)(FILE *file, const Capture &capture), const Capture &capture) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "orv31t: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return kExitFailure;
    }
    bool written = write(file, capture);
    int error = errno;
    if (fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        fprintf(stderr, "orv31t: cannot write %s: %s\n", path.c_str(), strerror(error));
        remove(path.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

const std::vector<OutputFormat> &OutputFormats() {
    static const std::vector<OutputFormat> formats = {
        {"--out", "FILE",
         "write the capture as CSV to FILE ('-': standard output, the default);\n"
         "a header of '# key: value' lines says what it holds (docs/capture-format.md)",
         true, WriteCsv},
        {"--plot", "FILE.png", "draw the capture with gnuplot into a PNG image, trigger marked", false, WritePlot},
        {"--html", "FILE.html",
         "write the capture as one self-contained HTML page to open in a browser:\n"
         "zoomable chart, trigger marked, statistics and the header fields (docs/viewer.md)",
         false, WriteHtml},
    };
    return formats;
}
