/**
 * @file lv_conf.h
 * Configuration of the graphics library for host tests: the settings the
 * product relies on (24-bit native colour, 16 ms refresh, warnings logged,
 * style checks on), without an operating-system layer.
 */
#ifndef LV_CONF_H
#define LV_CONF_H

#define LV_COLOR_DEPTH 24
#define LV_USE_OS LV_OS_NONE
#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB

#define LV_DEF_REFR_PERIOD 16

#define LV_USE_LOG 1
#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#define LV_LOG_PRINTF 0
#define LV_LOG_USE_TIMESTAMP 0
#define LV_LOG_USE_FILE_LINE 0

#define LV_USE_ASSERT_NULL 1
#define LV_USE_ASSERT_MALLOC 1
#define LV_USE_ASSERT_STYLE 1
#define LV_USE_ASSERT_OBJ 1
#define LV_ASSERT_HANDLER_INCLUDE "lv_host_heap.h"
#define LV_ASSERT_HANDLER lv_host_assert_failed();

/* paths without a drive letter go to drive C; image files end in ".image" */
#define LV_FS_DEFAULT_DRIVER_LETTER 'C'
#define LV_BIN_DECODER_FILE_EXT "image"

#define LV_CACHE_DEF_SIZE (1024 * 1024)
#define LV_IMAGE_HEADER_CACHE_DEF_CNT 100

#define LV_GRADIENT_MAX_STOPS 4

#define LV_USE_FLEX 1
#define LV_USE_LABEL 1
#define LV_USE_IMAGE 1
#define LV_USE_CANVAS 1
#define LV_USE_BAR 1
#define LV_USE_QRCODE 1
#define LV_USE_LODEPNG 1

#endif
