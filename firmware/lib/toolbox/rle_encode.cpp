/*
 * Expands a run-length stream into a caller's buffer one control byte at a time. Each step checks
 * the room left in the source and in the destination before copying, and the number of bytes
 * written is reported even when decoding stops early.
 */
#include "rle_encode.h"

#include <core/check.h>
#include <string.h>

#define RLE_LITERAL_FLAG 0x80u
#define RLE_COUNT_MASK 0x7Fu

bool rle_decompress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t blk_size,
    size_t* result_len) {
    kivo_check(src || src_len == 0);
    kivo_check(dest || dest_len == 0);
    kivo_check(blk_size > 0);
    kivo_check(result_len);

    size_t in = 0;
    size_t out = 0;
    bool ok = true;
    while(in < src_len) {
        uint8_t control = src[in++];
        size_t count = control & RLE_COUNT_MASK;
        // Example with blk_size 4: control 0x83 is three literal blocks, so 12 bytes are read and
        // 12 written; control 0x03 reads one 4-byte block and writes it three times. A count of 0
        // writes nothing, but in the repeat case it still consumes one block.
        size_t run = count * blk_size;
        size_t data = (control & RLE_LITERAL_FLAG) ? run : blk_size;
        // data past the source, or output past the destination?
        if(data > src_len - in || run > dest_len - out) {
            ok = false;
            break;
        }
        if(control & RLE_LITERAL_FLAG) {
            memcpy(dest + out, src + in, run);
            out += run;
        } else {
            for(size_t i = 0; i < count; i++) {
                memcpy(dest + out, src + in, blk_size);
                out += blk_size;
            }
        }
        in += data;
    }
    *result_len = out;
    return ok;
}
