/**
 * @file lv_lodepng.cpp
 * PNG decoder over LodePNG. The whole file is read into memory through the
 * file-system layer and decoded from there to 8-bit RGBA, which is then
 * turned into an ARGB8888 draw buffer. The picture's size is checked from its
 * header before LodePNG allocates anything.
 */
#include "lv_lodepng.h"

#if LV_USE_LODEPNG

#define LODEPNG_NO_COMPILE_CPP
#include <lodepng.h>

#include "lv_lodepng_alloc.h"

#include "../../misc/lv_assert.h"
#include "../../misc/lv_log.h"
#include "../../stdlib/lv_mem.h"
#include "../../stdlib/lv_string.h"

#define PNG_SIGNATURE_SIZE 8u
/* signature, IHDR length and type, width, height */
#define PNG_HEADER_SIZE 24u

// The first 8 bytes of a PNG file must equal png_signature; anything else is refused before
// LodePNG is called.
static const uint8_t png_signature[PNG_SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

static lv_image_decoder_t* png_dec_decoder;

/* what open owns until close */
typedef struct {
    // The buffer handed to dsc->decoded. close destroys it only when the cache did not take it.
    lv_draw_buf_t* decoded;
} png_dec_data_t;

/*------------------------------------------------------------------------*/

static uint32_t png_dec_be32(const uint8_t* p) {
    // Reads a big-endian 32-bit value, as PNG stores it: bytes 00 00 04 00 give 1024.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

/* Width and height from the start of a PNG file; false: not a PNG. */
static bool png_dec_parse_header(const uint8_t* p, size_t len, uint32_t* w, uint32_t* h) {
    if(len < PNG_HEADER_SIZE) return false;
    if(lv_memcmp(p, png_signature, PNG_SIGNATURE_SIZE) != 0) return false;
    // The IHDR type sits at bytes 12 to 15, after the signature and the chunk length, and is
    // followed by the width at byte 16 and the height at byte 20.
    if(lv_memcmp(p + 12, "IHDR", 4) != 0) return false;
    *w = png_dec_be32(p + 16);
    *h = png_dec_be32(p + 20);
    return true;
}

static bool png_dec_size_ok(uint32_t w, uint32_t h) {
    if(w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return false;
    // Sides above 65535 and empty pictures are refused. The 64-bit product against the limit keeps
    // 1024 x 1025 out with the default 1048576-pixel limit.
    return (uint64_t)w * h <= LV_LODEPNG_MAX_PIXELS;
}

/* a descriptor whose data is a PNG file */
static bool png_dec_variable_is_png(const lv_image_dsc_t* image) {
    // Only the raw formats are taken, so descriptors of ordinary pixel formats stay with other
    // decoders.
    if(image->header.cf != LV_COLOR_FORMAT_RAW && image->header.cf != LV_COLOR_FORMAT_RAW_ALPHA) return false;
    if(image->data == NULL || image->data_size < PNG_HEADER_SIZE) return false;
    return lv_memcmp(image->data, png_signature, PNG_SIGNATURE_SIZE) == 0;
}

static lv_result_t png_dec_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    LV_UNUSED(decoder);
    uint8_t raw[PNG_HEADER_SIZE];
    const uint8_t* start = NULL;
    if(dsc->src_type == LV_IMAGE_SRC_FILE) {
        // The extension must be exactly "png"; lv_strcmp is case-sensitive.
        if(lv_strcmp(lv_fs_get_ext((const char*)dsc->src), "png") != 0) return LV_RESULT_INVALID;
        if(dsc->file.drv == NULL) return LV_RESULT_INVALID;
        uint32_t rn = 0;
        // Reads the 24 header bytes from offset 0 whatever the current position is. A short read
        // counts as a failure.
        if(lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET) != LV_FS_RES_OK ||
           lv_fs_read(&dsc->file, raw, sizeof(raw), &rn) != LV_FS_RES_OK || rn != sizeof(raw)) {
            LV_LOG_WARN("PNG %s: header not readable", (const char*)dsc->src);
            return LV_RESULT_INVALID;
        }
        start = raw;
    } else if(dsc->src_type == LV_IMAGE_SRC_VARIABLE) {
        const lv_image_dsc_t* image = (const lv_image_dsc_t*)dsc->src;
        if(!png_dec_variable_is_png(image)) return LV_RESULT_INVALID;
        start = image->data;
    } else {
        return LV_RESULT_INVALID;
    }

    uint32_t w = 0, h = 0;
    if(!png_dec_parse_header(start, PNG_HEADER_SIZE, &w, &h)) {
        LV_LOG_WARN("Not a PNG image");
        return LV_RESULT_INVALID;
    }
    if(!png_dec_size_ok(w, h)) {
        LV_LOG_WARN("PNG image of %lu x %lu pixels not supported", (unsigned long)w, (unsigned long)h);
        return LV_RESULT_INVALID;
    }
    lv_memzero(header, sizeof(*header));
    header->magic = LV_IMAGE_HEADER_MAGIC;
    // The picture is always reported as 4-byte ARGB8888, since png_dec_decode converts every PNG
    // colour type to it. For example, w = 200 gives a stride of 800.
    header->cf = LV_COLOR_FORMAT_ARGB8888;
    header->w = w;
    header->h = h;
    header->stride = w * 4;
    return LV_RESULT_OK;
}

/*------------------------------------------------------------------------*/

/* Decode PNG bytes into a new ARGB8888 draw buffer (NULL on any error). */
static lv_draw_buf_t* png_dec_decode(const uint8_t* data, size_t size, const lv_image_header_t* header) {
    LodePNGState state;
    lodepng_state_init(&state);
    // LodePNG is asked for 8-bit RGBA whatever the file holds, so every row it returns is w * 4
    // bytes with no padding.
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    unsigned char* rgba = NULL;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode(&rgba, &w, &h, &state, data, size);
    // The state is no longer needed once decoding ends. rgba stays the caller's, so it is freed on
    // every path below with lodepng_free, through the same hooks LodePNG allocated with.
    lodepng_state_cleanup(&state);
    if(error) {
        LV_LOG_WARN("PNG decode failed: %s", lodepng_error_text(error));
        lodepng_free(rgba);
        return NULL;
    }
    // The output buffer is sized from these w and h. They must match the header that info gave the
    // caller.
    if(w != header->w || h != header->h) {
        LV_LOG_WARN("PNG decode failed: %s", "size differs from the header");
        lodepng_free(rgba);
        return NULL;
    }

    lv_draw_buf_t* decoded = lv_draw_buf_create(w, h, LV_COLOR_FORMAT_ARGB8888, 0);
    // The buffer's stride may be padded, so rows are written by stride. The checks make sure h
    // rows of w * 4 bytes fit in data_size.
    if(decoded == NULL || decoded->header.stride < w * 4 || decoded->data_size < (uint64_t)decoded->header.stride * h) {
        LV_LOG_WARN("PNG decode failed: %s", "no memory for the image");
        if(decoded) lv_draw_buf_destroy(decoded);
        lodepng_free(rgba);
        return NULL;
    }
    /* R, G, B, A to the library's B, G, R, A */
    for(uint32_t y = 0; y < h; y++) {
        const uint8_t* in = rgba + (size_t)y * w * 4;
        uint8_t* out = decoded->data + (size_t)y * decoded->header.stride;
        for(uint32_t x = 0; x < w; x++) {
            // Swaps red and blue. A pixel R=0x10, G=0x20, B=0x30, A=0xFF becomes 30 20 10 FF.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
            in += 4;
            out += 4;
        }
    }
    lodepng_free(rgba);
    return decoded;
}

static lv_result_t png_dec_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    LV_UNUSED(decoder);
    const uint8_t* data = NULL;
    size_t size = 0;
    uint8_t* file_data = NULL;

    if(dsc->src_type == LV_IMAGE_SRC_FILE) {
        uint32_t file_len = 0;
        // The length comes from seeking to the end and telling. The later read seeks back to
        // offset 0.
        if(lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_END) != LV_FS_RES_OK ||
           lv_fs_tell(&dsc->file, &file_len) != LV_FS_RES_OK || file_len < PNG_HEADER_SIZE) {
            LV_LOG_WARN("PNG %s: size unknown", (const char*)dsc->src);
            return LV_RESULT_INVALID;
        }
        /* a file far larger than its pixels would be is not a picture we take */
        if(file_len > LV_LODEPNG_MAX_FILE_SIZE) {
            LV_LOG_WARN("PNG %s: file of %lu bytes too large", (const char*)dsc->src, (unsigned long)file_len);
            return LV_RESULT_INVALID;
        }
        file_data = (uint8_t*)lv_malloc(file_len);
        if(file_data == NULL) return LV_RESULT_INVALID;
        uint32_t rn = 0;
        if(lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET) != LV_FS_RES_OK ||
           lv_fs_read(&dsc->file, file_data, file_len, &rn) != LV_FS_RES_OK || rn != file_len) {
            LV_LOG_WARN("PNG %s: read failed", (const char*)dsc->src);
            lv_free(file_data);
            return LV_RESULT_INVALID;
        }
        data = file_data;
        size = file_len;
    } else if(dsc->src_type == LV_IMAGE_SRC_VARIABLE) {
        const lv_image_dsc_t* image = (const lv_image_dsc_t*)dsc->src;
        // A descriptor is decoded in place from its data and data_size, with no copy.
        data = image->data;
        size = image->data_size;
    } else {
        return LV_RESULT_INVALID;
    }

    // The file copy is freed right after decoding, because the pixels are already in their own
    // draw buffer.
    lv_draw_buf_t* decoded = png_dec_decode(data, size, &dsc->header);
    lv_free(file_data);
    if(decoded == NULL) return LV_RESULT_INVALID;

    // Whatever post-processing returns is the buffer that is owned, published and cached.
    decoded = lv_image_decoder_post_process(dsc, decoded);
    png_dec_data_t* own = (png_dec_data_t*)lv_malloc_zeroed(sizeof(png_dec_data_t));
    LV_ASSERT_MALLOC(own);
    own->decoded = decoded;
    dsc->user_data = own;
    dsc->decoded = decoded;
    lv_image_decoder_add_to_cache(dsc, decoded);
    return LV_RESULT_OK;
}

