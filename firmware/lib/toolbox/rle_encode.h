#pragma once

// Run-length decoding of block streams (animation frames).
//
// The source is a sequence of control bytes c, each followed by its data;
// n = c & 0x7F blocks of `blk_size` bytes. Bit 7 set: n literal blocks
// follow. Bit 7 clear: one block follows, to be written n times.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Decodes all of `src` into `dest`. False when a run would pass
 * `dest_len` or a control byte's data would pass the end of the source.
 * `result_len` receives the bytes written (also on failure). */
bool rle_decompress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t blk_size,
    size_t* result_len);

#ifdef __cplusplus
}
#endif
