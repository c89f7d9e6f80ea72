# Turns the review page's template into a C++ source file, so that the tool
# carries the very page the Python package ships:
#   cmake -DINPUT=assembled/report.html -DOUTPUT=report_template.cpp -P embed_template.cmake
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
# About 16 bytes a line keeps the generated file readable for a compiler.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from tools/talvik/report/report.{html,css,js}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace talvik::cli {\n"
  "extern const char kReportTemplateText[];\n"
  "extern const size_t kReportTemplateSize;\n"
  "const char kReportTemplateText[] = {\n${bytes}\n0};\n"
  "const size_t kReportTemplateSize = ${size};\n"
  "}  // namespace talvik::cli\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
