# The library refuses to build without the mandatory items of lv_conf.h.
# Each case compiles a file including lvgl.h against an lv_conf.h that lacks
# one item (or has a value the library does not support) and expects the
# compiler to stop with the library's message; a complete lv_conf.h compiles.
# Run as: cmake -DCXX=<compiler> -DLVGL_DIR=<compat/lvgl> -DWORK=<dir> -P check_conf.cmake
set(complete "#define LV_COLOR_DEPTH 24\n#define LV_USE_OS LV_OS_NONE\n#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB\n")
set(cases
  "no_depth|#define LV_USE_OS LV_OS_NONE\n#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB\n|lv_conf.h must define LV_COLOR_DEPTH"
  "bad_depth|#define LV_COLOR_DEPTH 12\n#define LV_USE_OS LV_OS_NONE\n#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB\n|LV_COLOR_DEPTH must be 8, 16, 24 or 32"
  "no_os|#define LV_COLOR_DEPTH 24\n#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB\n|lv_conf.h must define LV_USE_OS"
  "custom_os_no_include|#define LV_COLOR_DEPTH 24\n#define LV_USE_OS LV_OS_CUSTOM\n#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB\n|needs LV_OS_CUSTOM_INCLUDE"
  "no_malloc|#define LV_COLOR_DEPTH 24\n#define LV_USE_OS LV_OS_NONE\n|lv_conf.h must define LV_USE_STDLIB_MALLOC"
  "grid|${complete}#define LV_USE_GRID 1\n|the grid layout is not available"
  "libpng|${complete}#define LV_USE_LIBPNG 1\n|the PNG decoder is LodePNG"
  "rle|${complete}#define LV_USE_RLE 1\n|run-length image decompression is not available"
  "lz4|${complete}#define LV_USE_LZ4 1\n|LZ4 image decompression is not available"
  "compressed_fonts|${complete}#define LV_USE_FONT_COMPRESSED 1\n|compressed fonts are not available"
  "lodepng|${complete}#define LV_USE_LODEPNG 1\n#define LV_USE_LIBPNG 0\n#define LV_USE_RLE 0\n|"
  "complete|${complete}|")
file(WRITE ${WORK}/use.cpp "#include \"lvgl.h\"\nint use_lvgl() { return LV_COLOR_DEPTH; }\n")
set(failures "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 conf)
  list(LENGTH parts n)
  set(expect "")
  if(n GREATER 2)
    list(GET parts 2 expect)
  endif()
  set(dir ${WORK}/${name})
  file(MAKE_DIRECTORY ${dir})
  string(REPLACE "\\n" "\n" conf "${conf}")
  file(WRITE ${dir}/lv_conf.h "${conf}")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${dir} -I${LVGL_DIR} ${WORK}/use.cpp
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failures "${name}: a complete lv_conf.h did not compile: ${err}\n")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failures "${name}: compiled, expected \"${expect}\"\n")
  else()
    string(FIND "${err}" "${expect}" at)
    if(at EQUAL -1)
      string(APPEND failures "${name}: missing \"${expect}\" in: ${err}\n")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "lv_conf.h checks passed")
