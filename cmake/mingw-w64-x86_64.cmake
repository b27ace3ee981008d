# Cross-builds tilecast.exe for 64-bit Windows with Debian's mingw-w64
# compiler, the posix-threads variant (g++-mingw-w64-x86-64-posix: its C++
# runtime has std::thread and the rest of <thread> and <mutex>):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Every program is linked statically, so that it needs nothing but the DLLs
# that come with Windows. The tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TILECAST_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TILECAST_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TILECAST_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TILECAST_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross tree only (zlib: libz-mingw-w64-dev),
# never from the build machine's own /usr/lib or /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${TILECAST_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the cross tree's .pc files alone: the build machine's
# (libisal, libspng) describe Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TILECAST_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test discovery and ctest start the Windows programs through wine, in a
# wine prefix of the build's own (made on first use) and without wine's
# debugging lines on the console.
find_program(TILECAST_WINE NAMES wine wine64)
if(TILECAST_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all ${TILECAST_WINE})
endif()
