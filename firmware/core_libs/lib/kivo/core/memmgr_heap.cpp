#include "core/memmgr_heap.h"

#include "core/check.h"
#include "kivo_hal_memory.h"

#include "core/kernel.h"

#include <FreeRTOS.h>
#include <task.h>

#include <stdint.h>
#include <string.h>

/*
 * Every block starts with an 8-byte header: the next free block (null while
 * the block is allocated) and the block size, header included, with bit 31
 * set while allocated. The next-block field holds a 32-bit offset into the
 * heap region rather than a pointer, so headers keep their 8 bytes on any
 * host; 0 stands for null.
 */
typedef struct {
    uint32_t pxNextFreeBlock; /* offset of the next free block + HEAP_LINK_BIAS, 0 = null */
    uint32_t xBlockSize; /* bytes, header included; bit 31 = allocated */
} BlockLink_t;

#define HEAP_ALIGNMENT 8u
#define HEAP_ALIGNMENT_MASK (HEAP_ALIGNMENT - 1u)
#define HEAP_STRUCT_SIZE ((uint32_t)sizeof(BlockLink_t))
/* a free block is split only when more than this would remain */
#define HEAP_MINIMUM_BLOCK_SIZE (HEAP_STRUCT_SIZE * 2u)
/* links are offsets from the aligned start, biased so that 0 means null */
#define HEAP_LINK_BIAS HEAP_ALIGNMENT

static_assert(sizeof(BlockLink_t) == 8, "block headers are 8 bytes, as on the device");

/* Under AddressSanitizer the payloads of free blocks are poisoned, so a
 * use after free anywhere in the image is reported where it happens. */
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define HEAP_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define HEAP_POISON(address, size) ((void)(address), (void)(size))
#define HEAP_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

static BlockLink_t xStart; /* list head: next is the first free block, size 0 */
static BlockLink_t* pxEnd = NULL; /* end marker in the last 8 aligned bytes, size 0 */
static size_t xFreeBytesRemaining = 0;
static size_t xMinimumEverFreeBytesRemaining = 0;
static const uint32_t xBlockAllocatedBit = 0x80000000u;
static const KivoHalMemoryRegion* heap_region = NULL;
static uint8_t* heap_start = NULL; /* aligned start of the region */

/* ---------------------------------------------------------------------- */
/* Thread accounting */

/* Open-addressing map from a non-null pointer to a size, with tombstones. */
typedef struct {
    const void** keys; /* null = never used, MEMMGR_DICT_TOMBSTONE = erased */
    size_t* values;
    size_t capacity; /* a power of two, 0 before the first insertion */
    size_t used; /* live and erased slots */
    size_t count; /* live entries */
} MemmgrHeapDict;

typedef MemmgrHeapDict MemmgrHeapAllocDict;

#define MEMMGR_DICT_TOMBSTONE ((const void*)(uintptr_t)1)
#define MEMMGR_DICT_MIN_CAPACITY 16u

/* thread id -> MemmgrHeapAllocDict* */
static MemmgrHeapDict* memmgr_heap_thread_dict = NULL;
static uint32_t memmgr_heap_thread_trace_depth = 0; /* scheduler suspended while used */

static size_t memmgr_dict_hash(const void* key) {
    uint64_t x = (uint64_t)(uintptr_t)key;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return (size_t)x;
}

static MemmgrHeapDict* memmgr_dict_alloc(void) {
    return (MemmgrHeapDict*)calloc(1, sizeof(MemmgrHeapDict));
}

static void memmgr_dict_free(MemmgrHeapDict* dict) {
    free(dict->keys);
    free(dict->values);
    free(dict);
}

/* Slot of `key`, or of the first free slot on its probe path. */
static size_t memmgr_dict_slot(const MemmgrHeapDict* dict, const void* key, bool* found) {
    size_t mask = dict->capacity - 1;
    size_t index = memmgr_dict_hash(key) & mask;
    size_t free_slot = SIZE_MAX;
    for(;;) {
        const void* at = dict->keys[index];
        if(at == key) {
            *found = true;
            return index;
        }
        if(at == NULL) {
            *found = false;
            return free_slot != SIZE_MAX ? free_slot : index;
        }
        if(at == MEMMGR_DICT_TOMBSTONE && free_slot == SIZE_MAX) free_slot = index;
        index = (index + 1) & mask;
    }
}

