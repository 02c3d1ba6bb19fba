// LodePNG's allocator hooks on the host heap, for Debian's shared LodePNG,
// whose own allocators are the C library's (see lv_lodepng_alloc.h).
#include "src/libs/lodepng/lv_lodepng_alloc.h"

#include <stdlib.h>

void* lodepng_malloc(size_t size) {
    return malloc(size);
}

void* lodepng_realloc(void* ptr, size_t new_size) {
    return realloc(ptr, new_size);
}

void lodepng_free(void* ptr) {
    free(ptr);
}
