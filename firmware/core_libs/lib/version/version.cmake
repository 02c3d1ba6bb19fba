# Writes the build's version header: run at every build with
#   cmake -DSOURCE_DIR=<repo> -DOUTPUT=<header> -DRELEASE=<n> -DTARGET=<n> -P version.cmake
# The header changes (and the record rebuilds) only when a value changes, so
# two runs of the same build print the same banner.

function(version_git out)
  execute_process(COMMAND git ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

version_git(hash rev-parse --short=8 HEAD)
version_git(branch rev-parse --abbrev-ref HEAD)
version_git(changes status --porcelain --untracked-files=no)
version_git(origin config --get remote.origin.url)
if(hash STREQUAL "")
  set(hash "00000000")
endif()
if(branch STREQUAL "")
  set(branch "unknown")
endif()
if(origin STREQUAL "")
  set(origin "${SOURCE_DIR}")
endif()
if(changes STREQUAL "")
  set(dirty false)
else()
  set(dirty true)
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)

set(text "#pragma once\n// Generated at build time by version.cmake; do not edit.\n")
string(APPEND text "#define VERSION_GIT_HASH \"${hash}\"\n")
string(APPEND text "#define VERSION_GIT_BRANCH \"${branch}\"\n")
string(APPEND text "#define VERSION_BUILD_DATE \"${date}\"\n")
string(APPEND text "#define VERSION_RELEASE \"r${RELEASE}\"\n")
string(APPEND text "#define VERSION_TARGET ${TARGET}\n")
string(APPEND text "#define VERSION_BUILD_DIRTY ${dirty}\n")
string(APPEND text "#define VERSION_GIT_ORIGIN \"${origin}\"\n")

file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
