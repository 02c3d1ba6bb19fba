/**
 * @file lv_image_decoder.h
 * Image decoders: a list of decoders, each with an info callback (can it
 * read this source, and what is its header?), an open callback (decode the
 * whole image into a draw buffer), an optional get-area callback (decode
 * part of it) and a close callback. The newest decoder is asked first.
 *
 * Sources: a path ("C:/img/x.png"), an lv_image_dsc_t, or a symbol (text
 * starting with a byte >= 0x80). Headers of file sources are kept in the
 * image header cache, decoded images in the image cache (see
 * misc/cache/lv_image_cache.h).
 */
#ifndef LV_IMAGE_DECODER_H
#define LV_IMAGE_DECODER_H

#include "../lv_conf_internal.h"
#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_fs.h"
#include "../misc/lv_types.h"
#include "lv_draw_buf.h"
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_IMAGE_SRC_VARIABLE, /* an lv_image_dsc_t */
    LV_IMAGE_SRC_FILE,     /* a path */
    LV_IMAGE_SRC_SYMBOL,   /* a symbol text */
    LV_IMAGE_SRC_UNKNOWN,
} lv_image_src_t;

typedef struct _lv_image_decoder_t lv_image_decoder_t;
typedef struct _lv_image_decoder_dsc_t lv_image_decoder_dsc_t;
struct _lv_image_cache_entry_t;

/** What the caller of lv_image_decoder_open() wants. */
typedef struct {
    bool stride_align; /* rows at the draw-buffer stride alignment */
    bool premultiply;  /* colours multiplied by alpha */
    bool no_cache;     /* keep the result out of the image cache */
    bool use_indexed;  /* indexed images stay indexed, with their palette */
    bool flush_cache;  /* drop the cached copy of this source first */
} lv_image_decoder_args_t;

/** Can the decoder read dsc->src? On LV_RESULT_OK `header` is filled in. */
typedef lv_result_t (*lv_image_decoder_info_f_t)(
    lv_image_decoder_t* decoder,
    lv_image_decoder_dsc_t* dsc,
    lv_image_header_t* header);
/** Decode dsc->src into dsc->decoded (dsc->header is already filled in). */
typedef lv_result_t (*lv_image_decoder_open_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
/**
 * Decode the next part of `full_area` (image coordinates): the first call
 * has decoded_area->y1 = LV_COORD_MIN; each call sets decoded_area to the
 * rows now in dsc->decoded. LV_RESULT_INVALID: no more rows.
 */
typedef lv_result_t (*lv_image_decoder_get_area_cb_t)(
    lv_image_decoder_t* decoder,
    lv_image_decoder_dsc_t* dsc,
    const lv_area_t* full_area,
    lv_area_t* decoded_area);
/** Free what open (or get_area) allocated. */
typedef void (*lv_image_decoder_close_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);

struct _lv_image_decoder_t {
    lv_image_decoder_info_f_t info_cb;
    lv_image_decoder_open_f_t open_cb;
    lv_image_decoder_get_area_cb_t get_area_cb;
    lv_image_decoder_close_f_t close_cb;
    const char* name;
    void* user_data;
};

/** An image being decoded. */
struct _lv_image_decoder_dsc_t {
    lv_image_decoder_t* decoder;
    lv_image_decoder_args_t args;
    const void* src;
    lv_image_src_t src_type;
    /** the open file of a file source (its driver is NULL otherwise) */
    lv_fs_file_t file;
    lv_image_header_t header;
    /** the decoded image (owned by the decoder or by the image cache) */
    const lv_draw_buf_t* decoded;
    /** palette of an indexed image kept indexed */
    const lv_color32_t* palette;
    uint32_t palette_size;
    uint32_t time_to_open;
    /** why the open failed, when the decoder says */
    const char* error_msg;
    /** the image cache entry holding `decoded` (NULL: not cached) */
    struct _lv_image_cache_entry_t* cache_entry;
    void* user_data;
};

/** Set up the decoder list and both caches; called by lv_init. */
void lv_image_decoder_init(uint32_t image_cache_size, uint32_t image_header_count);
/** Delete every decoder and empty both caches; called by lv_deinit. */
void lv_image_decoder_deinit(void);

/** The kind of an image source. */
lv_image_src_t lv_image_src_get_type(const void* src);

/** Header of an image source, from the header cache or the decoders. */
lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header);

/**
 * Decode an image (args NULL: defaults). On LV_RESULT_OK dsc->decoded holds
 * the image until lv_image_decoder_close(dsc).
 */
lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src, const lv_image_decoder_args_t* args);

/** Decode part of an opened image through the decoder's get-area callback. */
lv_result_t lv_image_decoder_get_area(
    lv_image_decoder_dsc_t* dsc,
    const lv_area_t* full_area,
    lv_area_t* decoded_area);

/** Release an opened image. */
void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc);

/** A new decoder without callbacks, asked before the older ones. */
lv_image_decoder_t* lv_image_decoder_create(void);
void lv_image_decoder_delete(lv_image_decoder_t* decoder);
/** The decoder after `decoder` in the list (NULL: the first one). */
lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder);

void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb);
void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb);
void lv_image_decoder_set_get_area_cb(lv_image_decoder_t* decoder, lv_image_decoder_get_area_cb_t read_line_cb);
void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder, lv_image_decoder_close_f_t close_cb);

/**
 * Put a decoded image of `dsc` into the image cache; on success the cache
 * owns `decoded` and dsc->cache_entry is set. False: not cached (too large,
 * caching off), the decoder keeps ownership.
 */
bool lv_image_decoder_add_to_cache(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded);

/**
 * The library's post-processing of a freshly decoded image according to
 * dsc->args (stride alignment, premultiplied alpha). Returns the buffer to
 * use: `decoded` itself, or a new buffer (then `decoded` was freed).
 */
lv_draw_buf_t* lv_image_decoder_post_process(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded);

#ifdef __cplusplus
}
#endif

#endif
