/**
 * @file lv_bin_decoder.cpp
 * The library's own image layout, from descriptors and from files.
 *
 * Every size read from a file is checked against the file's length before
 * anything is allocated or read, so a malformed file fails with a log line
 * instead of an allocation the heap cannot give or a read past a buffer.
 */
#include "lv_bin_decoder.h"

#include "../../misc/cache/lv_image_cache.h"
#include "../../misc/lv_assert.h"
#include "../../misc/lv_log.h"
#include "../../stdlib/lv_mem.h"
#include "../../stdlib/lv_string.h"

// Size of the image header at the start of every file; the palette, or the pixel rows, start at
// this offset.
#define BIN_HEADER_SIZE 12u
// In a file the compressed header comes right after the image header; in a descriptor it is the
// first 12 bytes of data. Bytes 4..7 hold the compressed size, little-endian.
#define BIN_COMPRESSED_HEADER_SIZE 12u

/* the header in memory is the header in the file (little-endian bit-fields) */
static_assert(sizeof(lv_image_header_t) == BIN_HEADER_SIZE, "lv_image_header_t must be 12 bytes");

/* What an open image holds besides dsc->decoded. */
typedef struct {
    // bin_free_data destroys it only while dsc->cache_entry is NULL. It is only set by the open
    // path, never by get_area.
    lv_draw_buf_t* decoded;         /* owned until the image cache takes it */
    // Kept across get_area calls and replaced only when a wider area arrives, so a run of rows
    // reuses one buffer.
    lv_draw_buf_t* decoded_partial; /* one decoded row (get_area) */
    // Read from the file on the first indexed get_area call and kept until close, so later rows
    // skip the palette read.
    lv_color32_t* palette;          /* palette of an indexed file (get_area) */
    // Lives inside this struct, so dsc->decoded may point at it until bin_free_data frees the
    // struct. Its data bytes belong to the image descriptor and are never freed here.
    lv_draw_buf_t in_place;         /* a descriptor used without a copy */
} bin_decoder_data_t;

/*------------------------------------------------------------------------*/

static bool bin_cf_is_indexed(uint32_t cf) {
    // Every value from I1 through I8 counts as indexed, so the indexed formats must form one range
    // in the enum; the same holds for A1..A8 below.
    return cf >= LV_COLOR_FORMAT_I1 && cf <= LV_COLOR_FORMAT_I8;
}

static bool bin_cf_is_alpha_only(uint32_t cf) {
    return cf >= LV_COLOR_FORMAT_A1 && cf <= LV_COLOR_FORMAT_A8;
}

/* formats read straight from a file */
static bool bin_cf_is_direct(uint32_t cf) {
    // Only these formats are loaded by copying the file's rows unchanged; every other accepted
    // format is expanded first.
    switch(cf) {
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_RGB888:
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888:
        case LV_COLOR_FORMAT_RGB565:
        case LV_COLOR_FORMAT_ARGB8565:
        case LV_COLOR_FORMAT_RGB565A8:
            return true;
        default:
            return false;
    }
}

// Bits per pixel, e.g. 4 for I4 and 16 for RGB565.
static uint32_t bin_cf_bpp(uint32_t cf) {
    return lv_color_format_get_bpp((lv_color_format_t)cf);
}

/* rows of `stride` bytes must hold `w` pixels */
static bool bin_stride_fits(const lv_image_header_t* header) {
    // A format reporting 0 bits per pixel is rejected here, which also rejects it for every caller
    // of this check.
    uint32_t bpp = bin_cf_bpp(header->cf);
    if(bpp == 0) return false;
    // Rounds the row's bit count up to whole bytes. For example, w = 10 in I4 gives (40 + 7) / 8 =
    // 5, so stride must be at least 5.
    return header->stride >= (header->w * bpp + 7) / 8;
}

/* bytes of the body of an uncompressed image after the palette (64 bits: no wrap-around) */
static uint64_t bin_data_size(const lv_image_header_t* header) {
    uint64_t size = (uint64_t)header->stride * header->h;
    // RGB565A8 stores an A8 plane after the colour rows, with half the stride per row. For
    // example, stride 200 and h 10 give 2000 + 1000 = 3000 bytes.
    if(header->cf == LV_COLOR_FORMAT_RGB565A8) size += (uint64_t)(header->stride / 2) * header->h;
    return size;
}

static uint32_t bin_palette_size(uint32_t cf) {
    // Entry count, which callers multiply by 4 bytes per entry. For example, I4 gives 16 entries
    // and a 64-byte palette; any other format gives 0.
    return bin_cf_is_indexed(cf) ? (1u << bin_cf_bpp(cf)) : 0;
}

