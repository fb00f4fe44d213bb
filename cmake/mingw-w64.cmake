# Cross build of the deliverables as Windows x64 DLLs with the distribution's MinGW-w64 g++
# (the posix thread model, whose libstdc++ has std::thread and std::mutex; they are linked
# statically with winpthread, see pq_deliverable). Used by the `windows` preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(PQ_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PQ_MINGW_TRIPLE}-windres)
# The binutils of the triple (the compiler's name ends in -posix, which CMake's guess of the
# prefix does not expect).
set(CMAKE_AR ${PQ_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PQ_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${PQ_MINGW_TRIPLE}-objcopy CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${PQ_MINGW_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP ${PQ_MINGW_TRIPLE}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${PQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
