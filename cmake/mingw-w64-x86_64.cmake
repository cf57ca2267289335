# Cross-build for 64-bit Windows with Debian's mingw-w64. The -posix
# compilers use the winpthreads thread model: the win32 model has no
# std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMIDEX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMIDEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMIDEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMIDEX_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw sysroot only; programs (code
# generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIDEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe each: no libstdc++/libgcc/winpthread DLLs to ship
# beside the program or to put on Wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run through Wine when ctest is used directly.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
