# Turns a PEM bundle into a C++ source defining bf::kCaBundlePem (NUL-terminated).
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace bf {\n"
  "extern const unsigned char kCaBundlePem[] = {${bytes}0x00};\n"
  "extern const std::size_t kCaBundlePemSize = sizeof(kCaBundlePem) - 1;\n"
  "}\n")
