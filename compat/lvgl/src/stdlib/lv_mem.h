/**
 * @file lv_mem.h
 * The library's allocator. With LV_STDLIB_CLIB the calls go to malloc, realloc
 * and free (in the image: the runtime heap); with LV_STDLIB_CUSTOM the
 * application defines lv_malloc_core, lv_realloc_core and lv_free_core.
 */
#ifndef LV_MEM_H
#define LV_MEM_H

#include "../misc/lv_types.h"
#include "lv_string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t total_size;
    uint32_t free_cnt;
    uint32_t free_size;
    uint32_t free_biggest_size;
    uint32_t used_cnt;
    uint32_t max_used;
    uint8_t used_pct;
    uint8_t frag_pct;
} lv_mem_monitor_t;

void lv_mem_init(void);
void lv_mem_deinit(void);

/** Allocate `size` bytes; lv_malloc(0) returns a valid pointer that must not be written. */
void* lv_malloc(size_t size);
/** Allocate `size` bytes set to zero. */
void* lv_malloc_zeroed(size_t size);
void* lv_calloc(size_t num, size_t size);
/** Same as lv_malloc_zeroed. */
void* lv_zalloc(size_t size);
/** Free memory of lv_malloc & co.; NULL is ignored. */
void lv_free(void* data);
/** Resize; NULL data allocates, size 0 frees. */
void* lv_realloc(void* data_p, size_t new_size);
/** Resize; on failure the old block is freed. */
void* lv_reallocf(void* data_p, size_t new_size);

/* the allocator core: the C library's or the application's */
void* lv_malloc_core(size_t size);
void* lv_realloc_core(void* p, size_t new_size);
void lv_free_core(void* p);

/** Memory statistics (all zero with the C library's allocator). */
void lv_mem_monitor(lv_mem_monitor_t* mon_p);

#ifdef __cplusplus
}
#endif

#endif
