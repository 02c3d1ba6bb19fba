/**
 * @file lv_image_header_cache.h
 * The image header cache: headers of image files, so that sizing an image
 * does not read its file again. A fixed number of entries, least recently
 * used first out.
 */
#ifndef LV_IMAGE_HEADER_CACHE_H
#define LV_IMAGE_HEADER_CACHE_H

#include "../../draw/lv_image_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Number of entries; 0 turns caching off. */
void lv_image_header_cache_resize(uint32_t count, bool evict_now);
/** Drop the header of `src` (NULL: every header). */
void lv_image_header_cache_drop(const void* src);
bool lv_image_header_cache_is_enabled(void);

/*-- used by the decoder pipeline ------------------------------------------*/

void lv_image_header_cache_init(uint32_t count);
void lv_image_header_cache_deinit(void);
/** The cached header of a file source into `header`; false: not cached. */
bool lv_image_header_cache_get(const char* path, lv_image_header_t* header);
/** Remember the header of a file source. */
void lv_image_header_cache_put(const char* path, const lv_image_header_t* header);

#ifdef __cplusplus
}
#endif

#endif
