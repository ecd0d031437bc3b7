// The capture as one self-contained HTML page: chart, trigger, statistics
// and the header fields (docs/viewer.md).
#include <stdio.h>

#include "capture_html.h"
#include "outputs.h"

bool WriteHtml(FILE *file, const Capture &capture) {
    return orv31t_viewer::WriteCaptureHtml(file, CaptureFields(capture.info), capture.values.data(),
                                           capture.values.size());
}
