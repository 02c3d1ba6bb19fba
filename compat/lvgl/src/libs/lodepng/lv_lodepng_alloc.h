/**
 * @file lv_lodepng_alloc.h
 * LodePNG's allocator hooks. LodePNG leaves them to the application when it
 * is built with LODEPNG_NO_COMPILE_ALLOCATORS, as the device build links it:
 * there they are lv_malloc & co. (lv_lodepng_alloc.cpp), so LodePNG's work
 * buffers come from the runtime heap. Debian's shared LodePNG on the host has
 * the C library's compiled in; the host side supplies these over the host
 * heap (compat/lvgl/host/lv_lodepng_host.cpp), so that what LodePNG returns
 * is given back to the heap it came from.
 */
#ifndef LV_LODEPNG_ALLOC_H
#define LV_LODEPNG_ALLOC_H

#include <stddef.h>

/* C++ names, as LodePNG's own (it is compiled as C++) */
void* lodepng_malloc(size_t size);
void* lodepng_realloc(void* ptr, size_t new_size);
void lodepng_free(void* ptr);

#endif
