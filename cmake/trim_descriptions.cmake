# Cuts the descriptions copied out of an object file's section back to the section's own
# bytes. A COFF object stores a section padded with NULs to its alignment, and objcopy copies
# the padding with it; the documents end with their own NUL, so the bytes end one past the
# last byte that is not NUL.
#   cmake -DFILE=<descriptions> -DTRUNCATE=<truncate program> -P trim_descriptions.cmake
file(READ ${FILE} hex HEX)
string(REGEX REPLACE "(00)+$" "" text "${hex}")
string(LENGTH "${text}" digits)
math(EXPR size "${digits} / 2 + 1")
execute_process(COMMAND ${TRUNCATE} -s ${size} ${FILE} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot cut ${FILE} to ${size} bytes")
endif()
