/**
 * @file kivo_hal_memory.h
 * Memory the board hands to the runtime: the heap region and the optional
 * pool for memory that is never freed, plus the board's heap-track mode.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoHalMemoryRegionIdHeap = 0,
} KivoHalMemoryRegionId;

typedef struct {
    void* start; /* first byte of the region */
    size_t size_bytes; /* length of the region in bytes */
} KivoHalMemoryRegion;

/** Which threads get per-thread heap accounting. */
typedef enum {
    KivoHalMemoryHeapTrackModeNone, /* none */
    KivoHalMemoryHeapTrackModeMain, /* the main thread only */
    KivoHalMemoryHeapTrackModeTree, /* threads created by traced threads */
    KivoHalMemoryHeapTrackModeAll, /* every thread */
} KivoHalMemoryHeapTrackMode;

/** Memory from the board's pool, never freed; null when the pool is empty. */
void* kivo_hal_memory_alloc(size_t size);

/** The region record with that number; only the heap region (0) exists. */
const KivoHalMemoryRegion* kivo_hal_memory_get_region(KivoHalMemoryRegionId id);

KivoHalMemoryHeapTrackMode kivo_hal_memory_get_heap_track_mode(void);

#ifdef __cplusplus
}
#endif
