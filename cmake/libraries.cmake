# The libraries behind PNG: ISA-L's igzip deflates and inflates the image
# data where it is found, zlib is the portable form of that and sits under
# libspng (and the test fixtures), and libspng reads the kinds of PNG the
# streaming reader leaves to it. libspng, zlib, giflib and ISA-L each come
# from the system (pkg-config, CMake's find modules), or, when its
# TILECAST_*_SOURCE_DIR names an unpacked source tree (tools/fetch-sources.sh
# fills build-sources/ with Debian's), is compiled here as a static library
# from that tree: for a system that has no build of it (Windows), no static
# archive of it (the static build: libspng, ISA-L) or to build it with this
# build's flags (the sanitizers). Whatever the origin, the program links the targets
# tilecast::spng, ZLIB::ZLIB and GIF::GIF (giflib, TILECAST_GIF_SOURCE_DIR),
# and tilecast::isal when TILECAST_HAVE_ISAL is set.
# Manifests are JSON, read and written with nlohmann-json (nlohmann-json3-dev):
# nlohmann_json::nlohmann_json.
set(TILECAST_SPNG_SOURCE_DIR "" CACHE PATH "libspng source tree to build instead of the system library")
set(TILECAST_DEFLATE_SOURCE_DIR "" CACHE PATH "No longer used: nothing needs libdeflate")
set(TILECAST_ZLIB_SOURCE_DIR "" CACHE PATH "zlib source tree to build instead of the system library")
set(TILECAST_GIF_SOURCE_DIR "" CACHE PATH "giflib source tree to build instead of the system library")
option(TILECAST_ISAL "Deflate and inflate PNG image data with ISA-L when it is found" ON)
set(TILECAST_ISAL_SOURCE_DIR "" CACHE PATH "ISA-L source tree to build (with nasm) instead of the system library")

if(TILECAST_SPNG_SOURCE_DIR OR TILECAST_ZLIB_SOURCE_DIR OR TILECAST_GIF_SOURCE_DIR OR TILECAST_ISAL_SOURCE_DIR)
  enable_language(C)  # at the top level: CMake cannot enable a language inside a function
endif()
if(TILECAST_ISAL_SOURCE_DIR AND TILECAST_ISAL)
  enable_language(ASM_NASM)  # ISA-L's fast paths are nasm sources
endif()

# The sources that ISA-L's unit `unit` (igzip, crc) lists in its Makefile.am
# for every processor and for x86-64, as its own build takes them.
function(tilecast_isal_unit_sources unit result)
  file(READ "${TILECAST_ISAL_SOURCE_DIR}/${unit}/Makefile.am" text)
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX MATCHALL "(^|\n)lsrc(_x86_64)?[ \t]*\\+=[^\n]*" lists "${text}")
  set(files "")
  foreach(list IN LISTS lists)
    string(REGEX REPLACE "^\n?lsrc(_x86_64)?[ \t]*\\+=" "" list "${list}")
    string(REGEX MATCHALL "[^ \t]+" names "${list}")
    list(TRANSFORM names PREPEND "${TILECAST_ISAL_SOURCE_DIR}/")
    list(APPEND files ${names})
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "${TILECAST_ISAL_SOURCE_DIR}/${unit}/Makefile.am lists no sources")
  endif()
  set(${result} ${files} PARENT_SCOPE)
endfunction()

# tilecast::isal from ISA-L's sources: igzip and the CRCs it uses, C and nasm,
# with the assembler features that ISA-L's own build looks for in nasm (level
# 10: AVX-512 and VBMI2), asked of nasm the same way: by one such line.
function(tilecast_isal_from_source)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    message(FATAL_ERROR "TILECAST_ISAL_SOURCE_DIR: the build of ISA-L here is for x86-64 only")
  endif()
  set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/nasm-avx512-probe.asm")
  file(WRITE "${probe}" "vpcompressb zmm0 {k1}, zmm1\n")
  execute_process(COMMAND "${CMAKE_ASM_NASM_COMPILER}" -f ${CMAKE_ASM_NASM_OBJECT_FORMAT} "${probe}" -o "${probe}.o"
                  RESULT_VARIABLE probe_failed OUTPUT_QUIET ERROR_QUIET)
  if(probe_failed)
    message(FATAL_ERROR "TILECAST_ISAL_SOURCE_DIR needs a nasm that knows AVX-512 (2.14 or later): "
                        "${CMAKE_ASM_NASM_COMPILER} does not")
  endif()
  tilecast_isal_unit_sources(igzip igzip_files)
  tilecast_isal_unit_sources(crc crc_files)
  tilecast_source_library(tilecast_isal ${igzip_files} ${crc_files})
  target_include_directories(tilecast_isal PRIVATE "${TILECAST_ISAL_SOURCE_DIR}/include"
                             "${TILECAST_ISAL_SOURCE_DIR}/igzip" "${TILECAST_ISAL_SOURCE_DIR}/crc")
  target_compile_definitions(tilecast_isal PRIVATE AS_FEATURE_LEVEL=10 HAVE_AS_KNOWS_AVX512 NDEBUG)
  if(WIN32)
    # Its deflate encoders lose registers that a Windows caller keeps: every
    # call goes through a guard that restores them (see the file).
    target_sources(tilecast_isal PRIVATE "${PROJECT_SOURCE_DIR}/cmake/isal_win64_deflate.c")
    target_link_options(tilecast_isal INTERFACE -Wl,--wrap=isal_deflate)
  endif()
  # The program includes <isa-l/igzip_lib.h>, as installed: a folder of the
  # build's own names the tree's include/ so.
  set(headers "${CMAKE_BINARY_DIR}/isal-headers")
  file(MAKE_DIRECTORY "${headers}")
  file(CREATE_LINK "${TILECAST_ISAL_SOURCE_DIR}/include" "${headers}/isa-l" SYMBOLIC)
  target_include_directories(tilecast_isal SYSTEM INTERFACE "${headers}")
  add_library(tilecast::isal ALIAS tilecast_isal)
