# Toolchain of the device build: Debian's arm-none-eabi GCC with newlib, for
# the STM32U5's Cortex-M33 with its single-precision FPU (hard-float ABI).
#
#   cmake -S . -B build-device -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
#
# (`make device` does this.) The build compiles the image's libraries only;
# nothing is linked, so the compiler checks use static libraries.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR cortex-m33)

set(TARVELO_DEVICE_PREFIX arm-none-eabi-)
find_program(TARVELO_DEVICE_GCC ${TARVELO_DEVICE_PREFIX}gcc)
if(NOT TARVELO_DEVICE_GCC)
  message(FATAL_ERROR "arm-none-eabi-gcc not found: run tools/setup.sh "
                      "(gcc-arm-none-eabi, libnewlib-arm-none-eabi, libstdc++-arm-none-eabi-newlib)")
endif()
set(CMAKE_C_COMPILER ${TARVELO_DEVICE_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${TARVELO_DEVICE_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${TARVELO_DEVICE_PREFIX}gcc)
set(CMAKE_AR ${TARVELO_DEVICE_PREFIX}ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARVELO_DEVICE_PREFIX}ranlib CACHE FILEPATH "")
set(CMAKE_SIZE ${TARVELO_DEVICE_PREFIX}size CACHE FILEPATH "")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(TARVELO_DEVICE_CPU_FLAGS "-mcpu=cortex-m33 -mthumb -mfloat-abi=hard -mfpu=fpv5-sp-d16")
# -fstack-usage: each object's functions' frame sizes in a .su file beside it,
# which tools/stack_usage.py adds up over the call graph per thread.
set(CMAKE_C_FLAGS_INIT "${TARVELO_DEVICE_CPU_FLAGS} -ffunction-sections -fdata-sections -fstack-usage")
set(CMAKE_CXX_FLAGS_INIT
    "${TARVELO_DEVICE_CPU_FLAGS} -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics -fstack-usage")

# Only the cross toolchain's own headers and libraries.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The project builds its device configuration (see CMakeLists.txt).
set(TARVELO_DEVICE ON CACHE BOOL "Device build: the image for the Cortex-M33" FORCE)
