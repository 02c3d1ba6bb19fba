/**
 * @file lv_bin_decoder.h
 * Decoder of the library's own image layout: images compiled into the
 * program (lv_image_dsc_t) and image files (12-byte header, then palette
 * and rows). Files are recognised by their extension, LV_BIN_DECODER_FILE_EXT
 * ("bin" unless lv_conf.h says otherwise).
 *
 * What it produces: indexed images are expanded through their palette to
 * ARGB8888 (or kept indexed when the caller asks for it); A1, A2 and A4 are
 * widened to A8; A8, RGB565, ARGB8565, RGB565A8, RGB888, ARGB8888 and
 * XRGB8888 are taken as they are (descriptors in place, without a copy);
 * other formats are used in place from descriptors and refused from files.
 * Compressed images are refused (no decompressor is built in).
 */
#ifndef LV_BIN_DECODER_H
#define LV_BIN_DECODER_H

#include "../../draw/lv_image_decoder.h"

#ifndef LV_BIN_DECODER_FILE_EXT
#define LV_BIN_DECODER_FILE_EXT "bin"
#endif
/* largest picture decoded from a file, pixels (up to 4 bytes each once
 * decoded; descriptors compiled into the program are not bounded) */
#ifndef LV_BIN_DECODER_MAX_PIXELS
#define LV_BIN_DECODER_MAX_PIXELS (1024u * 1024u)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Create the decoder (name "BIN"); called by lv_init. */
void lv_bin_decoder_init(void);

lv_result_t lv_bin_decoder_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header);
lv_result_t lv_bin_decoder_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
lv_result_t lv_bin_decoder_get_area(
    lv_image_decoder_t* decoder,
    lv_image_decoder_dsc_t* dsc,
    const lv_area_t* full_area,
    lv_area_t* decoded_area);
void lv_bin_decoder_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);

#ifdef __cplusplus
}
#endif

#endif
