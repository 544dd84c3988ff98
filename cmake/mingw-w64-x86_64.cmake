# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TABWENDE_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model's compiler: the tests' std::thread needs it.
find_program(CMAKE_CXX_COMPILER NAMES ${TABWENDE_MINGW_PREFIX}-g++-posix ${TABWENDE_MINGW_PREFIX}-g++)
find_program(CMAKE_C_COMPILER NAMES ${TABWENDE_MINGW_PREFIX}-gcc-posix ${TABWENDE_MINGW_PREFIX}-gcc)
if(NOT CMAKE_CXX_COMPILER OR NOT CMAKE_C_COMPILER)
  message(FATAL_ERROR "the mingw-w64 cross compiler is missing: tools/check-windows installs it "
                      "(Debian package g++-mingw-w64-x86-64)")
endif()
find_program(CMAKE_RC_COMPILER NAMES ${TABWENDE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TABWENDE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program runs on a bare Windows: the C++ runtime and winpthreads go in the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests of the Windows build run under wine.
find_program(TABWENDE_WINE NAMES wine wine64)
if(TABWENDE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TABWENDE_WINE})
endif()
