# The board's start files and the image, included from this folder's CMakeLists.txt.

# crash_handler: the board's hook of the fatal-error path.
add_library(tarvelo_board STATIC crash_handler.cpp)
target_link_libraries(tarvelo_board PUBLIC kivo_core PRIVATE tarvelo_image_flags)

# main: on the host the simulator program owns `main`, so the image's main is
# compiled as tarvelo_image_main (sim/standins/image_standin.cpp starts it).
add_library(tarvelo_main_t21 OBJECT main.cpp)
if(NOT TARVELO_DEVICE)
  target_compile_definitions(tarvelo_main_t21 PRIVATE main=tarvelo_image_main)
endif()
target_link_libraries(tarvelo_main_t21 PUBLIC kivo_core PRIVATE tarvelo_image_flags)

# The board layer as the runtime sees it: the device header and the start
# files. The runtime and the board call each other, so these static libraries
# are linked as one cycle. (On the host, sim/standins adds the stand-ins of the
# modules not written yet.)
target_link_libraries(kivo_hal_headers INTERFACE stm32u5_device tarvelo_board)

# The kernel calls back into the runtime (task memory, heap, assertion hook).
target_link_libraries(freertos_image PUBLIC kivo_core)

# The image without its start tables (start files, the runtime, storage), for
# programs that boot it with tables of their own.
add_library(tarvelo_image_base INTERFACE)
target_sources(tarvelo_image_base INTERFACE $<TARGET_OBJECTS:tarvelo_main_t21>)
target_link_libraries(tarvelo_image_base INTERFACE kivo_core storage)

# The whole image: the above and the start tables.
add_library(tarvelo_image INTERFACE)
target_sources(tarvelo_image INTERFACE $<TARGET_OBJECTS:tarvelo_applications>)
target_link_libraries(tarvelo_image INTERFACE tarvelo_image_base back_display front_display gui font_registry update_executor)
