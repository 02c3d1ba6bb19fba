#include "core/memmgr.h"

#include "core/check.h"
#include "core/memmgr_heap.h"
#include "kivo_hal_memory.h"

#include <FreeRTOS.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* The standard allocation calls, served by the system heap. Every block is
 * zero-filled; exhaustion stops the system inside pvPortMalloc. */

void* malloc(size_t size) {
    return pvPortMalloc(size);
}

void free(void* pointer) {
    vPortFree(pointer);
}

void* calloc(size_t count, size_t size) {
    /* a product that wraps around cannot be served: let the allocator refuse it */
    size_t total = SIZE_MAX;
    if(size == 0 || count <= SIZE_MAX / size) total = count * size;
    return pvPortMalloc(total);
}

void* realloc(void* pointer, size_t size) {
    if(size == 0) {
        vPortFree(pointer);
        return NULL;
    }

    /* never grows in place */
    void* block = pvPortMalloc(size);
    if(pointer) {
        size_t old = memmgr_heap_get_block_payload(pointer);
        memcpy(block, pointer, old < size ? old : size);
        vPortFree(pointer);
    }
    return block;
}

char* strdup(const char* text) {
    kivo_check(text);
    size_t size = strlen(text) + 1;
    char* copy = (char*)pvPortMalloc(size);
    memcpy(copy, text, size);
    return copy;
}

/* The C library's reentrant entry points, wrapped at link time on the device. */
struct _reent;

extern "C" void* __wrap__malloc_r(struct _reent* r, size_t size) {
    (void)r;
    return malloc(size);
}

extern "C" void __wrap__free_r(struct _reent* r, void* pointer) {
    (void)r;
    free(pointer);
}

extern "C" void* __wrap__calloc_r(struct _reent* r, size_t count, size_t size) {
    (void)r;
    return calloc(count, size);
}

extern "C" void* __wrap__realloc_r(struct _reent* r, void* pointer, size_t size) {
    (void)r;
    return realloc(pointer, size);
}

void* memmgr_alloc_from_pool(size_t size) {
    void* pointer = kivo_hal_memory_alloc(size);
    if(pointer == NULL) pointer = malloc(size);
    return pointer;
}
