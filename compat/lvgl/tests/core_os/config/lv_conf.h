/**
 * @file lv_conf.h
 * Host test configuration with an operating-system layer: the same settings
 * as the plain host tests, plus LV_OS_CUSTOM over the test's pthread layer,
 * so the software draw unit runs on its own "swdraw" thread.
 */
#ifndef LV_CONF_H
#define LV_CONF_H

#define LV_COLOR_DEPTH 24
#define LV_USE_OS LV_OS_CUSTOM
#define LV_OS_CUSTOM_INCLUDE "lv_test_os.h"
#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB
#define LV_DRAW_THREAD_STACK_SIZE 4096

#define LV_DEF_REFR_PERIOD 16

#define LV_USE_LOG 1
#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#define LV_LOG_USE_TIMESTAMP 0
#define LV_LOG_USE_FILE_LINE 0

#define LV_USE_ASSERT_STYLE 1
#define LV_ASSERT_HANDLER_INCLUDE "lv_host_heap.h"
#define LV_ASSERT_HANDLER lv_host_assert_failed();

#define LV_FS_DEFAULT_DRIVER_LETTER 'C'
#define LV_BIN_DECODER_FILE_EXT "image"
#define LV_CACHE_DEF_SIZE (1024 * 1024)
#define LV_IMAGE_HEADER_CACHE_DEF_CNT 100
#define LV_GRADIENT_MAX_STOPS 4
#define LV_USE_QRCODE 1
#define LV_USE_LODEPNG 1

#endif
