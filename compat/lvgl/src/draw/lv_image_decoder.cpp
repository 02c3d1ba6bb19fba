/**
 * @file lv_image_decoder.cpp
 * The decoder list and the pipeline around it: source kinds, the header
 * cache for files, the image cache for decoded images, post-processing.
 */
#include "lv_image_decoder.h"

#include "../misc/cache/lv_image_cache.h"
#include "../misc/cache/lv_image_header_cache.h"
#include "../misc/lv_assert.h"
#include "../misc/lv_log.h"
#include "../stdlib/lv_mem.h"
#include "../stdlib/lv_string.h"
#include "lv_draw_buf.h"

/* a decoder and its link; the decoder is first so the two convert */
typedef struct _lv_image_decoder_node_t {
    // Because the decoder is the node's first member, a decoder pointer returned by
    // lv_image_decoder_create can be cast back to its node, which lv_image_decoder_get_next relies
    // on.
    lv_image_decoder_t decoder;
    struct _lv_image_decoder_node_t* next;
} lv_image_decoder_node_t;

// Head of a singly linked list ordered newest to oldest, since lv_image_decoder_create pushes at
// the head; image_decoder_find and lv_image_decoder_get_next walk it in that order.
static lv_image_decoder_node_t* decoder_list;

/*------------------------------------------------------------------------*/

void lv_image_decoder_init(uint32_t image_cache_size, uint32_t image_header_count) {
    // The list starts empty, and decoders are added afterwards with lv_image_decoder_create.
    decoder_list = NULL;
    lv_image_cache_init(image_cache_size);
    lv_image_header_cache_init(image_header_count);
}

void lv_image_decoder_deinit(void) {
    // Both caches are torn down before the decoders; each lv_image_decoder_delete in the loop
    // below unlinks the current head, so the loop ends when the list is empty.
    lv_image_cache_deinit();
    lv_image_header_cache_deinit();
    while(decoder_list) lv_image_decoder_delete(&decoder_list->decoder);
}

lv_image_decoder_t* lv_image_decoder_create(void) {
    // Zeroed allocation leaves all four callbacks, name and user_data NULL; image_decoder_find
    // skips a node whose info_cb is NULL, so a new decoder is never asked until its info callback
    // is set.
    lv_image_decoder_node_t* node = (lv_image_decoder_node_t*)lv_malloc_zeroed(sizeof(*node));
    LV_ASSERT_MALLOC(node);
    // On allocation failure the list is left unchanged.
    if(node == NULL) return NULL;
    /* the newest decoder is asked first */
    node->next = decoder_list;
    decoder_list = node;
    return &node->decoder;
}

void lv_image_decoder_delete(lv_image_decoder_t* decoder) {
    // Walking a pointer to the link (the head, or a previous node's next) lets the head and a
    // middle node be unlinked by the same assignment; a decoder not in the list leaves everything
    // unchanged.
    lv_image_decoder_node_t** link = &decoder_list;
    while(*link) {
        if(&(*link)->decoder == decoder) {
            lv_image_decoder_node_t* node = *link;
            *link = node->next;
            /* cached images it decoded can no longer be closed by it */
            lv_image_cache_drop(NULL);
            lv_free(node);
            return;
        }
        link = &(*link)->next;
    }
}

lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder) {
    // A NULL argument starts the iteration at the head, the newest decoder.
    if(decoder == NULL) return decoder_list ? &decoder_list->decoder : NULL;
    // The cast is valid only for decoders made by lv_image_decoder_create, whose node starts with
    // the decoder.
    lv_image_decoder_node_t* node = ((lv_image_decoder_node_t*)decoder)->next;
    return node ? &node->decoder : NULL;
}

void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb) {
    decoder->info_cb = info_cb;
}

void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb) {
    decoder->open_cb = open_cb;
}

void lv_image_decoder_set_get_area_cb(lv_image_decoder_t* decoder, lv_image_decoder_get_area_cb_t read_line_cb) {
    decoder->get_area_cb = read_line_cb;
}

void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder, lv_image_decoder_close_f_t close_cb) {
    decoder->close_cb = close_cb;
}

/*------------------------------------------------------------------------*/

lv_image_src_t lv_image_src_get_type(const void* src) {
    // NULL is rejected before any byte is read.
    if(src == NULL) return LV_IMAGE_SRC_UNKNOWN;
    const uint8_t* u8 = (const uint8_t*)src;
    /* a descriptor starts with its header's magic; text is a path or a symbol */
    if(u8[0] == LV_IMAGE_HEADER_MAGIC) return LV_IMAGE_SRC_VARIABLE;
    // A printable ASCII first byte is taken as a path; a first byte below 0x20 that is not the
    // magic falls through to unknown.
    if(u8[0] >= 0x20 && u8[0] <= 0x7F) return LV_IMAGE_SRC_FILE;
    if(u8[0] >= 0x80) return LV_IMAGE_SRC_SYMBOL;
    LV_LOG_WARN("Unknown image source type");
    return LV_IMAGE_SRC_UNKNOWN;
}