static bin_decoder_data_t* bin_get_data(lv_image_decoder_dsc_t* dsc) {
    // Allocated on first use, zeroed so every pointer starts NULL. open and get_area share it, and
    // bin_free_data releases it on close or on a failed open.
    if(dsc->user_data == NULL) {
        dsc->user_data = lv_malloc_zeroed(sizeof(bin_decoder_data_t));
        LV_ASSERT_MALLOC(dsc->user_data);
    }
    return (bin_decoder_data_t*)dsc->user_data;
}

static void bin_free_data(lv_image_decoder_dsc_t* dsc) {
    bin_decoder_data_t* data = (bin_decoder_data_t*)dsc->user_data;
    if(data == NULL) return;
    /* a decoded image the cache took is the cache's */
    if(data->decoded && dsc->cache_entry == NULL) lv_draw_buf_destroy(data->decoded);
    if(data->decoded_partial) lv_draw_buf_destroy(data->decoded_partial);
    lv_free(data->palette);
    lv_free(data);
    // Cleared so a later get_area or close starts again from a fresh struct.
    dsc->user_data = NULL;
}

static bool bin_file_size(lv_fs_file_t* f, uint32_t* size) {
    // Leaves the file position at the end, which is why every read below goes through bin_read_at
    // with an explicit seek.
    if(lv_fs_seek(f, 0, LV_FS_SEEK_END) != LV_FS_RES_OK) return false;
    return lv_fs_tell(f, size) == LV_FS_RES_OK;
}

/* Read `len` bytes at `offset`; the result and count for the log line. */
static lv_fs_res_t bin_read_at(lv_fs_file_t* f, uint32_t offset, void* buf, uint32_t len, uint32_t* rn) {
    *rn = 0;
    lv_fs_res_t res = lv_fs_seek(f, offset, LV_FS_SEEK_SET);
    if(res != LV_FS_RES_OK) return res;
    return lv_fs_read(f, buf, len, rn);
}

/* Widen A1/A2/A4 values to A8 by repeating their bits (0xA -> 0xAA). */
static void bin_expand_alpha_row(const uint8_t* in, uint8_t* out, uint32_t w, uint32_t bpp) {
    // Packed MSB-first. For example, with bpp = 2 and x = 5: bit 10, byte 1, shift 8-2-2 = 4, mask
    // 3; value 2 becomes 2*255/3 = 170.
    uint32_t max = (1u << bpp) - 1;
    for(uint32_t x = 0; x < w; x++) {
        uint32_t bit = x * bpp;
        uint32_t v = (in[bit >> 3] >> (8 - bpp - (bit & 7))) & max;
        out[x] = (uint8_t)(v * 255 / max);
    }
}

/* Expand indices through a palette to ARGB8888 pixels x0 .. x0 + w - 1. */
static void bin_expand_indexed_row(
    const uint8_t* in,
    lv_color32_t* out,
    uint32_t x0,
    uint32_t w,
    uint32_t bpp,
    const lv_color32_t* palette) {
    uint32_t max = (1u << bpp) - 1;
    for(uint32_t x = 0; x < w; x++) {
        // x0 lets get_area start in the middle of a packed row; bit positions are counted from the
        // row's first pixel.
        uint32_t bit = (x0 + x) * bpp;
        uint32_t i = (in[bit >> 3] >> (8 - bpp - (bit & 7))) & max;
        out[x] = palette[i];
    }
}

/*------------------------------------------------------------------------*/