static size_t* memmgr_dict_get(const MemmgrHeapDict* dict, const void* key) {
    if(dict->capacity == 0) return NULL;
    bool found;
    size_t slot = memmgr_dict_slot(dict, key, &found);
    return found ? &dict->values[slot] : NULL;
}

static void memmgr_dict_rehash(MemmgrHeapDict* dict, size_t capacity) {
    const void** keys = dict->keys;
    size_t* values = dict->values;
    size_t old_capacity = dict->capacity;

    dict->keys = (const void**)calloc(capacity, sizeof(const void*));
    dict->values = (size_t*)calloc(capacity, sizeof(size_t));
    dict->capacity = capacity;
    dict->used = 0;
    dict->count = 0;
    for(size_t i = 0; i < old_capacity; i++) {
        if(keys[i] == NULL || keys[i] == MEMMGR_DICT_TOMBSTONE) continue;
        bool found;
        size_t slot = memmgr_dict_slot(dict, keys[i], &found);
        dict->keys[slot] = keys[i];
        dict->values[slot] = values[i];
        dict->used++;
        dict->count++;
    }
    free(keys);
    free(values);
}

static void memmgr_dict_set(MemmgrHeapDict* dict, const void* key, size_t value) {
    /* keep at most 3/4 of the slots in use */
    if((dict->used + 1) * 4 > dict->capacity * 3) {
        size_t capacity = dict->capacity ? dict->capacity : MEMMGR_DICT_MIN_CAPACITY;
        while((dict->count + 1) * 2 > capacity) capacity *= 2;
        memmgr_dict_rehash(dict, capacity);
    }
    bool found;
    size_t slot = memmgr_dict_slot(dict, key, &found);
    if(!found) {
        if(dict->keys[slot] == NULL) dict->used++;
        dict->keys[slot] = key;
        dict->count++;
    }
    dict->values[slot] = value;
}

static void memmgr_dict_erase(MemmgrHeapDict* dict, const void* key) {
    if(dict->capacity == 0) return;
    bool found;
    size_t slot = memmgr_dict_slot(dict, key, &found);
    if(!found) return;
    dict->keys[slot] = MEMMGR_DICT_TOMBSTONE;
    dict->count--;
}

void memmgr_heap_init_trace(void) {
    kivo_check(memmgr_heap_thread_dict == NULL);
    memmgr_heap_thread_dict = memmgr_dict_alloc();
}

void memmgr_heap_enable_thread_trace(KivoThreadId thread_id) {
    vTaskSuspendAll();
    {
        memmgr_heap_thread_trace_depth++;
        kivo_check(memmgr_dict_get(memmgr_heap_thread_dict, thread_id) == NULL);
        MemmgrHeapAllocDict* alloc_dict = memmgr_dict_alloc();
        memmgr_dict_set(memmgr_heap_thread_dict, thread_id, (size_t)(uintptr_t)alloc_dict);
        memmgr_heap_thread_trace_depth--;
    }
    (void)xTaskResumeAll();
}

void memmgr_heap_disable_thread_trace(KivoThreadId thread_id) {
    vTaskSuspendAll();
    {
        memmgr_heap_thread_trace_depth++;
        size_t* entry = memmgr_dict_get(memmgr_heap_thread_dict, thread_id);
        kivo_check(entry);
        MemmgrHeapAllocDict* alloc_dict = (MemmgrHeapAllocDict*)(uintptr_t)*entry;
        memmgr_dict_erase(memmgr_heap_thread_dict, thread_id);
        memmgr_dict_free(alloc_dict);
        memmgr_heap_thread_trace_depth--;
    }
    (void)xTaskResumeAll();
}

