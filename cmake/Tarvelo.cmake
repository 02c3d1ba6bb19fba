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
