# Device build: the libraries from Debian that the image uses (zlib, cJSON,
# stb_ds, LodePNG, qrcodegen) are installed for the host only. Their headers
# are portable C, so the image is compiled for the device against copies of
# exactly those headers (never the host's /usr/include, which holds glibc's),
# and the usual find results (find_package(ZLIB), find_path/find_library of
# cJSON, LodePNG and qrcodegen) point at them. The device
# build compiles and does not link: the libraries found are empty archives
# under device_dependencies/unlinked (imported targets need a file); the
# libraries themselves are compiled for the device with the link step.
set(TARVELO_DEVICE_DEPENDENCY_DIR ${CMAKE_BINARY_DIR}/device_dependencies/include)
set(TARVELO_DEVICE_DEPENDENCY_HEADERS
  zlib.h zconf.h
  cjson/cJSON.h
  stb/stb_ds.h
  lodepng.h
  qrcodegen/qrcodegen.h)
foreach(header IN LISTS TARVELO_DEVICE_DEPENDENCY_HEADERS)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "device build: /usr/include/${header} missing (run tools/setup.sh)")
  endif()
  configure_file(/usr/include/${header} ${TARVELO_DEVICE_DEPENDENCY_DIR}/${header} COPYONLY)
endforeach()

set(unlinked ${CMAKE_BINARY_DIR}/device_dependencies/unlinked)
foreach(library z cjson lodepng qrcodegen)
  file(WRITE ${unlinked}/lib${library}.a "!<arch>\n")
endforeach()

set(ZLIB_INCLUDE_DIR ${TARVELO_DEVICE_DEPENDENCY_DIR} CACHE PATH "zlib headers (device build)" FORCE)
set(ZLIB_LIBRARY ${unlinked}/libz.a CACHE FILEPATH "zlib (device build: not linked)" FORCE)
set(CJSON_INCLUDE_DIR ${TARVELO_DEVICE_DEPENDENCY_DIR} CACHE PATH "cJSON headers (device build)" FORCE)
set(CJSON_LIBRARY ${unlinked}/libcjson.a CACHE FILEPATH "cJSON (device build: not linked)" FORCE)
set(LODEPNG_INCLUDE_DIR ${TARVELO_DEVICE_DEPENDENCY_DIR} CACHE PATH "LodePNG header (device build)" FORCE)
set(LODEPNG_LIBRARY ${unlinked}/liblodepng.a CACHE FILEPATH "LodePNG (device build: not linked)" FORCE)
set(QRCODEGEN_INCLUDE_DIR ${TARVELO_DEVICE_DEPENDENCY_DIR} CACHE PATH "qrcodegen header (device build)" FORCE)
set(QRCODEGEN_LIBRARY ${unlinked}/libqrcodegen.a CACHE FILEPATH "qrcodegen (device build: not linked)" FORCE)
set(STB_INCLUDE_DIR ${TARVELO_DEVICE_DEPENDENCY_DIR} CACHE PATH "stb headers (device build)" FORCE)