lv_result_t lv_bin_decoder_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    LV_UNUSED(decoder);
    const void* src = dsc->src;
    lv_image_src_t src_type = dsc->src_type;

    // A descriptor's header is taken as it is; only the unknown-format check below applies to it.
    if(src_type == LV_IMAGE_SRC_VARIABLE) {
        lv_memcpy(header, &((const lv_image_dsc_t*)src)->header, sizeof(*header));
    } else if(src_type == LV_IMAGE_SRC_FILE) {
        if(lv_strcmp(lv_fs_get_ext((const char*)src), LV_BIN_DECODER_FILE_EXT) != 0) return LV_RESULT_INVALID;
        // Without a driver the opened file cannot be read.
        if(dsc->file.drv == NULL) return LV_RESULT_INVALID;
        uint32_t rn = 0;
        uint8_t raw[BIN_HEADER_SIZE];
        lv_fs_res_t res = bin_read_at(&dsc->file, 0, raw, sizeof(raw), &rn);
        if(res != LV_FS_RES_OK || rn != sizeof(raw)) {
            LV_LOG_WARN("Read file header failed: %d with len: %lu, expected: %zu", res, (unsigned long)rn,
                        sizeof(raw));
            return LV_RESULT_INVALID;
        }
        // Fields are assembled little-endian byte by byte. For example, raw[4] = 0x40 and raw[5] =
        // 0x01 give w = 320.
        header->magic = raw[0];
        header->cf = raw[1];
        header->flags = (uint32_t)(raw[2] | (raw[3] << 8));
        header->w = (uint32_t)(raw[4] | (raw[5] << 8));
        header->h = (uint32_t)(raw[6] | (raw[7] << 8));
        header->stride = (uint32_t)(raw[8] | (raw[9] << 8));
        header->reserved_2 = (uint32_t)(raw[10] | (raw[11] << 8));
        if(header->magic != LV_IMAGE_HEADER_MAGIC) {
            /* an older header: the first byte is the colour format */
            LV_LOG_WARN("Legacy bin image detected: %s", (const char*)src);
            // The byte after it is then read as cf, so the legacy format is taken from byte 0
            // instead. magic is set so later code sees a current header.
            header->cf = raw[0];
            header->magic = LV_IMAGE_HEADER_MAGIC;
        }
    } else if(src_type == LV_IMAGE_SRC_SYMBOL) {
        /* a symbol is drawn as text: only its size is known here */
        lv_memzero(header, sizeof(*header));
        // A 1x1 A8 header lets callers size and cache a symbol like an image. It returns early, so
        // the unknown-format check is skipped.
        header->magic = LV_IMAGE_HEADER_MAGIC;
        header->w = 1;
        header->h = 1;
        header->cf = LV_COLOR_FORMAT_A8;
        header->stride = 1;
        return LV_RESULT_OK;
    } else {
        LV_LOG_WARN("Image get info found unknown src type");
        return LV_RESULT_INVALID;
    }

    // Reached by file and variable sources only.
    if(header->cf == LV_COLOR_FORMAT_UNKNOWN) {
        LV_LOG_WARN("Image color format is unknown");
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

/*------------------------------------------------------------------------*/

/* Compressed bodies: checked, then refused (no decompressor is built in). */
static lv_result_t bin_decode_compressed(lv_image_decoder_dsc_t* dsc) {
    uint8_t raw[BIN_COMPRESSED_HEADER_SIZE];
    uint32_t compressed_size;
    uint32_t expected;
    if(dsc->src_type == LV_IMAGE_SRC_FILE) {
        uint32_t file_len = 0;
        if(!bin_file_size(&dsc->file, &file_len)) {
            LV_LOG_WARN("Failed to get compressed file len");
            return LV_RESULT_INVALID;
        }
        uint32_t rn = 0;
        // Reads the compressed header just past the image header.
        lv_fs_res_t res = bin_read_at(&dsc->file, BIN_HEADER_SIZE, raw, sizeof(raw), &rn);
        if(res != LV_FS_RES_OK || rn != sizeof(raw)) {
            LV_LOG_WARN("Read compressed header failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                        (unsigned long)sizeof(raw));
            return LV_RESULT_INVALID;
        }
        compressed_size = (uint32_t)raw[4] | ((uint32_t)raw[5] << 8) | ((uint32_t)raw[6] << 16) |
                          ((uint32_t)raw[7] << 24);
        // The compressed body must fill the rest of the file exactly: file length minus both
        // 12-byte headers.
        expected = file_len - BIN_HEADER_SIZE - BIN_COMPRESSED_HEADER_SIZE;
    } else if(dsc->src_type == LV_IMAGE_SRC_VARIABLE) {
        const lv_image_dsc_t* image = (const lv_image_dsc_t*)dsc->src;
        if(image->data == NULL || image->data_size < BIN_COMPRESSED_HEADER_SIZE) {
            LV_LOG_WARN("Read compressed header failed: %d, with len: %lu, expected: %lu", LV_FS_RES_OK,
                        (unsigned long)image->data_size, (unsigned long)BIN_COMPRESSED_HEADER_SIZE);
            return LV_RESULT_INVALID;
        }
        lv_memcpy(raw, image->data, sizeof(raw));
        compressed_size = (uint32_t)raw[4] | ((uint32_t)raw[5] << 8) | ((uint32_t)raw[6] << 16) |
                          ((uint32_t)raw[7] << 24);
        // For a descriptor, the body is everything after the compressed header.
        expected = image->data_size - BIN_COMPRESSED_HEADER_SIZE;
    } else {
        LV_LOG_WARN("Compressed image only support file or variable");
        return LV_RESULT_INVALID;
    }
    // A size mismatch is refused before any decompression is attempted.
    if(compressed_size != expected) {
        LV_LOG_WARN("Compressed size mismatch: %lu != %lu", (unsigned long)compressed_size,
                    (unsigned long)expected);
        return LV_RESULT_INVALID;
    }
    // The method is the low 4 bits of the compressed header's first byte.
    uint32_t method = raw[0] & 0x0F;
    if(method == LV_IMAGE_COMPRESS_RLE)
        LV_LOG_WARN("RLE decompress is not enabled");
    else if(method == LV_IMAGE_COMPRESS_LZ4)
        LV_LOG_WARN("LZ4 decompress is not enabled");
    else
        LV_LOG_WARN("Unknown compression method: %d", (int)method);
    // Every path through this function, including a valid RLE or LZ4 body, ends in
    // LV_RESULT_INVALID.
    LV_LOG_WARN("Decompress failed");
    return LV_RESULT_INVALID;
}

/* A draw buffer for the decoded image, sized exactly as its rows need. */
static lv_draw_buf_t* bin_alloc(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride, uint32_t needed) {
    lv_draw_buf_t* buf = lv_draw_buf_create(w, h, cf, stride);
    // Callers that pass needed = 0 check stride and data_size themselves after this returns.
    if(buf == NULL || buf->data_size < needed) {
        LV_LOG_WARN("Draw buffer alloc failed");
        if(buf) lv_draw_buf_destroy(buf);
        return NULL;
    }
    return buf;
}

/* A8 and the colour formats: the rows as they are in the file. */
static lv_draw_buf_t* bin_load_direct_file(lv_image_decoder_dsc_t* dsc, uint32_t file_len) {
    const lv_image_header_t* header = &dsc->header;
    uint64_t needed = bin_data_size(header);
    uint32_t available = file_len > BIN_HEADER_SIZE ? file_len - BIN_HEADER_SIZE : 0;
    // Compared in 64 bits, so a header whose rows overflow 32 bits still fails here instead of
    // wrapping.
    if(available < needed) {
        LV_LOG_WARN("Read rgb file failed: %d, with len: %lu, expected: %lu", LV_FS_RES_OK,
                    (unsigned long)available, (unsigned long)needed);
        return NULL;
    }
    // Narrowing is exact: needed is at most available, which is a 32-bit value.
    uint32_t len = (uint32_t)needed;
    lv_draw_buf_t* buf = bin_alloc(header->w, header->h, (lv_color_format_t)header->cf, header->stride, len);
    if(buf == NULL) {
        LV_LOG_WARN("No memory for rgb file read");
        return NULL;
    }
    uint32_t rn = 0;
    // The rows are read straight into the draw buffer at offset 12, with no intermediate copy.
    lv_fs_res_t res = bin_read_at(&dsc->file, BIN_HEADER_SIZE, buf->data, len, &rn);
    if(res != LV_FS_RES_OK || rn != len) {
        LV_LOG_WARN("Read rgb file failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                    (unsigned long)len);
        lv_draw_buf_destroy(buf);
        return NULL;
    }
    return buf;
}

/* A1, A2, A4 rows (from a file or from memory) widened to A8. */
static lv_draw_buf_t* bin_expand_alpha(const lv_image_header_t* header, const uint8_t* rows) {
    uint32_t bpp = bin_cf_bpp(header->cf);
    // Stride 0 lets the draw buffer choose its own row stride; the A8 output then has its own
    // stride, separate from the file's.
    lv_draw_buf_t* buf = bin_alloc(header->w, header->h, LV_COLOR_FORMAT_A8, 0, 0);
    if(buf == NULL) return NULL;
    if(buf->header.stride < header->w || buf->data_size < (uint64_t)buf->header.stride * header->h) {
        LV_LOG_WARN("Draw buffer alloc failed");
        lv_draw_buf_destroy(buf);
        return NULL;
    }
    for(uint32_t y = 0; y < header->h; y++)
        bin_expand_alpha_row(rows + y * header->stride, buf->data + y * buf->header.stride, header->w, bpp);
    return buf;
}

/* Indexed rows (palette first) expanded to ARGB8888, or kept indexed. */
static lv_draw_buf_t* bin_decode_indexed(
    lv_image_decoder_dsc_t* dsc,
    const lv_color32_t* palette,
    const uint8_t* rows) {
    const lv_image_header_t* header = &dsc->header;
    uint32_t bpp = bin_cf_bpp(header->cf);
    uint32_t colors = 1u << bpp;

    if(dsc->args.use_indexed) {
        // Palette first, then the rows unchanged. For example, I2 with stride 3 and h 2 gives 4*4
        // + 6 = 22 bytes.
        uint32_t len = colors * 4 + (uint32_t)header->stride * header->h;
        lv_draw_buf_t* buf = bin_alloc(header->w, header->h, (lv_color_format_t)header->cf, header->stride, len);
        if(buf == NULL) return NULL;
        lv_memcpy(buf->data, palette, colors * 4);
        lv_memcpy(buf->data + colors * 4, rows, (uint32_t)header->stride * header->h);
        // The palette sits at the start of the buffer. lv_bin_decoder_open re-points this after
        // post-processing.
        dsc->palette = (const lv_color32_t*)buf->data;
        dsc->palette_size = colors;
        return buf;
    }

    lv_draw_buf_t* buf = bin_alloc(header->w, header->h, LV_COLOR_FORMAT_ARGB8888, 0, 0);
    if(buf == NULL) return NULL;
    // bin_alloc got needed = 0, so here the buffer must hold w 4-byte pixels per row and h rows.
    if(buf->header.stride < (uint32_t)header->w * 4 || buf->data_size < (uint64_t)buf->header.stride * header->h) {
        LV_LOG_WARN("Draw buffer alloc failed");
        lv_draw_buf_destroy(buf);
        return NULL;
    }
    for(uint32_t y = 0; y < header->h; y++) {
        bin_expand_indexed_row(rows + y * header->stride, (lv_color32_t*)(buf->data + y * buf->header.stride), 0,
                               header->w, bpp, palette);
    }
    return buf;
}

static lv_draw_buf_t* bin_decode_indexed_file(lv_image_decoder_dsc_t* dsc, uint32_t file_len) {
    const lv_image_header_t* header = &dsc->header;
    uint32_t palette_len = bin_palette_size(header->cf) * 4;
    lv_color32_t* palette = (lv_color32_t*)lv_malloc(palette_len);
    LV_ASSERT_MALLOC(palette);
    uint32_t rn = 0;
    lv_fs_res_t res = bin_read_at(&dsc->file, BIN_HEADER_SIZE, palette, palette_len, &rn);
    if(res != LV_FS_RES_OK || rn != palette_len) {
        LV_LOG_WARN("Read palette failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                    (unsigned long)palette_len);
        lv_free(palette);
        return NULL;
    }
    /* the file holds data up to its end; only the image's rows are used */
    uint32_t rows_len = (uint32_t)header->stride * header->h;
    // Can wrap when the file is shorter than header plus palette. The first test below catches
    // that case before data_len is used.
    uint32_t data_len = file_len - BIN_HEADER_SIZE - palette_len;
    if(file_len < BIN_HEADER_SIZE + palette_len || data_len < rows_len) {
        LV_LOG_WARN("Read indexed image failed: %d, with len: %lu, expected: %lu", LV_FS_RES_OK,
                    (unsigned long)(file_len < BIN_HEADER_SIZE + palette_len ? 0 : data_len),
                    (unsigned long)rows_len);
        lv_free(palette);
        return NULL;
    }
    // Asks for at least one byte, so lv_malloc never gets a zero size.
    uint8_t* rows = (uint8_t*)lv_malloc(rows_len ? rows_len : 1);
    if(rows == NULL) {
        LV_LOG_WARN("No memory for indexed image");
        lv_free(palette);
        return NULL;
    }
    // No seek: the read continues where the palette read stopped, which is the first row.
    res = lv_fs_read(&dsc->file, rows, rows_len, &rn);
    if(res != LV_FS_RES_OK || rn != rows_len) {
        LV_LOG_WARN("Read indexed image failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                    (unsigned long)rows_len);
        lv_free(rows);
        lv_free(palette);
        return NULL;
    }
    // The decoded buffer owns copies of what it needs, so both temporary buffers are freed
    // whatever the result.
    lv_draw_buf_t* buf = bin_decode_indexed(dsc, palette, rows);
    lv_free(rows);
    lv_free(palette);
    return buf;
}

static lv_draw_buf_t* bin_decode_alpha_file(lv_image_decoder_dsc_t* dsc, uint32_t file_len) {
    const lv_image_header_t* header = &dsc->header;
    // A1/A2/A4 rows stay packed in the file; stride covers each packed row.
    uint32_t len = (uint32_t)header->stride * header->h;
    uint32_t available = file_len > BIN_HEADER_SIZE ? file_len - BIN_HEADER_SIZE : 0;
    if(available < len) {
        LV_LOG_WARN("Read rgb file failed: %d, with len: %lu, expected: %lu", LV_FS_RES_OK,
                    (unsigned long)available, (unsigned long)len);
        return NULL;
    }
    uint8_t* rows = (uint8_t*)lv_malloc(len ? len : 1);
    if(rows == NULL) {
        LV_LOG_WARN("No memory for rgb file read");
        return NULL;
    }
    uint32_t rn = 0;
    lv_fs_res_t res = bin_read_at(&dsc->file, BIN_HEADER_SIZE, rows, len, &rn);
    lv_draw_buf_t* buf = NULL;
    if(res != LV_FS_RES_OK || rn != len)
        LV_LOG_WARN("Read rgb file failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                    (unsigned long)len);
    else
        buf = bin_expand_alpha(header, rows);
    lv_free(rows);
    return buf;
}

static lv_result_t bin_open_file(lv_image_decoder_dsc_t* dsc, bin_decoder_data_t* data) {
    const lv_image_header_t* header = &dsc->header;
    uint32_t cf = header->cf;
    // Checks run in this order: format, stride, pixel bound, then file length. That way a bad
    // header fails before the file size is even read.
    if(!bin_cf_is_indexed(cf) && !bin_cf_is_alpha_only(cf) && !bin_cf_is_direct(cf)) {
        LV_LOG_WARN("Error color format: %d", (int)cf);
        return LV_RESULT_INVALID;
    }
    if(!bin_stride_fits(header)) {
        LV_LOG_WARN("Error color format: %d", (int)cf);
        return LV_RESULT_INVALID;
    }
    /* a picture larger than the configured bound is not decoded: its draw
     * buffer could take the whole heap */
    if((uint64_t)header->w * header->h > LV_BIN_DECODER_MAX_PIXELS) {
        LV_LOG_WARN("Draw buffer alloc failed");
        return LV_RESULT_INVALID;
    }
    uint32_t file_len = 0;
    // Every loader below checks its byte count against this length before reading.
    if(!bin_file_size(&dsc->file, &file_len)) {
        LV_LOG_WARN("Failed to get file to size");
        return LV_RESULT_INVALID;
    }

    lv_draw_buf_t* buf;
    if(bin_cf_is_indexed(cf))
        buf = bin_decode_indexed_file(dsc, file_len);
    else if(cf == LV_COLOR_FORMAT_A8 || !bin_cf_is_alpha_only(cf))
        buf = bin_load_direct_file(dsc, file_len);
    else
        buf = bin_decode_alpha_file(dsc, file_len);
    if(buf == NULL) return LV_RESULT_INVALID;
    data->decoded = buf;
    return LV_RESULT_OK;
}

static lv_result_t bin_open_variable(lv_image_decoder_dsc_t* dsc, bin_decoder_data_t* data) {
    const lv_image_dsc_t* image = (const lv_image_dsc_t*)dsc->src;
    const lv_image_header_t* header = &dsc->header;
    uint32_t cf = header->cf;

    // Only indexed images not kept indexed, and A1/A2/A4, need a new buffer. Everything else is
    // used from the descriptor's bytes.
    bool expand = (bin_cf_is_indexed(cf) && !dsc->args.use_indexed) ||
                  (bin_cf_is_alpha_only(cf) && cf != LV_COLOR_FORMAT_A8);
    if(expand) {
        uint32_t palette_len = bin_palette_size(cf) * 4;
        if(image->data == NULL || !bin_stride_fits(header) ||
           image->data_size < palette_len + (uint64_t)header->stride * header->h) {
            LV_LOG_WARN("Error color format: %d", (int)cf);
            return LV_RESULT_INVALID;
        }
        lv_draw_buf_t* buf;
        if(bin_cf_is_indexed(cf))
            buf = bin_decode_indexed(dsc, (const lv_color32_t*)image->data, image->data + palette_len);
        else
            buf = bin_expand_alpha(header, image->data);
        if(buf == NULL) return LV_RESULT_INVALID;
        data->decoded = buf;
        return LV_RESULT_OK;
    }

    /* usable as it is: a draw buffer over the descriptor's own bytes */
    lv_draw_buf_t* in_place = &data->in_place;
    // Zeroed so flags and fields the header copy does not set start at zero.
    lv_memzero(in_place, sizeof(*in_place));
    in_place->header = *header;
    in_place->data_size = image->data_size;
    in_place->data = (uint8_t*)image->data;
    in_place->unaligned_data = NULL;
    // An indexed descriptor starts with its palette, which is why dsc->palette points at the
    // data's first bytes.
    if(bin_cf_is_indexed(cf)) {
        dsc->palette = (const lv_color32_t*)image->data;
        dsc->palette_size = bin_palette_size(cf);
    }
    // data->decoded stays NULL on this path, so lv_bin_decoder_open skips post-processing and the
    // cache for it.
    dsc->decoded = in_place;
    return LV_RESULT_OK;
}

lv_result_t lv_bin_decoder_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    LV_UNUSED(decoder);
    if(dsc->src_type != LV_IMAGE_SRC_FILE && dsc->src_type != LV_IMAGE_SRC_VARIABLE) {
        LV_LOG_WARN("Unknown src type: %d", (int)dsc->src_type);
        return LV_RESULT_INVALID;
    }
    // Compressed images are sent off before the size check and before any decoder data exists.
    if(dsc->header.flags & LV_IMAGE_FLAGS_COMPRESSED) return bin_decode_compressed(dsc);

    // Zero width or height is refused before bin_get_data, so nothing needs freeing.
    if(dsc->header.w == 0 || dsc->header.h == 0) {
        LV_LOG_WARN("Draw buffer alloc failed");
        return LV_RESULT_INVALID;
    }
    bin_decoder_data_t* data = bin_get_data(dsc);
    lv_result_t res = dsc->src_type == LV_IMAGE_SRC_FILE ? bin_open_file(dsc, data) : bin_open_variable(dsc, data);
    // A failed open frees the decoder data and clears dsc->decoded, so close has nothing left to
    // free.
    if(res != LV_RESULT_OK) {
        bin_free_data(dsc);
        dsc->decoded = NULL;
        return res;
    }
    if(data->decoded) {
        // The result replaces data->decoded, so the cache and bin_free_data both see the buffer
        // that post-processing returned.
        data->decoded = lv_image_decoder_post_process(dsc, data->decoded);
        dsc->decoded = data->decoded;
        // The palette pointer is refreshed from the returned buffer, whose data starts with the
        // palette.
        if(dsc->args.use_indexed && bin_cf_is_indexed(data->decoded->header.cf))
            dsc->palette = (const lv_color32_t*)data->decoded->data;
        // Once dsc->cache_entry is set, bin_free_data no longer destroys this buffer.
        lv_image_decoder_add_to_cache(dsc, data->decoded);
    }
    return LV_RESULT_OK;
}

/*------------------------------------------------------------------------*/

lv_result_t lv_bin_decoder_get_area(
    lv_image_decoder_t* decoder,
    lv_image_decoder_dsc_t* dsc,
    const lv_area_t* full_area,
    lv_area_t* decoded_area) {
    LV_UNUSED(decoder);
    const lv_image_header_t* header = &dsc->header;
    uint32_t cf = header->cf;
    bool indexed = bin_cf_is_indexed(cf);
    // These are the byte-aligned formats: 16, 24 or 32 bits per pixel, so bpp / 8 below is exact.
    bool rgb = cf == LV_COLOR_FORMAT_RGB888 || cf == LV_COLOR_FORMAT_ARGB8888 || cf == LV_COLOR_FORMAT_XRGB8888 ||
               cf == LV_COLOR_FORMAT_RGB565 || cf == LV_COLOR_FORMAT_ARGB8565;
    if(!indexed && !rgb) {
        LV_LOG_WARN("CF: %d is not supported", (int)cf);
        return LV_RESULT_INVALID;
    }
    // Rows are read on demand, so only file sources qualify.
    if(dsc->src_type != LV_IMAGE_SRC_FILE || dsc->file.drv == NULL || !bin_stride_fits(header)) return LV_RESULT_INVALID;
    // The area must lie inside the image and be non-empty; otherwise nothing is read.
    if(full_area->x1 < 0 || full_area->y1 < 0 || full_area->x2 >= (int32_t)header->w ||
       full_area->y2 >= (int32_t)header->h || full_area->x1 > full_area->x2 || full_area->y1 > full_area->y2)
        return LV_RESULT_INVALID;

    bin_decoder_data_t* data = bin_get_data(dsc);
    if(data == NULL) {
        LV_LOG_WARN("Unexpected null decoder data");
        return LV_RESULT_INVALID;
    }

    /* the next row: the first one of the area, then one down each call */
    if(decoded_area->y1 == LV_COORD_MIN) {
        *decoded_area = *full_area;
        // The first call decodes exactly the area's top row.
        decoded_area->y2 = decoded_area->y1;
    } else {
        decoded_area->y1++;
        decoded_area->y2++;
    }
    // Going past the area's last row returns INVALID, which ends the caller's row loop. For
    // example, with y1 = 4 and y2 = 6, calls give rows 4, 5, 6, then INVALID.
    if(decoded_area->y1 > full_area->y2) return LV_RESULT_INVALID;

    uint32_t bpp = bin_cf_bpp(cf);
    uint32_t w = (uint32_t)(full_area->x2 - full_area->x1 + 1);
    uint32_t palette_len = bin_palette_size(cf) * 4;
    // Indexed rows are expanded to ARGB8888; RGB rows keep their format.
    lv_color_format_t out_cf = indexed ? LV_COLOR_FORMAT_ARGB8888 : (lv_color_format_t)cf;
    /* a wider area than the row buffer was made for: a new row buffer */
    if(data->decoded_partial && data->decoded_partial->header.w < w) {
        lv_draw_buf_destroy(data->decoded_partial);
        data->decoded_partial = NULL;
    }
    if(data->decoded_partial == NULL) {
        // Sized for one row of w pixels, with the buffer choosing its own stride.
        data->decoded_partial = bin_alloc(w, 1, out_cf, 0, 0);
        if(data->decoded_partial == NULL) return LV_RESULT_INVALID;
    }
    lv_draw_buf_t* row_buf = data->decoded_partial;
    uint32_t y = (uint32_t)decoded_area->y1;
    // For example, I4 with stride 50 and y = 3: 12 + 64 + 150 = 226.
    uint32_t row_start = BIN_HEADER_SIZE + palette_len + y * header->stride;
    uint32_t rn = 0;

    if(indexed) {
        // Read once, at offset 12, and kept in data->palette for every later row until close.
        if(data->palette == NULL) {
            data->palette = (lv_color32_t*)lv_malloc(palette_len);
            LV_ASSERT_MALLOC(data->palette);
            lv_fs_res_t res = bin_read_at(&dsc->file, BIN_HEADER_SIZE, data->palette, palette_len, &rn);
            if(res != LV_FS_RES_OK || rn != palette_len) {
                LV_LOG_WARN("Read palette failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                            (unsigned long)palette_len);
                lv_free(data->palette);
                data->palette = NULL;
                return LV_RESULT_INVALID;
            }
        }
        // The whole packed row is read, since x1 may start inside a byte.
        uint8_t* row = (uint8_t*)lv_malloc(header->stride ? header->stride : 1);
        LV_ASSERT_MALLOC(row);
        lv_fs_res_t res = bin_read_at(&dsc->file, row_start, row, header->stride, &rn);
        if(res != LV_FS_RES_OK || rn != header->stride) {
            LV_LOG_WARN("Read indexed image failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                        (unsigned long)header->stride);
            lv_free(row);
            return LV_RESULT_INVALID;
        }
        bin_expand_indexed_row(row, (lv_color32_t*)row_buf->data, (uint32_t)full_area->x1, w, bpp, data->palette);
        lv_free(row);
    } else {
        uint32_t px = bpp / 8;
        uint32_t len = w * px;
        // Only the area's pixels are read. For example, RGB565 with x1 = 10 starts 20 bytes into
        // the row.
        lv_fs_res_t res = bin_read_at(&dsc->file, row_start + (uint32_t)full_area->x1 * px, row_buf->data, len, &rn);
        if(res != LV_FS_RES_OK || rn != len) {
            LV_LOG_WARN("Read rgb file failed: %d, with len: %lu, expected: %lu", res, (unsigned long)rn,
                        (unsigned long)len);
            return LV_RESULT_INVALID;
        }
    }
    // The same buffer is handed back on every call, so the caller must use each row before asking
    // for the next.
    dsc->decoded = row_buf;
    return LV_RESULT_OK;
}

void lv_bin_decoder_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    LV_UNUSED(decoder);
    // Frees the decoded image unless the cache holds it, plus the row buffer and palette.
    bin_free_data(dsc);
}

void lv_bin_decoder_init(void) {
    lv_image_decoder_t* decoder = lv_image_decoder_create();
    LV_ASSERT_MALLOC(decoder);
    if(decoder == NULL) return;
    // info reads the header, open decodes the whole image, get_area decodes row by row, and close
    // frees what open or get_area kept.
    lv_image_decoder_set_info_cb(decoder, lv_bin_decoder_info);
    lv_image_decoder_set_open_cb(decoder, lv_bin_decoder_open);
    lv_image_decoder_set_get_area_cb(decoder, lv_bin_decoder_get_area);
    lv_image_decoder_set_close_cb(decoder, lv_bin_decoder_close);
    decoder->name = "BIN";
}
