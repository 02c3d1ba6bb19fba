/*
 * Computes CRC-32 four bits at a time from a 16-entry table, over memory buffers and over whole
 * files read in 512-byte blocks.
 */
#include "crc32_calc.h"

#include <core/check.h>

#define CRC32_CALC_FILE_BLOCK 512u

// CRC of each 4-bit value, reflected polynomial 0xEDB88320.
static const uint32_t crc32_calc_nibble_table[16] = {
    0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
    0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C,
};

uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size) {
    kivo_check(buffer || size == 0);
    const uint8_t* bytes = (const uint8_t*)buffer;
    // Inverting on the way in and out lets results chain: feeding the result for A back in with B
    // gives the same CRC as A and B in one call.
    crc = ~crc;
    for(size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        // Two nibble steps consume the 8 bits of each byte.
        crc = (crc >> 4) ^ crc32_calc_nibble_table[crc & 0x0F];
        crc = (crc >> 4) ^ crc32_calc_nibble_table[crc & 0x0F];
    }
    return ~crc;
}

uint32_t crc32_calc_file(File* file, FileCrcProgressCb progress_cb, void* context) {
    kivo_check(file);
    kivo_check(storage_file_is_open(file));
    // Rewinds to the start whatever the file's current position.
    bool rewound = storage_file_seek(file, 0, true);
    kivo_check(rewound);

    uint8_t* block = (uint8_t*)malloc(CRC32_CALC_FILE_BLOCK);
    uint64_t file_size = storage_file_size(file);
    uint64_t done = 0;
    uint32_t crc = 0;
    while(true) {
        size_t read = storage_file_read(file, block, CRC32_CALC_FILE_BLOCK);
        if(read == 0) break;
        crc = crc32_calc_buffer(crc, block, read);
        done += read;
        // Reports only when the total is a multiple of 512, so only after full blocks, and a zero
        // size is skipped. Example: a 1300-byte file reports 39 and then 78, and nothing for the
        // last 276 bytes.
        if(progress_cb && file_size && (done % CRC32_CALC_FILE_BLOCK) == 0) {
            progress_cb((uint8_t)(done * 100 / file_size), context);
        }
        if(storage_file_eof(file)) break;
    }
    free(block);
    return crc;
}
