# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TABWENDE_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model's compiler: the tests' std::thread needs it.
find_program(CMAKE_CXX_COMPILER NAMES ${TABWENDE_MINGW_PREFIX}-g++-posix ${TABWENDE_MINGW_PREFIX}-g++)
find_program(CMAKE_C_COMPILER NAMES ${TABWENDE_MINGW_PREFIX}-gcc-posix ${TABWENDE_MINGW_PREFIX}-gcc)
if(NOT CMAKE_CXX_COMPILER OR NOT CMAKE_C_COMPILER)
  message(FATAL_ERROR "the mingw-w64 cross compiler is missing: Debian package g++-mingw-w64-x86-64 "
                      "(tools/install-build-deps --windows installs it)")
endif()
find_program(CMAKE_RC_COMPILER NAMES ${TABWENDE_MINGW_PREFIX}-windres)
find_program(CMAKE_STRIP NAMES ${TABWENDE_MINGW_PREFIX}-strip)
# The presets build with Ninja; without it CMake would only say that it found no
# build program.
if(CMAKE_GENERATOR STREQUAL "Ninja" AND NOT CMAKE_MAKE_PROGRAM)
  find_program(TABWENDE_NINJA NAMES ninja-build ninja)
  if(NOT TABWENDE_NINJA)
    message(FATAL_ERROR "Ninja is missing: Debian package ninja-build "
                        "(tools/install-build-deps --windows installs it)")
  endif()
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TABWENDE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program runs on a bare Windows: the C++ runtime and winpthreads go in the .exe.
# The linker's time stamp in the header would make every build another file.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Tests of the Windows build run under wine.
find_program(TABWENDE_WINE NAMES wine wine64)
if(TABWENDE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TABWENDE_WINE})
endif()