size_t memmgr_heap_get_thread_memory(KivoThreadId thread_id) {
    size_t leftovers = (size_t)-1;
    vTaskSuspendAll();
    {
        memmgr_heap_thread_trace_depth++;
        size_t* entry = memmgr_dict_get(memmgr_heap_thread_dict, thread_id);
        if(entry) {
            const MemmgrHeapAllocDict* alloc_dict = (const MemmgrHeapAllocDict*)(uintptr_t)*entry;
            leftovers = 0;
            for(size_t i = 0; i < alloc_dict->capacity; i++) {
                const void* address = alloc_dict->keys[i];
                if(address == NULL || address == MEMMGR_DICT_TOMBSTONE) continue;
                /* count only blocks that are still allocated */
                const BlockLink_t* link = (const BlockLink_t*)((const uint8_t*)address - HEAP_STRUCT_SIZE);
                if((link->xBlockSize & xBlockAllocatedBit) && link->pxNextFreeBlock == 0) {
                    leftovers += alloc_dict->values[i];
                }
            }
        }
        memmgr_heap_thread_trace_depth--;
    }
    (void)xTaskResumeAll();
    return leftovers;
}

/* Scheduler suspended. The block map of the running thread, or null when
 * the thread is not traced or the heap is busy with the maps themselves. */
static MemmgrHeapAllocDict* memmgr_heap_trace_current(void) {
    TaskHandle_t task = xTaskGetCurrentTaskHandle();
    if(task == NULL || memmgr_heap_thread_trace_depth != 0 || memmgr_heap_thread_dict == NULL) return NULL;
    size_t* entry = memmgr_dict_get(memmgr_heap_thread_dict, task);
    return entry ? (MemmgrHeapAllocDict*)(uintptr_t)*entry : NULL;
}

/* Scheduler suspended. */
static void memmgr_heap_trace_alloc(const void* pointer, size_t size) {
    MemmgrHeapAllocDict* alloc_dict = memmgr_heap_trace_current();
    if(alloc_dict == NULL) return;
    /* growing the map allocates: keep that out of the trace */
    memmgr_heap_thread_trace_depth++;
    memmgr_dict_set(alloc_dict, pointer, size);
    memmgr_heap_thread_trace_depth--;
}

/* Scheduler suspended. */
static void memmgr_heap_trace_free(const void* pointer) {
    MemmgrHeapAllocDict* alloc_dict = memmgr_heap_trace_current();
    if(alloc_dict == NULL) return;
    memmgr_dict_erase(alloc_dict, pointer);
}

/* ---------------------------------------------------------------------- */
/* Free list */

static inline BlockLink_t* heap_link_get(uint32_t link) {
    return link ? (BlockLink_t*)(heap_start + (link - HEAP_LINK_BIAS)) : NULL;
}

static inline uint32_t heap_link_make(const BlockLink_t* block) {
    return block ? (uint32_t)((const uint8_t*)block - heap_start) + HEAP_LINK_BIAS : 0;
}

static void prvHeapInit(void) {
    heap_region = kivo_hal_memory_get_region(KivoHalMemoryRegionIdHeap);
    kivo_check(heap_region);
    kivo_check(heap_region->size_bytes <= xBlockAllocatedBit);

    uintptr_t address = (uintptr_t)heap_region->start;
    size_t total = heap_region->size_bytes;
    if(address & HEAP_ALIGNMENT_MASK) {
        uintptr_t aligned = (address + HEAP_ALIGNMENT_MASK) & ~(uintptr_t)HEAP_ALIGNMENT_MASK;
        total -= aligned - address;
        address = aligned;
    }
    heap_start = (uint8_t*)address;

    /* the end marker sits in the last aligned 8 bytes */
    uintptr_t end = (address + total - HEAP_STRUCT_SIZE) & ~(uintptr_t)HEAP_ALIGNMENT_MASK;
    pxEnd = (BlockLink_t*)end;
    pxEnd->xBlockSize = 0;
    pxEnd->pxNextFreeBlock = 0;

    /* one free block spans the rest */
    BlockLink_t* first = (BlockLink_t*)address;
    first->xBlockSize = (uint32_t)(end - address);
    first->pxNextFreeBlock = heap_link_make(pxEnd);
    xStart.pxNextFreeBlock = heap_link_make(first);
    xStart.xBlockSize = 0;

    xFreeBytesRemaining = first->xBlockSize;
    xMinimumEverFreeBytesRemaining = first->xBlockSize;
    HEAP_POISON((uint8_t*)first + HEAP_STRUCT_SIZE, first->xBlockSize - HEAP_STRUCT_SIZE);
}

/* Inserts a free block in address order, merging it with the free blocks
 * that end where it starts and start where it ends. */
