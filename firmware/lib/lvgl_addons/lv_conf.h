/**
 * @file lv_conf.h
 * The graphics library's configuration for the updater image. The device
 * build and the image on the simulated board compile the library with this
 * file; the library's own tests have theirs (compat/lvgl/tests/config).
 */
#ifndef LV_CONF_H
#define LV_CONF_H

/*--------------------------------------------------------------------------
 * Colours, memory, operating system
 *------------------------------------------------------------------------*/

/* native colour depth, bits: RGB888; a display may choose another format */
#define LV_COLOR_DEPTH 24

/* lv_malloc & co. go to malloc & co., which the image routes to the runtime heap */
#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB
#define LV_USE_STDLIB_STRING LV_STDLIB_CLIB
#define LV_USE_STDLIB_SPRINTF LV_STDLIB_CLIB

/* threads, mutexes and the wake-up primitive over the runtime (osal/lv_os_kivo.cpp);
 * the library's global lock (lv_lock) is one of these mutexes */
#define LV_USE_OS LV_OS_CUSTOM
#define LV_OS_CUSTOM_INCLUDE "osal/lv_os_kivo.h"

/*--------------------------------------------------------------------------
 * Rendering
 *------------------------------------------------------------------------*/

/* display refresh period, ms */
#define LV_DEF_REFR_PERIOD 16
#define LV_DPI_DEF 130

/* one software draw unit on its own thread "swdraw": stack in bytes, library priority
 * (LV_THREAD_PRIO_HIGH is the runtime's KivoThreadPriorityHigh, 17) */
#define LV_USE_DRAW_SW 1
#define LV_DRAW_SW_DRAW_UNIT_CNT 1
#define LV_DRAW_THREAD_STACK_SIZE 4096
#define LV_DRAW_THREAD_PRIO LV_THREAD_PRIO_HIGH
#define LV_DRAW_SW_COMPLEX 1
/* colour stops of a gradient, 2..255 */
#define LV_GRADIENT_MAX_STOPS 4

/*--------------------------------------------------------------------------
 * Logging and checks
 *------------------------------------------------------------------------*/

/* Warn, Error and User messages are formatted and passed to the print
 * callback the GUI service registers; nothing else, no printf */
#define LV_USE_LOG 1
#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#define LV_LOG_PRINTF 0
#define LV_LOG_USE_TIMESTAMP 0
#define LV_LOG_USE_FILE_LINE 0

/* run-time checks, style checks on; a failed check stops the system with "LVGL Assert" */
#define LV_USE_ASSERT_NULL 1
#define LV_USE_ASSERT_MALLOC 1
#define LV_USE_ASSERT_STYLE 1
#define LV_USE_ASSERT_MEM_INTEGRITY 0
#define LV_USE_ASSERT_OBJ 0
#define LV_ASSERT_HANDLER_INCLUDE "osal/lv_os_kivo.h"
#define LV_ASSERT_HANDLER lv_os_kivo_assert_failed();

/*--------------------------------------------------------------------------
 * Files, images, fonts
 *------------------------------------------------------------------------*/

/* a path without a drive prefix ("X:") is served by drive 'C' (fs/lv_storage_fs.cpp) */
#define LV_FS_DEFAULT_DRIVER_LETTER 'C'
/* read cache of each file open on drive 'C', bytes */
#define LV_FS_STORAGE_CACHE_SIZE 5120

/* decoded images kept, bytes; image headers kept, entries */
#define LV_CACHE_DEF_SIZE (1024 * 1024)
#define LV_IMAGE_HEADER_CACHE_DEF_CNT 100

/* the binary image decoder takes files ending in ".image" */
#define LV_BIN_DECODER_FILE_EXT "image"
/* largest image a decoder expands from a file, pixels (4 bytes each once
 * decoded): bounded so that a picture from the card cannot exhaust the heap */
#define LV_BIN_DECODER_MAX_PIXELS (256u * 256u)
/* PNG files through LodePNG; no libpng */
#define LV_USE_LODEPNG 1
#define LV_LODEPNG_MAX_PIXELS (256u * 256u)
#define LV_USE_LIBPNG 0
/* no run-length or LZ4 image decompression, no compressed fonts */
#define LV_USE_RLE 0
#define LV_USE_LZ4 0
#define LV_USE_FONT_COMPRESSED 0

/*--------------------------------------------------------------------------
 * Layouts and widgets
 *------------------------------------------------------------------------*/

#define LV_USE_FLEX 1
#define LV_USE_GRID 0

#define LV_TXT_ENC LV_TXT_ENC_UTF8

/* base object, label, image, canvas, bar, QR code */
#define LV_USE_LABEL 1
#define LV_USE_IMAGE 1
#define LV_USE_CANVAS 1
#define LV_USE_BAR 1
#define LV_USE_QRCODE 1

/* the themes are the image's own (themes/) */
#define LV_USE_THEME_DEFAULT 0
#define LV_USE_FLOAT 0

#endif
