#include "dfu_file.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>
#include <toolbox/crc32_calc.h>
#include <kivo_hal_flash.h>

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

    return prefix.bTargets;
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
    const uint32_t page_size = kivo_hal_flash_get_page_size();

    dfu_file_progress(task, 0);

    if(address & (page_size - 1)) {
        KIVO_LOG_E(TAG, "Element at 0x%08lX is not page aligned", (unsigned long)address);
        return UpdateBlockResult_Failed;
    }

    if(task->address_cb &&
       (!task->address_cb(address, task->context) || !task->address_cb((size_t)address + size, task->context))) {
        if(!storage_file_seek(dfuf, size, false)) return UpdateBlockResult_Failed;
        dfu_file_progress(task, 100);
        KIVO_LOG_W(
            TAG,
            "Update task address callback failed for element at 0x%08lX, size %lu, skipping",
            (unsigned long)address,
            (unsigned long)size);
        return UpdateBlockResult_Skipped;
    }

    // The page argument is 8 bits wide: an element reaching past page 255
    // would wrap onto the first pages. Refuse it before touching any page.
    if(size > 0) {
        uint64_t last_address = (uint64_t)address + size - 1;
        int16_t first_page = kivo_hal_flash_get_page_number(address);
        int16_t last_page =
            last_address > UINT32_MAX ? -1 : kivo_hal_flash_get_page_number((size_t)last_address);
        if(first_page < 0 || last_page < 0 || last_page > DFU_FILE_LAST_PAGE_INDEX) {
            KIVO_LOG_E(
                TAG,
                "Element at 0x%08lX, size %lu reaches past page %d",
                (unsigned long)address,
                (unsigned long)size,
                DFU_FILE_LAST_PAGE_INDEX);
            return UpdateBlockResult_Failed;
        }
    }

    uint8_t* buffer = (uint8_t*)malloc(page_size);
    KIVO_LOG_D(TAG, "Processing update element at 0x%08lX, size %lu", (unsigned long)address, (unsigned long)size);

    uint32_t done = 0;
    while(done < size) {
        uint32_t chunk = size - done;
        if(chunk > page_size) chunk = page_size;
        size_t read = storage_file_read(dfuf, buffer, chunk);
        if(read == 0) break;
        int16_t page = kivo_hal_flash_get_page_number(address + done);
        if(page < 0) break;
        if(!task->task_cb((uint8_t)page, buffer, (uint16_t)read, task->context)) break;
        done += read;
        dfu_file_progress(task, (uint8_t)((uint64_t)done * 100 / size));
    }

    free(buffer);
    return done == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
}

bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    kivo_check(task);
    kivo_check(dfuf);
    if(!storage_file_seek(dfuf, sizeof(DfuPrefix), true)) return false;

    for(uint8_t target = 0; target < n_targets; target++) {
        TargetPrefix prefix;
        if(storage_file_read(dfuf, &prefix, sizeof(prefix)) != sizeof(prefix)) return false;
        for(uint32_t element = 0; element < prefix.dwNbElements; element++) {
            ImageElementHeader header;
            if(storage_file_read(dfuf, &header, sizeof(header)) != sizeof(header)) return false;
            if(dfu_file_perform_task_for_update_pages(task, dfuf, &header) == UpdateBlockResult_Failed) {
                return false;
            }
        }
    }
    return true;
}
