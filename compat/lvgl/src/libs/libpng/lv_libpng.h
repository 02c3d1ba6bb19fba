/**
 * @file lv_libpng.h
 * PNG decoder over libpng: files ending in ".png" and descriptors of the
 * raw formats whose data is a PNG file. Images are decoded to ARGB8888.
 */
#ifndef LV_LIBPNG_H
#define LV_LIBPNG_H

#include "../../draw/lv_image_decoder.h"

/* largest picture decoded, in pixels (4 bytes each once decoded) */
#ifndef LV_LIBPNG_MAX_PIXELS
#define LV_LIBPNG_MAX_PIXELS (1024u * 1024u)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Create the decoder (name "PNG"); called by lv_init. */
void lv_libpng_init(void);
/** Delete it. */
void lv_libpng_deinit(void);

#ifdef __cplusplus
}
#endif

#endif