static void prvInsertBlockIntoFreeList(BlockLink_t* pxBlockToInsert) {
    BlockLink_t* pxIterator = &xStart;
    while(heap_link_get(pxIterator->pxNextFreeBlock) < pxBlockToInsert) {
        pxIterator = heap_link_get(pxIterator->pxNextFreeBlock);
    }

    /* does the block before end where this one starts? */
    uint8_t* puc = (uint8_t*)pxIterator;
    if(pxIterator != &xStart && puc + pxIterator->xBlockSize == (uint8_t*)pxBlockToInsert) {
        pxIterator->xBlockSize += pxBlockToInsert->xBlockSize;
        /* the absorbed header becomes payload: wipe it too */
        memset(pxBlockToInsert, 0, HEAP_STRUCT_SIZE);
        HEAP_POISON(pxBlockToInsert, HEAP_STRUCT_SIZE);
        pxBlockToInsert = pxIterator;
    }

    /* does the block after start where this one ends? */
    puc = (uint8_t*)pxBlockToInsert;
    BlockLink_t* pxNext = heap_link_get(pxIterator->pxNextFreeBlock);
    if(puc + pxBlockToInsert->xBlockSize == (uint8_t*)pxNext && pxNext != pxEnd) {
        pxBlockToInsert->xBlockSize += pxNext->xBlockSize;
        pxBlockToInsert->pxNextFreeBlock = pxNext->pxNextFreeBlock;
        memset(pxNext, 0, HEAP_STRUCT_SIZE);
        HEAP_POISON(pxNext, HEAP_STRUCT_SIZE);
    } else {
        pxBlockToInsert->pxNextFreeBlock = heap_link_make(pxNext);
    }

    if(pxIterator != pxBlockToInsert) {
        pxIterator->pxNextFreeBlock = heap_link_make(pxBlockToInsert);
    }
}

/* ---------------------------------------------------------------------- */
/* Kernel heap interface */

void* pvPortMalloc(size_t xWantedSize) {
    if(kivo_kernel_is_isr()) {
        kivo_crash("memmgt in ISR");
    }

    if(pxEnd == NULL) {
        vTaskSuspendAll();
        {
            prvHeapInit();
            memmgr_heap_init_trace();
        }
        (void)xTaskResumeAll();
    }

    const size_t xRequestedSize = xWantedSize;
    void* pvReturn = NULL;

    vTaskSuspendAll();
    {
        /* sizes at or above 2^31 never fit the size field */
        if(xWantedSize > 0 && xWantedSize < xBlockAllocatedBit - HEAP_STRUCT_SIZE - HEAP_ALIGNMENT) {
            xWantedSize += HEAP_STRUCT_SIZE;
            xWantedSize = (xWantedSize + HEAP_ALIGNMENT_MASK) & ~(size_t)HEAP_ALIGNMENT_MASK;

            if(xWantedSize <= xFreeBytesRemaining) {
                /* first fit */
                BlockLink_t* pxPreviousBlock = &xStart;
                BlockLink_t* pxBlock = heap_link_get(xStart.pxNextFreeBlock);
                while(pxBlock->xBlockSize < xWantedSize && pxBlock->pxNextFreeBlock != 0) {
                    pxPreviousBlock = pxBlock;
                    pxBlock = heap_link_get(pxBlock->pxNextFreeBlock);
                }

                if(pxBlock != pxEnd) {
                    pvReturn = (uint8_t*)pxBlock + HEAP_STRUCT_SIZE;
                    HEAP_UNPOISON(pvReturn, pxBlock->xBlockSize - HEAP_STRUCT_SIZE);
                    pxPreviousBlock->pxNextFreeBlock = pxBlock->pxNextFreeBlock;

                    /* split when a useful block would remain */
                    if(pxBlock->xBlockSize - xWantedSize > HEAP_MINIMUM_BLOCK_SIZE) {
                        BlockLink_t* pxNewBlockLink = (BlockLink_t*)((uint8_t*)pxBlock + xWantedSize);
                        configASSERT((((uintptr_t)pxNewBlockLink) & HEAP_ALIGNMENT_MASK) == 0);
                        HEAP_POISON(
                            (uint8_t*)pxNewBlockLink + HEAP_STRUCT_SIZE,
                            pxBlock->xBlockSize - xWantedSize - HEAP_STRUCT_SIZE);
                        pxNewBlockLink->xBlockSize = pxBlock->xBlockSize - (uint32_t)xWantedSize;
                        pxBlock->xBlockSize = (uint32_t)xWantedSize;
                        prvInsertBlockIntoFreeList(pxNewBlockLink);
                    }

                    xFreeBytesRemaining -= pxBlock->xBlockSize;
                    if(xFreeBytesRemaining < xMinimumEverFreeBytesRemaining) {
                        xMinimumEverFreeBytesRemaining = xFreeBytesRemaining;
                    }

                    pxBlock->xBlockSize |= xBlockAllocatedBit;
                    pxBlock->pxNextFreeBlock = 0;
                }
            }
        }

        if(pvReturn) {
            memmgr_heap_trace_alloc(
                pvReturn,
                ((const BlockLink_t*)((uint8_t*)pvReturn - HEAP_STRUCT_SIZE))->xBlockSize &
                    ~xBlockAllocatedBit);
        }
    }
    (void)xTaskResumeAll();

    configASSERT((((uintptr_t)pvReturn) & HEAP_ALIGNMENT_MASK) == 0);

    if(pvReturn == NULL) {
        if(xRequestedSize == 0) {
            kivo_crash("malloc(0)");
        } else {
            kivo_crash("out of memory");
        }
    }

    memset(pvReturn, 0, xRequestedSize);
    return pvReturn;
}

