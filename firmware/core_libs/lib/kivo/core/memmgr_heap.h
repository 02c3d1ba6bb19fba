/**
 * @file memmgr_heap.h
 * The system heap: first fit over an address-ordered free list that merges
 * neighbours, in the region the board hands over. Blocks are zero-filled on
 * allocation and wiped on release; exhaustion stops the system. The kernel
 * reaches it through pvPortMalloc/vPortFree and the xPort* figures.
 *
 * Optional per-thread accounting records the blocks a traced thread holds.
 */
#pragma once

#include "core/thread.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Creates the accounting map; the first allocation calls it. */
void memmgr_heap_init_trace(void);

/** Starts accounting for a thread, which must not be traced yet. */
void memmgr_heap_enable_thread_trace(KivoThreadId thread_id);

/** Stops accounting for a traced thread. */
void memmgr_heap_disable_thread_trace(KivoThreadId thread_id);

/** Bytes (headers and rounding included) of the blocks the thread allocated
 * that are still allocated; (size_t)-1 when the thread is not traced. */
size_t memmgr_heap_get_thread_memory(KivoThreadId thread_id);

/** Forgets every block: the heap starts over at the next allocation, as
 * after a power-up. For a board that restarts the image without clearing its
 * static memory; the region itself must be cleared by the board. */
void memmgr_heap_reset(void);

/** Usable bytes of an allocated block: its size less the header. */
size_t memmgr_heap_get_block_payload(const void* pointer);

#ifdef __cplusplus
}
#endif
