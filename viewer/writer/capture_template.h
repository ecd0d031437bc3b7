// The capture page template, built from viewer/page and embedded at build time.
#pragma once

#include <stddef.h>

namespace orv31t_viewer {

extern const char kCaptureTemplate[];      // NUL-terminated
extern const size_t kCaptureTemplateSize;  // without the NUL

}  // namespace orv31t_viewer
