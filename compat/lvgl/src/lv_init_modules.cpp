/* The library's modules, started in dependency order and stopped in reverse. */
#include "lv_init_private.h"

#include "draw/lv_image_decoder.h"
#include "libs/bin_decoder/lv_bin_decoder.h"
#include "libs/libpng/lv_libpng.h"
#include "misc/lv_fs.h"

void lv_init_modules(void)
{
    /* files, then the image decoders over them (the newest is asked first) */
    lv_fs_init();
    lv_image_decoder_init(LV_CACHE_DEF_SIZE, LV_IMAGE_HEADER_CACHE_DEF_CNT);
    lv_bin_decoder_init();
    lv_libpng_init();
}

void lv_deinit_modules(void)
{
    lv_image_decoder_deinit();
    lv_fs_deinit();
}
