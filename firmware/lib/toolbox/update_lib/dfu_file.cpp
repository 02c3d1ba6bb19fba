/*
 * Checks and applies DfuSe update files. The whole-file CRC and the prefix and suffix checks come
 * first, and the header check yields the target count that the two walks take.
 * dfu_file_check_targets walks every target and element by absolute offsets without running the
 * page task, so a bad layout is found before flash is touched. dfu_file_process_targets then walks
 * the same layout by the running file position, relying on each element's data being consumed
 * whole, by reads or by a skipping seek. Each element goes to the task one page-sized chunk at a
 * time, with page indexes counted from the geometry base.
 */
#include "dfu_file.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>
#include <toolbox/crc32_calc.h>

#define TAG "DfuFile"

// Highest page index the 8-bit page argument of the page tasks can name.
#define DFU_FILE_LAST_PAGE_INDEX 255

static void dfu_file_progress(const DfuUpdateTask* task, uint8_t percent) {
    if(task->progress_cb) task->progress_cb(percent, task->context);
}

bool dfu_file_validate_crc(File* dfuf, DfuPageTaskProgressCb progress_cb, void* context) {
    kivo_check(dfuf);
    if(!storage_file_is_open(dfuf)) return false;
    // the CRC over data plus the stored (non-inverted) CRC comes out as all ones
    uint32_t crc = crc32_calc_file(dfuf, progress_cb, context);
    return crc == DFU_CRC_RESIDUE;
}

uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params) {
    kivo_check(dfuf);
    kivo_check(reference_params);
    if(!storage_file_is_open(dfuf)) return 0;

    uint64_t file_size = storage_file_size(dfuf);
    if(file_size < sizeof(DfuPrefix) + sizeof(DfuSuffix) || file_size > UINT32_MAX) return 0;

    DfuPrefix prefix;
    if(!storage_file_seek(dfuf, 0, true)) return 0;
    if(storage_file_read(dfuf, &prefix, sizeof(prefix)) != sizeof(prefix)) return 0;
    if(memcmp(prefix.szSignature, DFU_SIGNATURE, sizeof(prefix.szSignature)) != 0) return 0;
    if(prefix.bVersion != DFU_VERSION) return 0;
    if(prefix.DFUImageSize != file_size - sizeof(DfuSuffix)) return 0;

    DfuSuffix suffix;
    if(!storage_file_seek(dfuf, (uint32_t)(file_size - sizeof(DfuSuffix)), true)) return 0;
    if(storage_file_read(dfuf, &suffix, sizeof(suffix)) != sizeof(suffix)) return 0;
    if(suffix.bLength != DFU_SUFFIX_LENGTH) return 0;
    if(suffix.bcdDFU != DFU_BCD_DFU) return 0;
    if(suffix.idVendor != reference_params->vendor) return 0;
    if(suffix.idProduct != reference_params->product) return 0;
    if(suffix.bcdDevice != reference_params->device) return 0;

    // A well-formed file with no targets also gives 0, the same as a failed check.
    return prefix.bTargets;
}

// Whether the address filter lets the element through; it sees the first and
// the last byte (an element that ends exactly at the end of flash is inside).
static bool dfu_file_element_passes_filter(const DfuUpdateTask* task, uint32_t address, uint32_t size) {
    if(!task->address_cb) return true;
    // For a 0x2000-byte element at 0x08000000 the last byte is 0x08001FFF; an empty element is
    // judged by its address alone.
    uint64_t last = size ? (uint64_t)address + size - 1 : address;
    if(last > UINT32_MAX) return false;
    return task->address_cb(address, task->context) && task->address_cb((size_t)last, task->context);
}

