# Cross-compiling for 32-bit Windows with Debian's mingw-w64. The -posix variant is the one whose
# libstdc++ has std::mutex and friends, which GoogleTest needs; it is used for every Windows target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine, in the project's own prefix (see scripts/wine-env).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec)

# Every Windows program runs on a bare Windows with no DLL beside it: libstdc++, libgcc,
# winpthread and zlib are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# FindZLIB would otherwise pick mingw's import library libz.dll.a and make zlib1.dll a dependency.
set(ZLIB_USE_STATIC_LIBS ON)
