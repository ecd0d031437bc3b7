# Builds the one-file page template: the page with the chart library, its
# licence and our script and style put in place of their markers. Our script
# files (VIEWER_JS, separated by "|", in order) become one strict-mode
# function, so that nothing of them is global but what they set on window;
# the style files (VIEWER_CSS, the same way) are joined in order.
# cmake -DPAGE=... -DUPLOT_DIR=... -DVIEWER_JS=a.js|b.js -DVIEWER_CSS=a.css|b.css -DOUTPUT=... -P inline-page.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var PAGE UPLOT_DIR VIEWER_JS VIEWER_CSS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "inline-page.cmake: ${var} not given")
  endif()
endforeach()


file(READ "${PAGE}" page)
file(READ "${UPLOT_DIR}/dist/uPlot.iife.min.js" uplot_js)
file(READ "${UPLOT_DIR}/dist/uPlot.min.css" uplot_css)
file(READ "${UPLOT_DIR}/LICENSE" uplot_license)
file(READ "${UPLOT_DIR}/package.json" uplot_package)
string(REPLACE "|" ";" viewer_js_files "${VIEWER_JS}")
set(viewer_js "(function () {\n\"use strict\";\n")
foreach(js IN LISTS viewer_js_files)
  file(READ "${js}" text)
  get_filename_component(name "${js}" NAME)
  string(APPEND viewer_js "\n// ---- ${name} ----\n${text}")
endforeach()
string(APPEND viewer_js "})();\n")
string(REPLACE "|" ";" viewer_css_files "${VIEWER_CSS}")
set(viewer_css "")
foreach(css IN LISTS viewer_css_files)
  file(READ "${css}" text)
  string(APPEND viewer_css "${text}")
endforeach()
string(JSON uplot_version GET "${uplot_package}" version)

string(REPLACE "*/" "* /" uplot_license "${uplot_license}")
set(uplot_js "/* uPlot ${uplot_version}, included under its licence:\n${uplot_license}*/\n${uplot_js}")

# Puts `text` in place of the one `marker` in the page; `closing` is the tag
# that must not occur inside the inserted text.
function(put marker text closing)
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "${closing}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "inline-page.cmake: text for ${marker} contains ${closing}")
  endif()
  string(FIND "${page}" "${marker}" first)
  string(FIND "${page}" "${marker}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "inline-page.cmake: ${marker} must occur exactly once in ${PAGE}")
  endif()
  string(REPLACE "${marker}" "${text}" replaced "${page}")
  set(page "${replaced}" PARENT_SCOPE)
endfunction()

put("/*@UPLOT_CSS@*/" "${uplot_css}" "</style")
put("/*@VIEWER_CSS@*/" "${viewer_css}" "</style")
put("/*@UPLOT_JS@*/" "${uplot_js}" "</script")
put("/*@VIEWER_JS@*/" "${viewer_js}" "</script")

# The writers fill this one marker with the capture.
string(FIND "${page}" "<!--@CAPTURE@-->" first)
string(FIND "${page}" "<!--@CAPTURE@-->" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "inline-page.cmake: the capture marker must occur exactly once")
endif()
file(WRITE "${OUTPUT}" "${page}")
