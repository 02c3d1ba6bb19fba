/* The library's modules, started in dependency order and stopped in reverse. */
#include "lv_init_private.h"

#include "core/lv_obj.h"
#include "display/lv_display.h"
#include "draw/lv_draw.h"
#include "draw/lv_image_decoder.h"
#include "layouts/lv_layout.h"
#include "libs/bin_decoder/lv_bin_decoder.h"
#include "libs/lodepng/lv_lodepng.h"
#include "misc/lv_anim.h"
#include "misc/lv_fs.h"
#include "misc/lv_timer.h"

void lv_init_modules(void)
{
    lv_timer_core_init();
    lv_anim_core_init();
    lv_layout_init();
    lv_draw_init();
    lv_display_core_init();
    /* files, then the image decoders over them (the newest is asked first) */
    lv_fs_init();
    lv_image_decoder_init(LV_CACHE_DEF_SIZE, LV_IMAGE_HEADER_CACHE_DEF_CNT);
    lv_bin_decoder_init();
#if LV_USE_LODEPNG
    lv_lodepng_init();
#endif
}

void lv_deinit_modules(void)
{
    lv_display_core_deinit();
    lv_image_decoder_deinit();
    lv_fs_deinit();
    lv_draw_deinit();
    lv_layout_deinit();
    lv_anim_core_deinit();
    lv_timer_core_deinit();
}
