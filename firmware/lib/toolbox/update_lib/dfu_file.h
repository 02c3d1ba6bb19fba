/**
 * @file dfu_file.h
 * DfuSe files (the ST extension of the DFU 1.1 file format): whole-file CRC,
 * prefix and suffix checks, and a walk over the image elements that hands
 * each 8 KiB flash page of data to a page task.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>

#pragma pack(push, 1)

typedef struct {
    char szSignature[5]; // "DfuSe"
    uint8_t bVersion; // 1
    uint32_t DFUImageSize; // file size without the suffix
    uint8_t bTargets;
} DfuPrefix;

typedef struct {
    char szSignature[6]; // "Target"
    uint8_t bAlternateSetting;
    uint8_t bTargetNamed;
    uint8_t _pad[3];
    char szTargetName[255];
    uint32_t dwTargetSize;
    uint32_t dwNbElements;
} TargetPrefix;

typedef struct {
    uint32_t dwElementAddress; // absolute flash address
    uint32_t dwElementSize; // data bytes that follow
} ImageElementHeader;

typedef struct {
    uint16_t bcdDevice;
    uint16_t idProduct;
    uint16_t idVendor;
    uint16_t bcdDFU; // 0x011A
    uint8_t ucDfuSignature_U;
    uint8_t ucDfuSignature_F;
    uint8_t ucDfuSignature_D;
    uint8_t bLength; // 16
    uint32_t dwCRC;
} DfuSuffix;

#pragma pack(pop)

static_assert(sizeof(DfuPrefix) == 11, "DfuSe prefix is 11 bytes");
static_assert(sizeof(TargetPrefix) == 274, "DfuSe target prefix is 274 bytes");
static_assert(sizeof(ImageElementHeader) == 8, "DfuSe element header is 8 bytes");
static_assert(sizeof(DfuSuffix) == 16, "DFU suffix is 16 bytes");

#define DFU_SIGNATURE "DfuSe"
#define DFU_VERSION 1
#define DFU_SUFFIX_LENGTH 16
#define DFU_BCD_DFU 0x011A
/** The CRC of a whole well-formed file, suffix included. */
#define DFU_CRC_RESIDUE 0xFFFFFFFFUL

typedef struct {
    uint16_t vendor;
    uint16_t product;
    uint16_t device;
} DfuValidationParams;

typedef enum {
    UpdateBlockResult_Unknown = 0,
    UpdateBlockResult_OK = 1,
    UpdateBlockResult_Skipped = 2,
    UpdateBlockResult_Failed = 3,
} DfuUpdateBlockResult;

/** Works on one page of data: `length` bytes at the start of flash page `page_index`. */
typedef bool (*DfuPageTaskCb)(uint8_t page_index, const uint8_t* data, uint16_t length, void* context);
typedef void (*DfuPageTaskProgressCb)(uint8_t percent, void* context);
/** Whether an address may be worked on; may be null. */
typedef bool (*DfuAddressValidationCb)(size_t address, void* context);

/** The flash the elements go to, as the page tasks see it. */
typedef struct {
    uint32_t base; // address of page 0
    uint32_t page_size; // bytes, a power of two
    uint32_t end; // first address past the flash
} DfuFlashGeometry;

typedef struct {
    DfuPageTaskCb task_cb;
    DfuPageTaskProgressCb progress_cb;
    DfuAddressValidationCb address_cb; // gets an element's first and last byte
    void* context;
    DfuFlashGeometry geometry;
} DfuUpdateTask;

/** True when the CRC over the whole file is the DFU residue. */
bool dfu_file_validate_crc(File* dfuf, DfuPageTaskProgressCb progress_cb, void* context);

/** The number of targets, 0 when the prefix or suffix is invalid. */
uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params);

/** Walks every element of every target once without running the page task:
 * each header is there, each element is page aligned, ends inside the image
 * and (unless the address filter skips it) inside the flash and within page
 * 255, and the elements add up to the whole image. Run before the first page
 * is touched, so that a bad later element leaves the flash as it was. */
bool dfu_file_check_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets);

/** Runs the task over every element of every target; false at the first failure. */
bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets);

/** Runs the task over one element whose data starts at the file position. */
DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(
    const DfuUpdateTask* task,
    File* dfuf,
    const ImageElementHeader* header);