// Whether every byte of the element lies in the flash, on pages the 8-bit
// page argument can name (an element past page 255 would wrap onto page 0).
static bool dfu_file_element_fits(const DfuFlashGeometry* geometry, uint32_t address, uint32_t size) {
    uint64_t last = size ? (uint64_t)address + size - 1 : address;
    if(address < geometry->base || last >= geometry->end) return false;
    // Page index of the last byte: with base 0x08000000 and 8 KiB pages, last 0x081FFFFF gives
    // 0x1FFFFF / 0x2000 = 255, still allowed; one page more gives 256 and fails.
    return (last - geometry->base) / geometry->page_size <= DFU_FILE_LAST_PAGE_INDEX;
}

DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(
    const DfuUpdateTask* task,
    File* dfuf,
    const ImageElementHeader* header) {
    kivo_check(task);
    kivo_check(dfuf);
    kivo_check(header);

    const uint32_t address = header->dwElementAddress;
    const uint32_t size = header->dwElementSize;
    const DfuFlashGeometry* geometry = &task->geometry;
    const uint32_t page_size = geometry->page_size;
    // The alignment mask and the page arithmetic below need a nonzero power-of-two page size.
    kivo_check(page_size && (page_size & (page_size - 1)) == 0);

    dfu_file_progress(task, 0);

    // With 0x2000-byte pages, address 0x08001000 leaves 0x1000 under the mask and is refused.
    if(address & (page_size - 1)) {
        KIVO_LOG_E(TAG, "Element at 0x%08lX is not page aligned", (unsigned long)address);
        return UpdateBlockResult_Failed;
    }

    if(!dfu_file_element_passes_filter(task, address, size)) {
        // The data is skipped by a relative seek so the file stands at the next element header,
        // where dfu_file_process_targets reads it.
        if(!storage_file_seek(dfuf, size, false)) return UpdateBlockResult_Failed;
        dfu_file_progress(task, 100);
        KIVO_LOG_W(
            TAG,
            "Update task address callback failed for element at 0x%08lX, size %lu, skipping",
            (unsigned long)address,
            (unsigned long)size);
        return UpdateBlockResult_Skipped;
    }

    if(!dfu_file_element_fits(geometry, address, size)) {
        KIVO_LOG_E(
            TAG,
            "Element at 0x%08lX, size %lu reaches past page %d or the flash",
            (unsigned long)address,
            (unsigned long)size,
            DFU_FILE_LAST_PAGE_INDEX);
        return UpdateBlockResult_Failed;
    }

    uint8_t* buffer = (uint8_t*)malloc(page_size);
    KIVO_LOG_D(TAG, "Processing update element at 0x%08lX, size %lu", (unsigned long)address, (unsigned long)size);

    uint32_t done = 0;
    while(done < size) {
        // The last chunk may be short: a 0x2800-byte element with 0x2000-byte pages goes as 0x2000
        // then 0x800 bytes.
        uint32_t chunk = size - done;
        if(chunk > page_size) chunk = page_size;
        // a page is handed over whole: the next call would erase it again
        size_t read = storage_file_read(dfuf, buffer, chunk);
        if(read != chunk) {
            KIVO_LOG_E(
                TAG,
                "Short read in element at 0x%08lX: %lu of %lu bytes",
                (unsigned long)(address + done),
                (unsigned long)read,
                (unsigned long)chunk);
            break;
        }
        // Alignment makes each chunk start a page, and the earlier fit check keeps this index at
        // most 255, so the 8-bit cast below does not wrap.
        uint32_t page = (address + done - geometry->base) / page_size;
        // A task that returns false stops the loop with done short of size, which reports Failed.
        if(!task->task_cb((uint8_t)page, buffer, (uint16_t)read, task->context)) break;
        done += chunk;
        // Progress is computed in 64 bits: done 0x2000 of 0x2800 gives 80.
        dfu_file_progress(task, (uint8_t)((uint64_t)done * 100 / size));
    }

    free(buffer);
    return done == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
}