static void png_dec_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    LV_UNUSED(decoder);
    png_dec_data_t* own = (png_dec_data_t*)dsc->user_data;
    // user_data is NULL after a failed open or a previous close. It is cleared at the end, so
    // close can safely run twice.
    if(own == NULL) return;
    /* a decoded image the cache took is the cache's */
    if(dsc->cache_entry == NULL) lv_draw_buf_destroy(own->decoded);
    lv_free(own);
    dsc->user_data = NULL;
}

void lv_lodepng_init(void) {
    png_dec_decoder = lv_image_decoder_create();
    LV_ASSERT_MALLOC(png_dec_decoder);
    // The callbacks are not set when creation fails.
    if(png_dec_decoder == NULL) return;
    lv_image_decoder_set_info_cb(png_dec_decoder, png_dec_info);
    lv_image_decoder_set_open_cb(png_dec_decoder, png_dec_open);
    lv_image_decoder_set_close_cb(png_dec_decoder, png_dec_close);
    png_dec_decoder->name = "PNG";
}

void lv_lodepng_deinit(void) {
    // Clearing the pointer makes a repeated deinit a no-op and allows a later init.
    if(png_dec_decoder) lv_image_decoder_delete(png_dec_decoder);
    png_dec_decoder = NULL;
}

#endif
