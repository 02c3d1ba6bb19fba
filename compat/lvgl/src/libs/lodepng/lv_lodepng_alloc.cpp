/* LodePNG's allocator hooks on the library's allocator (device build only:
 * see lv_lodepng_alloc.h). */
#include "lv_lodepng_alloc.h"

#include "../../stdlib/lv_mem.h"

void* lodepng_malloc(size_t size)
{
    return lv_malloc(size);
}

void* lodepng_realloc(void* ptr, size_t new_size)
{
    return lv_realloc(ptr, new_size);
}

void lodepng_free(void* ptr)
{
    lv_free(ptr);
}
