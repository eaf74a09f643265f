# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# so std::thread and std::mutex work). Used for Quenlow's Windows build and for
# the Qt it links (scripts/build-qt-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENLOW_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUENLOW_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENLOW_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENLOW_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw root and from CMAKE_PREFIX_PATH
# (where the Windows Qt is); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUENLOW_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run the .exe files through Wine.
find_program(QUENLOW_WINE wine PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(QUENLOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENLOW_WINE})
endif()
