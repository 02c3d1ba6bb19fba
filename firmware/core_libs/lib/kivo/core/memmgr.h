/**
 * @file memmgr.h
 * Allocation for the whole image. malloc, calloc, realloc and strdup never
 * return null (exhaustion is fatal) and always return zero-filled memory.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Memory that is never freed: the board's pool first, else the heap. */
void* memmgr_alloc_from_pool(size_t size);

#ifdef __cplusplus
}
#endif
