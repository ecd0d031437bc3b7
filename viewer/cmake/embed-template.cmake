# Turns the built page template into a C++ source that holds it as bytes.
# cmake -DINPUT=... -DOUTPUT=... -P embed-template.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the initialiser into lines of 16 bytes.
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the built capture page template; do not edit.\n"
  "#include \"capture_template.h\"\n\n"
  "namespace orv31t_viewer {\n\n"
  "extern const char kCaptureTemplate[] = {\n${bytes}'\\0'};\n"
  "extern const size_t kCaptureTemplateSize = ${size};\n\n"
  "}  // namespace orv31t_viewer\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
