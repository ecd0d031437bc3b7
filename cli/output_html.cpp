// The capture as one self-contained HTML page: chart, trigger, statistics
// and the header fields (docs/viewer.md).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "capture_html.h"
#include "outputs.h"
#include "results.h"

int WriteHtml(const Capture &capture, const OutputTarget &target) {
    FILE *file = fopen(target.path.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "orv31t: cannot write %s: %s\n", target.path.c_str(), strerror(errno));
        return kExitFailure;
    }
    bool written = orv31t_viewer::WriteCaptureHtml(file, CaptureFields(capture.info), capture.values.data(),
                                                   capture.values.size());
    int error = errno;
    if (fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        fprintf(stderr, "orv31t: cannot write %s: %s\n", target.path.c_str(), strerror(error));
        remove(target.path.c_str());
        return kExitFailure;
    }
    return kExitOk;
}