endfunction()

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
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C>:-w>)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# A Windows program finds static archives only: an import library
# (libz.dll.a) would make it need a DLL that Windows does not have. (Set here:
# CMake's platform files overwrite the list after a toolchain file has run.)
if(MINGW)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()

# A static tilecast (TILECAST_STATIC, see CMakeLists.txt) takes the system's
# zlib and giflib as their static archives (libz.a, libgif.a of the -dev
# packages): the targets that CMake's find modules make name the shared
# libraries, which a -static link cannot use. Each library that stays shared
# is named in TILECAST_SHARED_LIBRARIES, which decides the link.
set(TILECAST_LINK_ARCHIVES OFF)
if(TILECAST_STATIC AND NOT TILECAST_SANITIZE AND NOT TILECAST_FUZZ AND NOT MINGW)
  set(TILECAST_LINK_ARCHIVES ON)
endif()
set(TILECAST_SHARED_LIBRARIES "")

# Defines `target` as the system archive `archive` where there is one, ahead
# of the find module that then keeps it, or notes `name` as shared.
macro(tilecast_system_archive target archive name)
  if(TILECAST_LINK_ARCHIVES)
    find_library(TILECAST_${name}_ARCHIVE NAMES ${archive})
    if(TILECAST_${name}_ARCHIVE)
      add_library(${target} STATIC IMPORTED)
      set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${TILECAST_${name}_ARCHIVE}"
                                                 IMPORTED_LINK_INTERFACE_LANGUAGES C)
      # (The find module's own line below names the shared library it found as well.)
      message(STATUS "${name}: linked from its static archive ${TILECAST_${name}_ARCHIVE}")
    else()
      list(APPEND TILECAST_SHARED_LIBRARIES ${name})
    endif()
  endif()
endmacro()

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
  tilecast_system_archive(ZLIB::ZLIB libz.a ZLIB)
  find_package(ZLIB REQUIRED)
  set_target_properties(ZLIB::ZLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ZLIB_INCLUDE_DIRS}")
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
  list(APPEND TILECAST_SHARED_LIBRARIES libspng)  # Debian ships it shared only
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
  tilecast_system_archive(GIF::GIF libgif.a GIF)
  find_package(GIF 5 REQUIRED)
  set_target_properties(GIF::GIF PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${GIF_INCLUDE_DIRS}")
endif()

# libdeflate was once the PNG compressor; a source folder still named for it is left unused.
if(TILECAST_DEFLATE_SOURCE_DIR)
  message(STATUS "TILECAST_DEFLATE_SOURCE_DIR is ignored: nothing needs libdeflate any more")
endif()

# ISA-L: from the system (pkg-config), or, when TILECAST_ISAL_SOURCE_DIR names
# its unpacked source tree, its igzip (and the CRCs igzip uses) built here
# with nasm: the static archive that Debian does not ship, and the same code
# for the Windows build. Without it, or with TILECAST_ISAL=OFF, zlib does its work.
set(TILECAST_HAVE_ISAL OFF)
set(TILECAST_ISAL_FROM_SOURCE OFF)
if(TILECAST_ISAL AND TILECAST_ISAL_SOURCE_DIR)
  tilecast_require_source(TILECAST_ISAL_SOURCE_DIR include/igzip_lib.h)
  tilecast_isal_from_source()
  set(TILECAST_HAVE_ISAL ON)
  set(TILECAST_ISAL_FROM_SOURCE ON)
elseif(TILECAST_ISAL)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(ISAL QUIET IMPORTED_TARGET libisal)
  endif()
  if(ISAL_FOUND)
    add_library(tilecast::isal ALIAS PkgConfig::ISAL)
    set(TILECAST_HAVE_ISAL ON)
    list(APPEND TILECAST_SHARED_LIBRARIES ISA-L)  # Debian ships it shared only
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
