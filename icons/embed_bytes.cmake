# cmake -DIN=file -DOUT=file.cpp -DNAMESPACE=ns -DFUNCTION=name -P embed_bytes.cmake
# Writes a C++ file whose function answers the bytes of IN, so the program carries the file itself.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR n "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(code "// Generated from ${IN} at build time. Do not edit.\n#include <cstdint>\n#include <span>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr std::uint8_t bytes[${n}] = {${bytes}};\n} // namespace\n\nstd::span<const std::uint8_t> ${FUNCTION}() { return {bytes, ${n}}; }\n} // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${code}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
