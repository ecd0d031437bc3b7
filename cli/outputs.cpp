#include "outputs.h"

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