/* The first decoder that takes dsc->src, with the header it reports. */
static lv_image_decoder_t* image_decoder_find(lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    // Newest decoder first; the first whose info_cb returns LV_RESULT_OK wins and no later decoder
    // is asked.
    for(lv_image_decoder_node_t* n = decoder_list; n; n = n->next) {
        lv_image_decoder_t* d = &n->decoder;
        if(d->info_cb == NULL) continue;
        // Each decoder reads the file from offset 0, however far the previous decoder's info_cb
        // read.
        if(dsc->src_type == LV_IMAGE_SRC_FILE && dsc->file.drv) lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET);
        // Cleared per decoder so fields written by a decoder that then refused do not reach the
        // next one.
        lv_memzero(header, sizeof(*header));
        // Set before the call so the callback sees which decoder is asking; reset to NULL below
        // when none matches.
        dsc->decoder = d;
        if(d->info_cb(d, dsc, header) == LV_RESULT_OK) return d;
    }
    dsc->decoder = NULL;
    return NULL;
}

static lv_result_t image_decoder_open_file(lv_image_decoder_dsc_t* dsc) {
    // image_decoder_close_file closes only when file.drv is non-NULL; callers zero the descriptor
    // first, so a source that was never opened has a NULL driver there.
    lv_fs_res_t res = lv_fs_open(&dsc->file, (const char*)dsc->src, LV_FS_MODE_RD);
    if(res != LV_FS_RES_OK) {
        LV_LOG_WARN("Open file failed: %d", res);
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

static void image_decoder_close_file(lv_image_decoder_dsc_t* dsc) {
    if(dsc->file.drv) lv_fs_close(&dsc->file);
}

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header) {
    LV_ASSERT_NULL(header);
    // Zeroed up front, so every failure path leaves an all-zero header.
    lv_memzero(header, sizeof(*header));
    lv_image_decoder_dsc_t dsc;
    lv_memzero(&dsc, sizeof(dsc));
    dsc.src = src;
    dsc.src_type = lv_image_src_get_type(src);
    if(dsc.src_type == LV_IMAGE_SRC_UNKNOWN) return LV_RESULT_INVALID;

    if(dsc.src_type == LV_IMAGE_SRC_FILE) {
        // A header cache hit answers without opening the file or asking any decoder.
        if(lv_image_header_cache_get((const char*)src, header)) return LV_RESULT_OK;
        if(image_decoder_open_file(&dsc) != LV_RESULT_OK) return LV_RESULT_INVALID;
    }
    lv_image_decoder_t* d = image_decoder_find(&dsc, header);
    // The file is closed right after the lookup; for non-file sources file.drv is still zero from
    // the memzero and this does nothing.
    image_decoder_close_file(&dsc);
    if(d == NULL) return LV_RESULT_INVALID;
    // Only file sources enter the header cache, keyed by the path text.
    if(dsc.src_type == LV_IMAGE_SRC_FILE) lv_image_header_cache_put((const char*)src, header);
    return LV_RESULT_OK;
}

lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src, const lv_image_decoder_args_t* args) {
    LV_ASSERT_NULL(dsc);
    // Zeroing makes decoder, decoded, cache_entry and file.drv NULL, which lv_image_decoder_close
    // checks.
    lv_memzero(dsc, sizeof(*dsc));
    dsc->src = src;
    dsc->src_type = lv_image_src_get_type(src);
    // With args NULL every option stays false from the memzero.
    if(args) dsc->args = *args;
    if(dsc->src_type == LV_IMAGE_SRC_UNKNOWN) return LV_RESULT_INVALID;
    /* an indexed image kept indexed carries its palette: not shared */
    if(dsc->args.use_indexed) dsc->args.no_cache = true;

    // Dropping before the lookup below makes it miss, so the image is decoded again.
    if(dsc->args.flush_cache) lv_image_cache_drop(src);

    /* decoded before? */
    if(!dsc->args.no_cache && lv_image_cache_is_enabled()) {
        // The entry stays held through dsc->cache_entry until lv_image_decoder_close releases it.
        lv_image_cache_entry_t* entry = lv_image_cache_acquire(src, dsc->src_type);
        if(entry) {
            const lv_draw_buf_t* decoded = lv_image_cache_entry_get_decoded(entry);
            dsc->cache_entry = entry;
            dsc->decoded = decoded;
            dsc->header = decoded->header;
            // On a cache hit no file is opened and no callback runs; the decoder from the entry
            // makes dsc->decoder non-NULL so close still runs.
            dsc->decoder = lv_image_cache_entry_get_decoder(entry);
            return LV_RESULT_OK;
        }
    }

    // The file is opened only on a cache miss.
    if(dsc->src_type == LV_IMAGE_SRC_FILE && image_decoder_open_file(dsc) != LV_RESULT_OK)
        return LV_RESULT_INVALID;

    lv_image_decoder_t* d = image_decoder_find(dsc, &dsc->header);
    // A decoder that accepts the source but has no open_cb fails the whole open; older decoders
    // are not tried.
    if(d == NULL || d->open_cb == NULL) {
        image_decoder_close_file(dsc);
        dsc->decoder = NULL;
        return LV_RESULT_INVALID;
    }
    if(dsc->src_type == LV_IMAGE_SRC_FILE) {
        // Open also fills the header cache, so a later lv_image_decoder_get_info on the same path
        // skips the decoders.
        lv_image_header_cache_put((const char*)src, &dsc->header);
        // info_cb has moved the read position; open_cb starts again at offset 0.
        lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET);
    }

    // On success the file stays open until lv_image_decoder_close, so get_area_cb can keep reading
    // it.
    lv_result_t res = d->open_cb(d, dsc);
    // Clearing decoder makes a later lv_image_decoder_close on this descriptor a no-op.
    if(res != LV_RESULT_OK) {
        image_decoder_close_file(dsc);
        dsc->decoder = NULL;
        dsc->decoded = NULL;
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

lv_result_t lv_image_decoder_get_area(
    lv_image_decoder_dsc_t* dsc,
    const lv_area_t* full_area,
    lv_area_t* decoded_area) {
    // Fails for a descriptor whose open failed or was closed, and for decoders without a get-area
    // callback.
    if(dsc->decoder == NULL || dsc->decoder->get_area_cb == NULL) return LV_RESULT_INVALID;
    return dsc->decoder->get_area_cb(dsc->decoder, dsc, full_area, decoded_area);
}

void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc) {
    // decoder is NULL after a failed open or an earlier close, so closing twice does nothing.
    if(dsc->decoder == NULL) return;
    // The decoder's close_cb runs before the cache entry is released.
    if(dsc->decoder->close_cb) dsc->decoder->close_cb(dsc->decoder, dsc);
    if(dsc->cache_entry) {
        lv_image_cache_release(dsc->cache_entry);
        dsc->cache_entry = NULL;
    }
    image_decoder_close_file(dsc);
    dsc->decoded = NULL;
    dsc->decoder = NULL;
}

