/**
 * @file lv_binfont_loader.h
 * Loader of lv_font_conv's binary font format ("--format bin") through the
 * file-system layer. The loaded font uses the plain compiled-in format's
 * callbacks; compressed bitmaps are not supported.
 */
#ifndef LV_BINFONT_LOADER_H
#define LV_BINFONT_LOADER_H

#include "lv_font.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Load a font file ("C:/fonts/x.bin"); NULL when it cannot be read or is malformed. */
lv_font_t* lv_binfont_create(const char* path);

/** Free a font made by lv_binfont_create() (NULL is ignored). */
void lv_binfont_destroy(lv_font_t* font);

#ifdef __cplusplus
}
#endif

#endif
