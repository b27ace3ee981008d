# Fails when a file under SOURCE_DIR includes a folder its own folder may not
# look at. Each folder is a layer and looks only down: below it, never beside
# it for a service, never up. Run as
#   cmake -DSOURCE_DIR=<repository>/src -P cmake/check_includes.cmake
# (ctest runs it as IncludeDirection.SourceFoldersLookOnlyDown).

# For each folder, the folders it may include besides itself. Only common/
# and the driver talk to the operating system (platform/).
set(below_platform "")
set(below_common   platform)
set(below_dc6      common)
set(below_pcx      common)
set(below_png      common)
set(below_gif      common)
set(below_aseprite common)
# Palette files are read from PCX and PNG pictures too.
set(below_palette  common pcx png)
# A picture of any format, matched to the active palette; the output picture formats; an input's kind.
set(below_picture  common pcx png aseprite palette)
# A sprite sheet is a DC6 sprite laid out on a picture.
set(below_sprite   common dc6 picture)
# The conversions between DC6 files, pictures and sheets.
set(below_convert  common dc6 pcx png gif aseprite palette picture sprite)
# Options, the run, and the choice of a conversion.
set(below_driver   platform common dc6 pcx png gif aseprite palette picture sprite convert)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_includes: SOURCE_DIR must name the source folder")
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT sources)
set(faults 0)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED below_${folder} OR source STREQUAL folder)
    message("${source}: its folder is in no layer (add it to cmake/check_includes.cmake)")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    # A name without a folder is found beside the including file.
    if(NOT included MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" target "${included}")
    if(target STREQUAL folder)
      continue()
    endif()
    list(FIND below_${folder} "${target}" position)
    if(position EQUAL -1)
      string(REPLACE ";" " " may "${below_${folder}}")
      if(may STREQUAL "")
        set(may "no other folder")
      endif()
      message("${source} includes ${included}: ${folder}/ may include only ${may}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) run the wrong way")
endif()
message(STATUS "Every include looks down (${SOURCE_DIR})")
