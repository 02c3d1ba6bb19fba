/**
 * @file lv_image_cache.h
 * The image cache: decoded images kept for reuse, up to a number of bytes,
 * least recently used first out. Entries in use are never evicted; an image
 * larger than the whole cache is not cached.
 */
#ifndef LV_IMAGE_CACHE_H
#define LV_IMAGE_CACHE_H

#include "../../draw/lv_image_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Size limit (bytes of decoded data); 0 turns caching off. */
void lv_image_cache_resize(uint32_t new_size, bool evict_now);
/** Drop the cached image of `src` (NULL: every image). Images in use go when released. */
void lv_image_cache_drop(const void* src);
bool lv_image_cache_is_enabled(void);
/** Bytes of decoded data held now. */
uint32_t lv_image_cache_get_usage(void);

/*-- used by the decoder pipeline ------------------------------------------*/

typedef struct _lv_image_cache_entry_t lv_image_cache_entry_t;

void lv_image_cache_init(uint32_t size);
void lv_image_cache_deinit(void);
/** The cached image of a source, referenced (NULL: not cached). */
lv_image_cache_entry_t* lv_image_cache_acquire(const void* src, lv_image_src_t src_type);
/** Cache a decoded image, referenced once; NULL when it is not cached. */
lv_image_cache_entry_t* lv_image_cache_add(
    const void* src,
    lv_image_src_t src_type,
    lv_image_decoder_t* decoder,
    lv_draw_buf_t* decoded);
/** Give back a reference from acquire or add. */
void lv_image_cache_release(lv_image_cache_entry_t* entry);
lv_draw_buf_t* lv_image_cache_entry_get_decoded(const lv_image_cache_entry_t* entry);
lv_image_decoder_t* lv_image_cache_entry_get_decoder(const lv_image_cache_entry_t* entry);

#ifdef __cplusplus
}
#endif

#endif
