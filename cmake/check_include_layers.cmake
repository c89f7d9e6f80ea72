# Fails when a file includes a header of a folder above its own. Each tree
# is a stack of folders from the bottom up; a file may include its own folder
# and the folders below it, and every quoted include names its folder. A
# subfolder (src/geometry/x86/, tools/imageio/wsq/) belongs to its folder.
# Run as: cmake -DSOURCE_DIR=<checkout> -P check_include_layers.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# check_layers(TREE <folder of the checkout> LAYERS <bottom ... top>
#              [BELOW <layers of trees this one stands on>]
#              [FILE_LAYER <name:layer> ...])
# A file's layer is the first folder of its path inside TREE; FILE_LAYER
# gives the layer of a folder deeper down (talvik/batch:batch) or of a
# file at the top (talvik/main.cpp:main). Headers of the BELOW layers may be
# included from any layer of this tree.
set(violations "")
set(checked 0)
function(check_layers)
  cmake_parse_arguments(ARG "" "TREE" "LAYERS;BELOW;FILE_LAYER" ${ARGN})
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/${ARG_TREE}
       ${SOURCE_DIR}/${ARG_TREE}/*.h ${SOURCE_DIR}/${ARG_TREE}/*.cpp)
  set(found "")
  foreach(file IN LISTS files)
    set(folder "")
    foreach(pair IN LISTS ARG_FILE_LAYER)
      string(REPLACE ":" ";" pair "${pair}")
      list(GET pair 0 prefix)
      list(GET pair 1 layer)
      if(file STREQUAL prefix OR file MATCHES "^${prefix}/")
        set(folder ${layer})
        break()
      endif()
    endforeach()
    if(NOT folder)
      string(REGEX MATCH "^[^/]+" folder "${file}")
    endif()
    list(FIND ARG_LAYERS "${folder}" rank)
    if(rank EQUAL -1)
      string(APPEND found "\n  ${ARG_TREE}/${file}: folder ${folder} is not a layer")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${ARG_TREE}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        string(APPEND found "\n  ${ARG_TREE}/${file}: \"${header}\" names no folder")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target "${header}")
      list(FIND ARG_BELOW "${target}" belowRank)
      if(NOT belowRank EQUAL -1)
        continue()
      endif()
      list(FIND ARG_LAYERS "${target}" targetRank)
      if(targetRank EQUAL -1)
        string(APPEND found "\n  ${ARG_TREE}/${file}: \"${header}\" is not in a layer")
      elseif(targetRank GREATER rank)
        string(APPEND found
               "\n  ${ARG_TREE}/${file} (${folder}) includes \"${header}\" (${target}, above it)")
      endif()
    endforeach()
  endforeach()
  if(found)
    string(APPEND found "\n  (${ARG_TREE}/ from the bottom up: ${ARG_LAYERS})")
  endif()
  list(LENGTH files count)
  math(EXPR total "${checked} + ${count}")
  set(checked ${total} PARENT_SCOPE)
  set(violations "${violations}${found}" PARENT_SCOPE)
endfunction()

# The library.
check_layers(TREE src LAYERS core geometry preparation tracing hand quality pipeline api)
# The tools: the image files and the synthetic hands at the bottom, then
# the talvik tool's rooms, the commands on top (main.cpp above them all).
set(tool_layers json imageio synth output render report batch commands)
check_layers(TREE tools
  LAYERS ${tool_layers} main
  FILE_LAYER talvik/output:output talvik/render:render talvik/report:report
             talvik/batch:batch talvik/commands:commands talvik/main.cpp:main)
# The Python extension stands on the tools.
check_layers(TREE python LAYERS src BELOW ${tool_layers})

if(violations)
  message(FATAL_ERROR "Includes against the layers:${violations}")
endif()
message(STATUS "${checked} files of src/, tools/ and python/ include only their own folder and those below it")