bool dfu_file_check_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    kivo_check(task);
    kivo_check(dfuf);
    const DfuFlashGeometry* geometry = &task->geometry;
    kivo_check(geometry->page_size && (geometry->page_size & (geometry->page_size - 1)) == 0);

    uint64_t file_size = storage_file_size(dfuf);
    if(file_size < sizeof(DfuPrefix) + sizeof(DfuSuffix)) return false;
    const uint64_t image_end = file_size - sizeof(DfuSuffix);
    // Offsets are tracked in 64 bits from just past the file prefix, and every read is first
    // bounded by the image end before the suffix.
    uint64_t position = sizeof(DfuPrefix);

    for(uint8_t target = 0; target < n_targets; target++) {
        TargetPrefix prefix;
        if(position + sizeof(prefix) > image_end || !storage_file_seek(dfuf, (uint32_t)position, true) ||
           storage_file_read(dfuf, &prefix, sizeof(prefix)) != sizeof(prefix)) {
            KIVO_LOG_E(TAG, "Target %u is cut short", (unsigned)target);
            return false;
        }
        position += sizeof(prefix);
        for(uint32_t element = 0; element < prefix.dwNbElements; element++) {
            ImageElementHeader header;
            if(position + sizeof(header) > image_end || storage_file_read(dfuf, &header, sizeof(header)) != sizeof(header)) {
                KIVO_LOG_E(TAG, "Element %lu of target %u is cut short", (unsigned long)element, (unsigned)target);
                return false;
            }
            position += sizeof(header);
            const uint32_t address = header.dwElementAddress;
            const uint32_t size = header.dwElementSize;
            // Comparing against the remaining bytes keeps the sum from overflowing; position is at
            // most image_end here because the header fit.
            if(size > image_end - position) {
                KIVO_LOG_E(
                    TAG, "Element at 0x%08lX, size %lu runs past the image", (unsigned long)address, (unsigned long)size);
                return false;
            }
            if(address & (geometry->page_size - 1)) {
                KIVO_LOG_E(TAG, "Element at 0x%08lX is not page aligned", (unsigned long)address);
                return false;
            }
            // skipped in the write pass, with its warning there
            if(dfu_file_element_passes_filter(task, address, size) && !dfu_file_element_fits(geometry, address, size)) {
                KIVO_LOG_E(
                    TAG,
                    "Element at 0x%08lX, size %lu reaches past page %d or the flash",
                    (unsigned long)address,
                    (unsigned long)size,
                    DFU_FILE_LAST_PAGE_INDEX);
                return false;
            }
            position += size;
            // Absolute seek to the next element header or target prefix, so the walk does not
            // depend on how much data was read.
            if(!storage_file_seek(dfuf, (uint32_t)position, true)) return false;
        }
    }
    // Bytes left between the last element and the suffix make the layout invalid, e.g. elements
    // ending at byte 500 of a 510-byte image.
    if(position != image_end) {
        KIVO_LOG_E(
            TAG,
            "Elements end at byte %lu of an image of %lu",
            (unsigned long)position,
            (unsigned long)image_end);
        return false;
    }
    return true;
}

bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    kivo_check(task);
    kivo_check(dfuf);
    // The forward walk follows the file position from header to data to header, on a layout that
    // dfu_file_check_targets walks without running the task.
    if(!storage_file_seek(dfuf, sizeof(DfuPrefix), true)) return false;

    for(uint8_t target = 0; target < n_targets; target++) {
        TargetPrefix prefix;
        if(storage_file_read(dfuf, &prefix, sizeof(prefix)) != sizeof(prefix)) return false;
        for(uint32_t element = 0; element < prefix.dwNbElements; element++) {
            ImageElementHeader header;
            if(storage_file_read(dfuf, &header, sizeof(header)) != sizeof(header)) return false;
            // A skipped element has already been seeked past, so only Failed stops the walk.
            if(dfu_file_perform_task_for_update_pages(task, dfuf, &header) == UpdateBlockResult_Failed) {
                return false;
            }
        }
    }
    return true;
}
