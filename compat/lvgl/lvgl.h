/**
 * @file lvgl.h
 * The graphics library's public interface (LVGL 9 compatible). One flat list
 * of includes.
 */
#ifndef LVGL_H
#define LVGL_H

#include "lv_version.h"
#include "src/core/lv_group.h"
#include "src/core/lv_obj.h"
#include "src/display/lv_display.h"
#include "src/draw/lv_draw.h"
#include "src/draw/lv_draw_buf.h"
#include "src/draw/lv_image_decoder.h"
#include "src/draw/lv_image_dsc.h"
#include "src/draw/sw/lv_draw_sw.h"
#include "src/font/lv_binfont_loader.h"
#include "src/font/lv_font.h"
#include "src/font/lv_font_fmt_txt.h"
#include "src/layouts/flex/lv_flex.h"
#include "src/layouts/lv_layout.h"
#include "src/libs/bin_decoder/lv_bin_decoder.h"
#include "src/libs/lodepng/lv_lodepng.h"
#include "src/libs/qrcode/lv_qrcode.h"
#include "src/lv_conf_internal.h"
#include "src/lv_init.h"
#include "src/misc/cache/lv_image_cache.h"
#include "src/misc/cache/lv_image_header_cache.h"
#include "src/misc/lv_anim.h"
#include "src/misc/lv_area.h"
#include "src/misc/lv_assert.h"
#include "src/misc/lv_color.h"
#include "src/misc/lv_event.h"
#include "src/misc/lv_fs.h"
#include "src/misc/lv_log.h"
#include "src/misc/lv_math.h"
#include "src/misc/lv_style.h"
#include "src/misc/lv_text.h"
#include "src/misc/lv_timer.h"
#include "src/misc/lv_types.h"
#include "src/osal/lv_os.h"
#include "src/stdlib/lv_mem.h"
#include "src/stdlib/lv_sprintf.h"
#include "src/stdlib/lv_string.h"
#include "src/themes/lv_theme.h"
#include "src/tick/lv_tick.h"
#include "src/widgets/bar/lv_bar.h"
#include "src/widgets/canvas/lv_canvas.h"
#include "src/widgets/image/lv_image.h"
#include "src/widgets/label/lv_label.h"


#endif