void vPortFree(void* pv) {
    if(kivo_kernel_is_isr()) {
        kivo_crash("memmgt in ISR");
    }
    if(pv == NULL) return;

    /* a pointer outside the heap has no header to read */
    kivo_assert(pxEnd != NULL);
    kivo_assert((uint8_t*)pv >= heap_start + HEAP_STRUCT_SIZE && (uint8_t*)pv < (uint8_t*)pxEnd);

    uint8_t* puc = (uint8_t*)pv - HEAP_STRUCT_SIZE;
    BlockLink_t* pxLink = (BlockLink_t*)puc;

    configASSERT((pxLink->xBlockSize & xBlockAllocatedBit) != 0);
    configASSERT(pxLink->pxNextFreeBlock == 0);
    pxLink->xBlockSize &= ~xBlockAllocatedBit;

    vTaskSuspendAll();
    {
        kivo_assert(pxLink->xBlockSize >= HEAP_STRUCT_SIZE);
        kivo_assert(pxLink->xBlockSize - HEAP_STRUCT_SIZE < heap_region->size_bytes);
        kivo_assert(puc + pxLink->xBlockSize <= (uint8_t*)pxEnd);

        xFreeBytesRemaining += pxLink->xBlockSize;
        memmgr_heap_trace_free(pv);
        /* no code ever sees stale data */
        memset(pv, 0, pxLink->xBlockSize - HEAP_STRUCT_SIZE);
        HEAP_POISON(pv, pxLink->xBlockSize - HEAP_STRUCT_SIZE);
        prvInsertBlockIntoFreeList(pxLink);
    }
    (void)xTaskResumeAll();
}

size_t xPortGetTotalHeapSize(void) {
    if(heap_region == NULL) heap_region = kivo_hal_memory_get_region(KivoHalMemoryRegionIdHeap);
    kivo_assert(heap_region);
    return heap_region->size_bytes;
}

size_t xPortGetFreeHeapSize(void) {
    return xFreeBytesRemaining;
}

size_t xPortGetMinimumEverFreeHeapSize(void) {
    return xMinimumEverFreeBytesRemaining;
}

void memmgr_heap_reset(void) {
    pxEnd = NULL;
    xStart.pxNextFreeBlock = 0;
    xStart.xBlockSize = 0;
    xFreeBytesRemaining = 0;
    xMinimumEverFreeBytesRemaining = 0;
    heap_region = NULL;
    heap_start = NULL;
    memmgr_heap_thread_dict = NULL;
    memmgr_heap_thread_trace_depth = 0;
}

size_t memmgr_heap_get_block_payload(const void* pointer) {
    kivo_assert(pointer);
    const BlockLink_t* link = (const BlockLink_t*)((const uint8_t*)pointer - HEAP_STRUCT_SIZE);
    kivo_assert(link->xBlockSize & xBlockAllocatedBit);
    return (link->xBlockSize & ~xBlockAllocatedBit) - HEAP_STRUCT_SIZE;
}
