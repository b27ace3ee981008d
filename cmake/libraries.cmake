# The libraries behind PNG: ISA-L's igzip deflates and inflates the image
# data where it is found, zlib is the portable form of that and sits under
# libspng (and the test fixtures), and libspng reads the kinds of PNG the
# streaming reader leaves to it. libspng and zlib each come from
# the system (pkg-config, CMake's FindZLIB), or, when its TILECAST_*_SOURCE_DIR
# names an unpacked source tree (tools/fetch-sources.sh fills build-sources/
# with Debian's), is compiled here as a static library from that tree: for a
# system that has no build of it (Windows) or to build it with this build's
# flags (the sanitizers). Whatever the origin, the program links the targets
# tilecast::spng, ZLIB::ZLIB and GIF::GIF (giflib, TILECAST_GIF_SOURCE_DIR),
# and tilecast::isal when TILECAST_HAVE_ISAL is set.
# Manifests are JSON, read and written with nlohmann-json (nlohmann-json3-dev):
# nlohmann_json::nlohmann_json.
set(TILECAST_SPNG_SOURCE_DIR "" CACHE PATH "libspng source tree to build instead of the system library")
set(TILECAST_DEFLATE_SOURCE_DIR "" CACHE PATH "No longer used: nothing needs libdeflate")
set(TILECAST_ZLIB_SOURCE_DIR "" CACHE PATH "zlib source tree to build instead of the system library")
set(TILECAST_GIF_SOURCE_DIR "" CACHE PATH "giflib source tree to build instead of the system library")

if(TILECAST_SPNG_SOURCE_DIR OR TILECAST_ZLIB_SOURCE_DIR OR TILECAST_GIF_SOURCE_DIR)
  enable_language(C)  # at the top level: CMake cannot enable a language inside a function
endif()

# Stops the configuration when `dir` lacks `file`: a wrong folder is named at
# once instead of failing later in the compiler.
function(tilecast_require_source variable file)
  if(NOT EXISTS "${${variable}}/${file}")
    message(FATAL_ERROR "${variable}=${${variable}} has no ${file}: point it at an unpacked source tree "
                        "(tools/fetch-sources.sh fetches one into build-sources/)")
  endif()
endfunction()

# Someone else's C sources, built with this build's flags (sanitizers included)
# but not held to this project's warnings.
function(tilecast_source_library target)
  add_library(${target} STATIC ${ARGN})
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# A Windows program finds static archives only: an import library
# (libz.dll.a) would make it need a DLL that Windows does not have. (Set here:
# CMake's platform files overwrite the list after a toolchain file has run.)
if(MINGW)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()

# zlib
set(TILECAST_ZLIB_FROM_SOURCE OFF)
if(TILECAST_ZLIB_SOURCE_DIR)
  tilecast_require_source(TILECAST_ZLIB_SOURCE_DIR zlib.h)
  set(zlib_files adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees
                 trees uncompr zutil)
  list(TRANSFORM zlib_files PREPEND "${TILECAST_ZLIB_SOURCE_DIR}/")
  list(TRANSFORM zlib_files APPEND ".c")
  tilecast_source_library(tilecast_zlib ${zlib_files})
  target_include_directories(tilecast_zlib SYSTEM PUBLIC "${TILECAST_ZLIB_SOURCE_DIR}")
  if(NOT WIN32)
    # gzlib's lseek and friends are the POSIX ones; zlib's configure says so the same way.
    target_compile_definitions(tilecast_zlib PRIVATE HAVE_UNISTD_H)
  endif()
  add_library(ZLIB::ZLIB ALIAS tilecast_zlib)
  set(TILECAST_ZLIB_FROM_SOURCE ON)
else()
  find_package(ZLIB REQUIRED)
endif()

# libspng
set(TILECAST_SPNG_FROM_SOURCE OFF)
if(TILECAST_SPNG_SOURCE_DIR)
  tilecast_require_source(TILECAST_SPNG_SOURCE_DIR spng/spng.c)
  tilecast_source_library(tilecast_spng "${TILECAST_SPNG_SOURCE_DIR}/spng/spng.c")
  target_include_directories(tilecast_spng SYSTEM PUBLIC "${TILECAST_SPNG_SOURCE_DIR}/spng")
  # SPNG_STATIC: the header's Windows form otherwise declares DLL imports.
  target_compile_definitions(tilecast_spng PUBLIC SPNG_STATIC)
  # The filters' SIMD paths stay off, as in Debian's own build of the
  # library: the source build decodes exactly what the system library does.
  target_compile_definitions(tilecast_spng PRIVATE SPNG_DISABLE_OPT=1)
  target_link_libraries(tilecast_spng PUBLIC ZLIB::ZLIB)
  if(NOT WIN32)
    find_library(TILECAST_MATH_LIBRARY m)
    if(TILECAST_MATH_LIBRARY)
      target_link_libraries(tilecast_spng PUBLIC ${TILECAST_MATH_LIBRARY})
    endif()
  endif()
  add_library(tilecast::spng ALIAS tilecast_spng)
  set(TILECAST_SPNG_FROM_SOURCE ON)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  add_library(tilecast::spng ALIAS PkgConfig::SPNG)
endif()

# giflib writes the animated GIF previews; it has no pkg-config file.
set(TILECAST_GIF_FROM_SOURCE OFF)
if(TILECAST_GIF_SOURCE_DIR)
  tilecast_require_source(TILECAST_GIF_SOURCE_DIR gif_lib.h)
  set(gif_files dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize)
  list(TRANSFORM gif_files PREPEND "${TILECAST_GIF_SOURCE_DIR}/")
  list(TRANSFORM gif_files APPEND ".c")
  tilecast_source_library(tilecast_gif ${gif_files})
  target_include_directories(tilecast_gif SYSTEM PUBLIC "${TILECAST_GIF_SOURCE_DIR}")
  add_library(GIF::GIF ALIAS tilecast_gif)
  set(TILECAST_GIF_FROM_SOURCE ON)
else()
  find_package(GIF 5 REQUIRED)
endif()

# libdeflate was once the PNG compressor; a source folder still named for it is left unused.
if(TILECAST_DEFLATE_SOURCE_DIR)
  message(STATUS "TILECAST_DEFLATE_SOURCE_DIR is ignored: nothing needs libdeflate any more")
endif()

# ISA-L: from the system only (its fast paths are assembly, built by its own
# build). Without it, or with TILECAST_ISAL=OFF, zlib does its work.
option(TILECAST_ISAL "Deflate and inflate PNG image data with ISA-L when it is found" ON)
set(TILECAST_HAVE_ISAL OFF)
if(TILECAST_ISAL)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(ISAL QUIET IMPORTED_TARGET libisal)
  endif()
  if(ISAL_FOUND)
    add_library(tilecast::isal ALIAS PkgConfig::ISAL)
    set(TILECAST_HAVE_ISAL ON)
  else()
    message(STATUS "ISA-L not found: PNG image data goes through zlib (install libisal-dev for speed)")
  endif()
endif()

# nlohmann-json is headers alone, the same for every target: a cross build
# takes the build machine's, through a folder that holds nothing else, so
# that the rest of its /usr/include stays out of the cross compiler's sight.
if(CMAKE_CROSSCOMPILING)
  find_path(TILECAST_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(json_only "${CMAKE_BINARY_DIR}/json-headers")
  file(MAKE_DIRECTORY "${json_only}")
  file(CREATE_LINK "${TILECAST_JSON_HEADERS}/nlohmann" "${json_only}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${json_only}")
else()
  find_package(nlohmann_json 3.9 REQUIRED)
endif()
