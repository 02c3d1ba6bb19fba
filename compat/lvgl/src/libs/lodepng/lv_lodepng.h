/**
 * @file lv_lodepng.h
 * PNG decoder over LodePNG: files ending in ".png" and descriptors of the
 * raw formats whose data is a PNG file. Images are decoded to ARGB8888.
 */
#ifndef LV_LODEPNG_H
#define LV_LODEPNG_H

#include "../../draw/lv_image_decoder.h"

#if LV_USE_LODEPNG

/* largest picture decoded, in pixels (4 bytes each once decoded) */
#ifndef LV_LODEPNG_MAX_PIXELS
#define LV_LODEPNG_MAX_PIXELS (1024u * 1024u)
#endif
/* largest PNG file read, bytes */
#ifndef LV_LODEPNG_MAX_FILE_SIZE
#define LV_LODEPNG_MAX_FILE_SIZE (LV_LODEPNG_MAX_PIXELS * 4u + 65536u)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Create the decoder (name "PNG"); called by lv_init. */
void lv_lodepng_init(void);
/** Delete it. */
void lv_lodepng_deinit(void);

#ifdef __cplusplus
}
#endif

#endif

#endif
