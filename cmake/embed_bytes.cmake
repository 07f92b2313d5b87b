# Writes a header that holds the bytes of INPUT as the array NAME.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUTPUT} "#pragma once\n// Generated from ${INPUT}.\ninline constexpr unsigned char ${NAME}[] = {${bytes}};\n")
