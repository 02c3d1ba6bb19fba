/**
 * @file lv_host_heap.h
 * Host-side stand-in for the image's heap calls (image_malloc & co.) used by
 * host-only builds of the graphics library, and the assertion hook of the
 * host configuration. Counts the bytes held so tests and benchmarks can
 * measure the library's heap use.
 */
#ifndef LV_HOST_HEAP_H
#define LV_HOST_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Bytes currently held (allocated and not freed). */
size_t lv_host_heap_bytes_in_use(void);
/** Number of blocks currently held. */
size_t lv_host_heap_blocks_in_use(void);

/** The host configuration's LV_ASSERT_HANDLER: prints "LVGL Assert" and aborts. */
__attribute__((noreturn)) void lv_host_assert_failed(void);

#ifdef __cplusplus
}
#endif

#endif