bool lv_image_decoder_add_to_cache(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded) {
    // no_cache is also forced on in lv_image_decoder_open when use_indexed is set.
    if(dsc->args.no_cache) return false;
    lv_image_cache_entry_t* entry = lv_image_cache_add(dsc->src, dsc->src_type, dsc->decoder, decoded);
    if(entry == NULL) return false;
    // Storing the entry makes lv_image_decoder_close release it.
    dsc->cache_entry = entry;
    return true;
}

/*------------------------------------------------------------------------*/

lv_draw_buf_t* lv_image_decoder_post_process(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded) {
    // A NULL input passes straight through.
    if(decoded == NULL) return NULL;
    lv_color_format_t cf = (lv_color_format_t)decoded->header.cf;

    // Skipped when the buffer is already flagged, so a second call cannot multiply twice.
    if(dsc->args.premultiply && cf == LV_COLOR_FORMAT_ARGB8888 &&
       !(decoded->header.flags & LV_IMAGE_FLAGS_PREMULTIPLIED)) {
        for(uint32_t y = 0; y < decoded->header.h; y++) {
            lv_color32_t* row = (lv_color32_t*)(decoded->data + y * decoded->header.stride);
            for(uint32_t x = 0; x < decoded->header.w; x++) lv_color_premultiply(&row[x]);
        }
        decoded->header.flags |= LV_IMAGE_FLAGS_PREMULTIPLIED;
    }

    // Only rows are copied, each min(old, new stride) bytes; an indexed palette in front of the
    // rows is not carried over.
    if(dsc->args.stride_align) {
        uint32_t stride = lv_draw_buf_width_to_stride(decoded->header.w, cf);
        if(stride != decoded->header.stride) {
            lv_draw_buf_t* aligned = lv_draw_buf_create(decoded->header.w, decoded->header.h, cf, stride);
            // When the aligned buffer cannot be allocated the unaligned one is returned unchanged.
            if(aligned == NULL) return decoded;
            uint32_t row_bytes = stride < decoded->header.stride ? stride : decoded->header.stride;
            for(uint32_t y = 0; y < decoded->header.h; y++)
                lv_memcpy(aligned->data + y * stride, decoded->data + y * decoded->header.stride, row_bytes);
            // The new buffer from lv_draw_buf_create does not inherit the flag; it is copied over
            // so later readers do not premultiply again.
            if(decoded->header.flags & LV_IMAGE_FLAGS_PREMULTIPLIED)
                aligned->header.flags |= LV_IMAGE_FLAGS_PREMULTIPLIED;
            lv_draw_buf_destroy(decoded);
            return aligned;
        }
    }
    return decoded;
}
