# Shared build settings and helper functions.

include(GoogleTest)

# Warnings for our own code; third-party headers come in as SYSTEM.
add_library(tarvelo_warnings INTERFACE)
target_compile_options(tarvelo_warnings INTERFACE
  -Wall -Wextra -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)

# The image is C-style C++: no exceptions, no RTTI.
add_library(tarvelo_image_flags INTERFACE)
target_compile_options(tarvelo_image_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
target_link_libraries(tarvelo_image_flags INTERFACE tarvelo_warnings)
# Image sources reach the runtime heap and fatal-error path through the C
# library's names (malloc, free, abort, ...): see compat/libc/image_libc.h.
target_compile_options(tarvelo_image_flags INTERFACE
  "SHELL:-include ${PROJECT_SOURCE_DIR}/compat/libc/image_libc.h")

if(TARVELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TARVELO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARVELO_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tarvelo_host_only(<target> ...): libraries that belong to the host side
# although they sit under compat/ or firmware/ (a compat library's encoder used
# by tools, a test helper). The device build (TARVELO_DEVICE) leaves them out:
# they are not built and not counted in the size table. In the host build this
# does nothing. A whole folder that only the host needs calls it for each of
# its targets, or is added only `if(NOT TARVELO_DEVICE)` by its parent.
function(tarvelo_host_only)
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} PROPERTY TARVELO_HOST_ONLY ON)
    if(TARVELO_DEVICE)
      set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()

# Device build: the static and object libraries of `dir` and its subfolders
# that are not host-only, appended to the variable named by `out`.
function(tarvelo_device_libraries out dir)
  set(found ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_property(type TARGET ${target} PROPERTY TYPE)
    get_property(host_only TARGET ${target} PROPERTY TARVELO_HOST_ONLY)
    if((type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY") AND NOT host_only)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tarvelo_device_libraries(found ${subdir})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Device build: writes device_libraries.txt into the build folder, one line
# per image library, "<name> <file> [<file> ...]" (the archive, or an object
# library's objects), for tools/device_size.sh.
function(tarvelo_device_size_list)
  set(libraries "")
  tarvelo_device_libraries(libraries ${PROJECT_SOURCE_DIR}/compat)
  tarvelo_device_libraries(libraries ${PROJECT_SOURCE_DIR}/firmware)
  set(lines "")
  foreach(target IN LISTS libraries)
    get_property(type TARGET ${target} PROPERTY TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      string(APPEND lines "${target} $<JOIN:$<TARGET_OBJECTS:${target}>, >\n")
    else()
      string(APPEND lines "${target} $<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/device_libraries.txt CONTENT "${lines}")
  # `all` builds every one of them
  add_custom_target(device_libraries ALL DEPENDS ${libraries})
endfunction()

# Add every direct subfolder of the current folder that has a CMakeLists.txt;
# with CONTAINING <regex>, only those whose CMakeLists.txt matches it.
function(tarvelo_add_subfolders)
  cmake_parse_arguments(S "" "CONTAINING" "" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    set(lists ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} OR NOT EXISTS ${lists})
      continue()
    endif()
    if(S_CONTAINING)
      file(STRINGS ${lists} matches REGEX "${S_CONTAINING}")
      if(NOT matches)
        continue()
      endif()
    endif()
    add_subdirectory(${child})
  endforeach()
endfunction()

# tarvelo_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
# A GoogleTest executable whose cases are registered with CTest one by one.
function(tarvelo_add_test name)
  if(NOT TARVELO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main
                        GTest::gmock tarvelo_warnings)
  set(props ENVIRONMENT "TARVELO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES ${props})
endfunction()

# tarvelo_add_fuzzer(NAME SOURCES a.cpp ... LIBS lib ...): only in fuzz builds.
function(tarvelo_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(TARVELO_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# tarvelo_add_bench(NAME SOURCES a.cpp ... LIBS lib ...)
function(tarvelo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark tarvelo_warnings)
endfunction()
