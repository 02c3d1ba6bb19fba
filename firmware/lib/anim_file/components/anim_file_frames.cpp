/*
 * Reads the stored frame at the offset the sequencer asks for, checks its header against the
 * decoder's buffer sizes, and produces RGB888 in the caller's buffer. Raw bodies land directly in
 * the packed target; RLE bodies land in the encoded buffer and are decompressed into it. Gray4 is
 * then expanded from nibbles to pixels.
 */
#include "anim_file_i.h"

#include <string.h>

#include <kivo.h>
#include <toolbox/rle_encode.h>

// Expands a packed Gray4 frame into RGB888: each level into all three bytes
// of its pixel, as (level << 4), so level 15 becomes 0xF0.
static void anim_file_frames_expand_gray4(AnimFile* anim) {
    const uint8_t* packed = anim->img.packed_buffer;
    uint8_t* out = anim->img.color_buffer;
    const size_t pixels = (size_t)anim->meta.header.width * anim->meta.header.height;
    size_t pixel = 0;
    // A byte 0x3A gives pixels of 0x30 and 0xA0; the pixel count bounds the second half of the
    // last byte.
    for(size_t i = 0; i < anim->meta.packed_size && pixel < pixels; i++) {
        const uint8_t levels[2] = {(uint8_t)(packed[i] & 0xF0), (uint8_t)((packed[i] * 16) & 0xFF)};
        for(size_t half = 0; half < 2 && pixel < pixels; half++, pixel++) {
            memset(out + pixel * 3, levels[half], 3);
        }
    }
}

bool anim_file_frames_load(AnimFile* anim) {
    const bool gray4 = anim->meta.color_format == AnimFileColorFormatGray4;
    // Rgb888 frames are packed and output alike, so they decode straight into the caller's buffer.
    uint8_t* packed = gray4 ? anim->img.packed_buffer : anim->img.color_buffer;

    AnimFileFrameHeader header;
    if(!storage_file_seek(anim->file, anim->seq.requested_file_frame, true) ||
       storage_file_read(anim->file, &header, sizeof(header)) != sizeof(header)) {
        KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
        return false;
    }

    // where does the body go, and may it be that long?
    uint8_t* body;
    bool fits;
    switch(header.encoding) {
    case AnimFileFrameEncodingRle:
        body = anim->img.encoded_buffer;
        // An RLE body may be any length up to the header's maximum, which is the size of the
        // encoded buffer.
        fits = header.encoded_length <= anim->meta.header.max_encoded_length;
        break;
    case AnimFileFrameEncodingRaw:
        body = packed;
        // A raw body must be exactly one packed frame.
        fits = header.encoded_length == anim->meta.packed_size;
        break;
    default:
        body = nullptr;
        fits = false;
        break;
    }
    // A zero duration is rejected because the sequencer treats a remaining duration of 0 as ended.
    if(!fits || header.duration == 0) {
        KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
        return false;
    }
    if(storage_file_read(anim->file, body, header.encoded_length) != header.encoded_length) {
        KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
        return false;
    }
    anim->seq.loaded_file_frame = anim->seq.requested_file_frame;
    anim->seq.frame_hdr = header;
    // a range's duration override left here is kept
    if(anim->seq.remaining_duration == 0) anim->seq.remaining_duration = header.duration;

    if(header.encoding == AnimFileFrameEncodingRle) {
        size_t decoded = 0;
        const size_t block = gray4 ? ANIM_FILE_RLE_BLOCK_GRAY4 : ANIM_FILE_RLE_BLOCK_RGB888;
        // Decompression must fill the packed frame exactly, or stale pixels would remain.
        if(!rle_decompress(body, header.encoded_length, packed, anim->meta.packed_size, block, &decoded) ||
           decoded != anim->meta.packed_size) {
            KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
            return false;
        }
    }
    if(gray4) anim_file_frames_expand_gray4(anim);
    return true;
}
