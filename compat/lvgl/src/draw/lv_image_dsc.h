/**
 * @file lv_image_dsc.h
 * Image header and image descriptor: the layout shared by images compiled
 * into the program, image files (".bin" layout) and draw buffers.
 */
#ifndef LV_IMAGE_DSC_H
#define LV_IMAGE_DSC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** First byte of every header written by this library version. */
#define LV_IMAGE_HEADER_MAGIC (0x19)

typedef enum {
    /** the colour channels are already multiplied by alpha */
    LV_IMAGE_FLAGS_PREMULTIPLIED = 0x0001,
    /** the body is a compression header followed by compressed data */
    LV_IMAGE_FLAGS_COMPRESSED = 0x0008,
    /** the data was allocated and may be freed by its owner */
    LV_IMAGE_FLAGS_ALLOCATED = 0x0010,
    /** the data may be changed (draw buffers only) */
    LV_IMAGE_FLAGS_MODIFIABLE = 0x0020,
    /** free for the application */
    LV_IMAGE_FLAGS_USER1 = 0x0100,
    LV_IMAGE_FLAGS_USER2 = 0x0200,
    LV_IMAGE_FLAGS_USER3 = 0x0400,
    LV_IMAGE_FLAGS_USER4 = 0x0800,
    LV_IMAGE_FLAGS_USER5 = 0x1000,
    LV_IMAGE_FLAGS_USER6 = 0x2000,
    LV_IMAGE_FLAGS_USER7 = 0x4000,
    LV_IMAGE_FLAGS_USER8 = 0x8000,
} lv_image_flags_t;

typedef enum {
    LV_IMAGE_COMPRESS_NONE = 0,
    LV_IMAGE_COMPRESS_RLE = 1,
    LV_IMAGE_COMPRESS_LZ4 = 2,
} lv_image_compress_t;

/**
 * The 12-byte header in front of every image (little-endian in files).
 * `cf` is an lv_color_format_t code; `stride` is bytes per row.
 */
typedef struct {
    uint32_t magic : 8;
    uint32_t cf : 8;
    uint32_t flags : 16;

    uint32_t w : 16;
    uint32_t h : 16;

    uint32_t stride : 16;
    uint32_t reserved_2 : 16;
} lv_image_header_t;

/** The compression header that starts a compressed body. */
typedef struct {
    uint32_t method : 4; /* lv_image_compress_t */
    uint32_t reserved : 28;
    uint32_t compressed_size;
    uint32_t decompressed_size;
    const uint8_t* data;
} lv_image_compressed_t;

/** An image in memory: header, then `data_size` bytes of body at `data`. */
typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
    const void* reserved;
    const void* reserved_2;
} lv_image_dsc_t;

#ifdef __cplusplus
}
#endif

#endif
