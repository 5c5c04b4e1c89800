# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, which C++ std::thread needs). Used by scripts/windows-build:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VELMORA_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELMORA_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELMORA_MINGW_TRIPLET}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${VELMORA_MINGW_TRIPLET}-gcc-ar-posix ${VELMORA_MINGW_TRIPLET}-ar)
find_program(CMAKE_RANLIB NAMES ${VELMORA_MINGW_TRIPLET}-gcc-ranlib-posix
             ${VELMORA_MINGW_TRIPLET}-ranlib)

# Libraries and headers come from the mingw-w64 tree only, never from the
# build machine's own /usr; programs (pkg-config, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that run without DLLs beside them: the C and C++ runtimes and the
# thread library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
