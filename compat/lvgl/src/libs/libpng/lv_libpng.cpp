/**
 * @file lv_libpng.cpp
 * PNG decoder over libpng. The whole file is read into memory through the
 * file-system layer and decoded from there; libpng allocates through the
 * library's allocator. libpng reports errors by a long jump back to the
 * decoding function, which frees what it holds and fails the open.
 */
#include "lv_libpng.h"

#include <png.h>
#include <setjmp.h>

#include "../../misc/lv_assert.h"
#include "../../misc/lv_log.h"
#include "../../stdlib/lv_mem.h"
#include "../../stdlib/lv_string.h"

// The first 8 bytes of a PNG file must equal png_signature; a descriptor or file whose data does
// not start with them is refused.
#define PNG_SIGNATURE_SIZE 8u
/* signature, IHDR length and type, width, height */
#define PNG_HEADER_SIZE 24u

static const uint8_t png_signature[PNG_SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Set by lv_libpng_init and cleared by lv_libpng_deinit, so a second deinit does nothing and init
// can create the decoder again.
static lv_image_decoder_t* libpng_decoder;

/* what open owns until close */
typedef struct {
    // The buffer handed to dsc->decoded. close destroys it only when the cache did not take it.
    lv_draw_buf_t* decoded;
} libpng_data_t;

/* the PNG bytes being decoded */
typedef struct {
    const uint8_t* data;
    size_t size;
    // Bytes already handed to libpng. libpng_read advances it and never lets it pass size, so size
    // - pos cannot wrap.
    size_t pos;
} libpng_reader_t;

/*------------------------------------------------------------------------*/

static uint32_t libpng_be32(const uint8_t* p) {
    // Reads a big-endian 32-bit value, as PNG stores it: bytes 00 00 01 40 give 320.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

/* Width and height from the start of a PNG file; false: not a PNG. */
static bool libpng_parse_header(const uint8_t* p, size_t len, uint32_t* w, uint32_t* h) {
    if(len < PNG_HEADER_SIZE) return false;
    if(lv_memcmp(p, png_signature, PNG_SIGNATURE_SIZE) != 0) return false;
    // Bytes 8 to 11 hold the chunk length and bytes 12 to 15 its type. The first chunk must be
    // IHDR, whose width starts at byte 16 and height at byte 20, so 24 bytes are enough.
    if(lv_memcmp(p + 12, "IHDR", 4) != 0) return false;
    *w = libpng_be32(p + 16);
    *h = libpng_be32(p + 20);
    return true;
}

static bool libpng_size_ok(uint32_t w, uint32_t h) {
    // Zero sizes and sides above 65535 are refused first. The product is taken in 64 bits, so with
    // the default limit 1024 x 1024 = 1048576 pixels passes and 1025 x 1024 is refused.
    if(w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return false;
    return (uint64_t)w * h <= LV_LIBPNG_MAX_PIXELS;
}

/* a descriptor whose data is a PNG file */
static bool libpng_variable_is_png(const lv_image_dsc_t* image) {
    // Only the raw formats are taken, so a descriptor of an ordinary pixel format is left to other
    // decoders even if its bytes happen to start with the signature.
    if(image->header.cf != LV_COLOR_FORMAT_RAW && image->header.cf != LV_COLOR_FORMAT_RAW_ALPHA) return false;
    if(image->data == NULL || image->data_size < PNG_HEADER_SIZE) return false;
    return lv_memcmp(image->data, png_signature, PNG_SIGNATURE_SIZE) == 0;
}

static lv_result_t libpng_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    LV_UNUSED(decoder);
    uint8_t raw[PNG_HEADER_SIZE];
    const uint8_t* start = NULL;
    if(dsc->src_type == LV_IMAGE_SRC_FILE) {
        // The extension must be exactly "png", compared with lv_strcmp, so a name ending in ".PNG"
        // is not taken.
        if(lv_strcmp(lv_fs_get_ext((const char*)dsc->src), "png") != 0) return LV_RESULT_INVALID;
        if(dsc->file.drv == NULL) return LV_RESULT_INVALID;
        uint32_t rn = 0;
        // Seeks to 0 first so the 24 header bytes are read from the file's start whatever the
        // current position is. A short read fails the same way as an error.
        if(lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET) != LV_FS_RES_OK ||
           lv_fs_read(&dsc->file, raw, sizeof(raw), &rn) != LV_FS_RES_OK || rn != sizeof(raw)) {
            LV_LOG_WARN("PNG %s: header not readable", (const char*)dsc->src);
            return LV_RESULT_INVALID;
        }
        start = raw;
    } else if(dsc->src_type == LV_IMAGE_SRC_VARIABLE) {
        const lv_image_dsc_t* image = (const lv_image_dsc_t*)dsc->src;
        if(!libpng_variable_is_png(image)) return LV_RESULT_INVALID;
        start = image->data;
    } else {
        return LV_RESULT_INVALID;
    }

    uint32_t w = 0, h = 0;
    if(!libpng_parse_header(start, PNG_HEADER_SIZE, &w, &h)) {
        LV_LOG_WARN("Not a PNG image");
        return LV_RESULT_INVALID;
    }
    if(!libpng_size_ok(w, h)) {
        LV_LOG_WARN("PNG image of %lu x %lu pixels not supported", (unsigned long)w, (unsigned long)h);
        return LV_RESULT_INVALID;
    }
    lv_memzero(header, sizeof(*header));
    header->magic = LV_IMAGE_HEADER_MAGIC;
    // The picture is always reported as ARGB8888 at 4 bytes per pixel, whatever the PNG's own
    // colour type, because libpng_decode converts every type to that. A width of 320 gives a
    // stride of 1280.
    header->cf = LV_COLOR_FORMAT_ARGB8888;
    header->w = w;
    header->h = h;
    header->stride = w * 4;
    return LV_RESULT_OK;
}

/*------------------------------------------------------------------------*/
/* libpng hooks */

static png_voidp libpng_malloc(png_structp png, png_alloc_size_t size) {
    LV_UNUSED(png);
    // libpng's allocations come from lv_malloc. The png argument is not needed because there is
    // one heap.
    return lv_malloc(size);
}

static void libpng_free(png_structp png, png_voidp p) {
    LV_UNUSED(png);
    lv_free(p);
}

static void libpng_error(png_structp png, png_const_charp message) {
    LV_LOG_WARN("PNG decode failed: %s", message);
    // png_longjmp returns to the setjmp in libpng_decode with 1, which takes its error path. An
    // error hook that returned would let libpng continue after the error.
    png_longjmp(png, 1);
}

static void libpng_warning(png_structp png, png_const_charp message) {
    // Warnings are dropped: they do not stop the decode and are not logged.
    LV_UNUSED(png);
    LV_UNUSED(message);
}

static void libpng_read(png_structp png, png_bytep out, size_t length) {
    libpng_reader_t* reader = (libpng_reader_t*)png_get_io_ptr(png);
    // png_error does not return: it jumps to the error path through libpng_error, so the copy
    // below never runs past the data.
    if(length > reader->size - reader->pos) png_error(png, "unexpected end of data");
    lv_memcpy(out, reader->data + reader->pos, length);
    reader->pos += length;
}

/* Decode PNG bytes into a new ARGB8888 draw buffer (NULL on any error). */
static lv_draw_buf_t* libpng_decode(const uint8_t* data, size_t size, const lv_image_header_t* header) {
    // Installs the error, warning and allocation hooks at creation, so every later libpng failure,
    // including allocation failures inside libpng, ends in the setjmp below.
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, NULL, libpng_error, libpng_warning, NULL,
                                               libpng_malloc, libpng_free);
    if(png == NULL) return NULL;
    png_infop info = png_create_info_struct(png);
    if(info == NULL) {
        png_destroy_read_struct(&png, NULL, NULL);
        return NULL;
    }
    libpng_reader_t reader = {data, size, 0};
    /* what the error path must free */
    lv_draw_buf_t* volatile decoded = NULL;
    // Both pointers are volatile because they change after setjmp. Without it, their values are
    // not guaranteed once longjmp comes back, and the error path could free stale pointers.
    png_bytep* volatile rows = NULL;

    if(setjmp(png_jmpbuf(png))) {
        // Every png_error from here on, including the size and memory checks below, lands here.
        // decoded and rows are freed only if they were already made.
        if(decoded) lv_draw_buf_destroy(decoded);
        lv_free(rows);
        png_destroy_read_struct(&png, &info, NULL);
        return NULL;
    }

    png_set_read_fn(png, &reader, libpng_read);
    // Caps libpng at the width and height that info reported, so a file whose IHDR disagrees fails
    // inside png_read_info.
    png_set_user_limits(png, header->w, header->h);
    png_read_info(png, info);
    uint32_t w = png_get_image_width(png, info);
    uint32_t h = png_get_image_height(png, info);
    // dsc->header was sized from these same bytes, but a descriptor's data could change between
    // info and open. A mismatch would make the buffer below the wrong size.
    if(w != header->w || h != header->h) png_error(png, "size differs from the header");

    /* everything to 8-bit B, G, R, A */
    int color_type = png_get_color_type(png, info);
    // png_set_expand turns palette and low-bit gray into 8-bit channels and tRNS into an alpha
    // channel. png_set_strip_16 halves 16-bit channels.
    png_set_expand(png);
    png_set_strip_16(png);
    if(color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // A filler alpha of 0xFF is added only when neither an alpha channel nor tRNS gives one, so
    // every type ends with exactly 4 bytes per pixel.
    if(!(color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // png_set_bgr swaps red and blue, so each pixel is stored as B, G, R, A, the byte order of the
    // library's ARGB8888.
    png_set_bgr(png);
    // With interlace handling, png_read_image runs all Adam7 passes itself and leaves full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the transforms a row must be exactly 4 bytes per pixel. Any other layout would
    // overflow the rows that point into the draw buffer.
    if(png_get_rowbytes(png, info) != (size_t)w * 4) png_error(png, "unexpected row layout");

    decoded = lv_draw_buf_create(w, h, LV_COLOR_FORMAT_ARGB8888, 0);
    // The buffer's own stride may be padded, so rows are placed by stride. The checks make sure h
    // rows of at least w * 4 bytes fit in data_size.
    if(decoded == NULL || decoded->header.stride < w * 4 || decoded->data_size < (uint64_t)decoded->header.stride * h)
        png_error(png, "no memory for the image");
    rows = (png_bytep*)lv_malloc(h * sizeof(png_bytep));
    if(rows == NULL) png_error(png, "no memory for the rows");
    // Each row pointer goes straight into the draw buffer, so libpng decodes in place with no
    // second copy.
    for(uint32_t y = 0; y < h; y++) rows[y] = decoded->data + y * decoded->header.stride;
    png_read_image(png, rows);

    // The normal path frees the same things as the error path, except the draw buffer, which is
    // returned to the caller.
    lv_free(rows);
    png_destroy_read_struct(&png, &info, NULL);
    return decoded;
}

static lv_result_t libpng_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    LV_UNUSED(decoder);
    const uint8_t* data = NULL;
    size_t size = 0;
    uint8_t* file_data = NULL;

    if(dsc->src_type == LV_IMAGE_SRC_FILE) {
        uint32_t file_len = 0;
        // The length comes from seeking to the end and telling. The file is then read again from
        // offset 0, because the seek moved the position.
        if(lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_END) != LV_FS_RES_OK ||
           lv_fs_tell(&dsc->file, &file_len) != LV_FS_RES_OK || file_len < PNG_HEADER_SIZE) {
            LV_LOG_WARN("PNG %s: size unknown", (const char*)dsc->src);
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
        data = image->data;
        // A descriptor is decoded straight from its own data. libpng_read keeps every read within
        // data_size.
        size = image->data_size;
    } else {
        return LV_RESULT_INVALID;
    }

    // The decoded size is compared with dsc->header, so open expects the header info filled for
    // this source. The file copy is freed right after, because the pixels now live in their own
    // buffer.
    lv_draw_buf_t* decoded = libpng_decode(data, size, &dsc->header);
    lv_free(file_data);
    if(decoded == NULL) return LV_RESULT_INVALID;

    // Whatever post-processing returns is the buffer that is owned, published and cached.
    decoded = lv_image_decoder_post_process(dsc, decoded);
    libpng_data_t* own = (libpng_data_t*)lv_malloc_zeroed(sizeof(libpng_data_t));
    LV_ASSERT_MALLOC(own);
    own->decoded = decoded;
    dsc->user_data = own;
    dsc->decoded = decoded;
    // Once the cache holds the buffer, cache_entry is set, and close then leaves the buffer alone.
    lv_image_decoder_add_to_cache(dsc, decoded);
    return LV_RESULT_OK;
}

static void libpng_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    LV_UNUSED(decoder);
    libpng_data_t* own = (libpng_data_t*)dsc->user_data;
    // user_data is NULL when open failed or close already ran. It is cleared at the end, so a
    // repeated close does nothing.
    if(own == NULL) return;
    /* a decoded image the cache took is the cache's */
    if(dsc->cache_entry == NULL) lv_draw_buf_destroy(own->decoded);
    lv_free(own);
    dsc->user_data = NULL;
}

void lv_libpng_init(void) {
    libpng_decoder = lv_image_decoder_create();
    LV_ASSERT_MALLOC(libpng_decoder);
    // The callbacks are not set when creation fails. The assertion only reports the failure.
    if(libpng_decoder == NULL) return;
    lv_image_decoder_set_info_cb(libpng_decoder, libpng_info);
    lv_image_decoder_set_open_cb(libpng_decoder, libpng_open);
    lv_image_decoder_set_close_cb(libpng_decoder, libpng_close);
    libpng_decoder->name = "PNG";
}

void lv_libpng_deinit(void) {
    // Clearing the pointer makes a second deinit a no-op and lets lv_libpng_init create the
    // decoder again.
    if(libpng_decoder) lv_image_decoder_delete(libpng_decoder);
    libpng_decoder = NULL;
}
