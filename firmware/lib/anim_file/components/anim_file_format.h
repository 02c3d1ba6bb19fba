/**
 * @file anim_file_format.h
 * The ".anim" file layout ("bicycle0"): a 36-byte header, the sections chunk
 * (named ranges of display frames), then the frames chunk (stored frames,
 * each a 4-byte header and its body). Every multi-byte field is
 * little-endian and unaligned; the structures are packed.
 *
 * Shared by the decoder and by the host tool that writes these files.
 */
#pragma once

#include <stdint.h>

#define ANIM_FILE_SIGNATURE "bicycle0"
#define ANIM_FILE_SIGNATURE_LENGTH 8

typedef enum {
    AnimFileFlagMAX = 1, // no flag is defined: the field must be 0
} AnimFileFlag;

typedef enum {
    AnimFileColorFormatRgb888 = 0, // 3 bytes a pixel, blue, green, red
    AnimFileColorFormatGray4 = 1, // 2 pixels a byte, the left one in the high nibble
} AnimFileColorFormat;

typedef enum {
    AnimFileFrameEncodingRaw = 0, // the body is the packed frame
    AnimFileFrameEncodingRle = 1, // the body is the packed frame, run-length encoded
} AnimFileFrameEncoding;

#pragma pack(push, 1)

typedef struct {
    char signature[ANIM_FILE_SIGNATURE_LENGTH]; // "bicycle0", no terminator
    uint8_t flags; // AnimFileFlag: none defined, 0
    uint8_t width; // pixels
    uint8_t height; // pixels
    uint8_t color_format; // AnimFileColorFormat
    uint8_t fps; // display frames per second
    uint16_t max_encoded_length; // largest run-length-encoded body, bytes; 0: none
    uint8_t _unused;
    uint32_t sections_chunk_length; // bytes, follows the header
    uint32_t frames_chunk_length; // bytes, follows the sections chunk
    uint32_t section_count; // section records, at least 1
    uint32_t file_frame_count; // stored frames
    uint32_t display_frame_count; // display frames of the whole animation, at least 1
} AnimFileHeader;

// Fixed part of a section record; the NUL-terminated name follows it.
typedef struct {
    uint32_t start; // first display frame index
    uint32_t end; // last display frame index, inclusive
    uint32_t frame_offs; // file offset of the frame header shown at `start`
    uint8_t duration_override; // display frames the stored frame still lasts at `start`; 0: all of it
} AnimFileSection;

typedef struct {
    uint8_t encoding; // AnimFileFrameEncoding
    uint8_t duration; // display frames the stored frame is shown
    uint16_t encoded_length; // body bytes that follow
} AnimFileFrameHeader;

#pragma pack(pop)

static_assert(sizeof(AnimFileHeader) == 36, "animation file header is 36 bytes");
static_assert(sizeof(AnimFileSection) == 13, "section record is 13 bytes before its name");
static_assert(sizeof(AnimFileFrameHeader) == 4, "frame header is 4 bytes");

// A section record with the shortest name (one NUL byte).
#define ANIM_FILE_SECTION_MIN_LENGTH (sizeof(AnimFileSection) + 1)

// The section every file starts with, covering all display frames.
#define ANIM_FILE_SECTION_DEFAULT "default"

// Bytes of one run-length block: a pixel for Rgb888, a byte (two pixels) for Gray4.
#define ANIM_FILE_RLE_BLOCK_RGB888 3
#define ANIM_FILE_RLE_BLOCK_GRAY4 1
