# cmake -DIN=<descriptor set> -DOUT=<source> -P EmbedSchemas.cmake
# Writes the bytes of a serialised FileDescriptorSet as the array SchemaPool.cpp reads.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUT}
  "// Generated from the Raziv schema files: their FileDescriptorSet, imports first.\n"
  "#include <cstddef>\n\n"
  "namespace Raziv {\n"
  "extern const unsigned char RAZIV_SCHEMA_SET[] = {\n  ${bytes}\n};\n"
  "extern const std::size_t RAZIV_SCHEMA_SET_SIZE = ${size};\n"
  "}  // namespace Raziv\n")
