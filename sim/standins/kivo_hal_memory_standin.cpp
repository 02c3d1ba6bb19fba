// Stand-in. Removed by: board layer II (bring-up: heap region, MPU).
/*
 * Stand-in for the board's memory module until the board layer exists.
 *
 * Models the device's SRAM heap region as a static host array of the same
 * size, an empty extra pool and heap tracking switched off, as on the board.
 */
#include "kivo_hal_memory.h"

#include "core/check.h"
#include "core/memmgr_heap.h"
#include "standins.h"

#include <stdint.h>
#include <string.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

/* About 2 MiB of SRAM lie between the image's static data and the reserve
 * below the top of RAM. */
#define KIVO_HAL_MEMORY_STANDIN_HEAP_SIZE (2u * 1024u * 1024u)

/* The heap region's backing store: static, so it starts zeroed. */
alignas(8) static uint8_t kivo_hal_memory_standin_heap[KIVO_HAL_MEMORY_STANDIN_HEAP_SIZE];

static const KivoHalMemoryRegion kivo_hal_memory_standin_regions[] = {
    /* KivoHalMemoryRegionIdHeap */
    {
        .start = kivo_hal_memory_standin_heap,
        .size_bytes = sizeof(kivo_hal_memory_standin_heap),
    },
};

/* Power-up: the region is cleared and the heap forgets its blocks, so runs
 * of the image in one process each start from a fresh heap. */
void standin_memory_power_up(void) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(kivo_hal_memory_standin_heap, sizeof(kivo_hal_memory_standin_heap));
#endif
    memset(kivo_hal_memory_standin_heap, 0, sizeof(kivo_hal_memory_standin_heap));
    memmgr_heap_reset();
}

void* kivo_hal_memory_alloc(size_t size) {
    (void)size;
    return NULL;
}

const KivoHalMemoryRegion* kivo_hal_memory_get_region(KivoHalMemoryRegionId id) {
    kivo_check((size_t)id < sizeof(kivo_hal_memory_standin_regions) / sizeof(kivo_hal_memory_standin_regions[0]));
    return &kivo_hal_memory_standin_regions[id];
}

/* Heap tracking as the host set it for the next runs: off unless a test asks. */
static KivoHalMemoryHeapTrackMode kivo_hal_memory_standin_track_mode = KivoHalMemoryHeapTrackModeNone;

void standin_memory_set_heap_track_mode(uint32_t mode) {
    kivo_hal_memory_standin_track_mode = (KivoHalMemoryHeapTrackMode)mode;
}

KivoHalMemoryHeapTrackMode kivo_hal_memory_get_heap_track_mode(void) {
    return kivo_hal_memory_standin_track_mode;
}
