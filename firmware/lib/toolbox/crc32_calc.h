#pragma once

// CRC-32 (the reflected polynomial 0xEDB88320 of zlib, Ethernet, gzip) of
// buffers and files. A small nibble table keeps the code and its table tiny
// (64 bytes of table instead of 1 KiB).

#include <stddef.h>
#include <stdint.h>

#include <storage.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Continues `crc` (0 to start) over `size` bytes; the pre- and
 * post-inversions are inside, so the result can be fed back. */
uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size);

/** Progress of crc32_calc_file in percent. */
typedef void (*FileCrcProgressCb)(uint8_t progress, void* context);

/** CRC-32 of an open file from its start to its end (or to the first read
 * that returns nothing). `progress_cb` may be null. */
uint32_t crc32_calc_file(File* file, FileCrcProgressCb progress_cb, void* context);

#ifdef __cplusplus
}
#endif
