/**
 * @file lv_conf_internal.h
 * Reads the application's lv_conf.h and completes it with the library's
 * defaults. Every library source includes this file first.
 *
 * The application must supply lv_conf.h (found on the include path, or named
 * by LV_CONF_PATH). A few items change how the library is built and have no
 * safe default here; the build stops when they are missing:
 *   LV_COLOR_DEPTH        native colour depth in bits: 8, 16, 24 or 32
 *   LV_USE_OS             LV_OS_NONE, or LV_OS_CUSTOM with the application's
 *                         thread/mutex/sync layer (LV_OS_CUSTOM_INCLUDE)
 *   LV_USE_STDLIB_MALLOC  LV_STDLIB_CLIB (malloc & co.) or LV_STDLIB_CUSTOM
 *                         (the application defines lv_malloc_core & co.)
 */
#ifndef LV_CONF_INTERNAL_H
#define LV_CONF_INTERNAL_H

#include <stdint.h>

/* values of the selection settings */
#define LV_STDLIB_BUILTIN 0
#define LV_STDLIB_CLIB 1
#define LV_STDLIB_MICROPYTHON 2
#define LV_STDLIB_RTTHREAD 3
#define LV_STDLIB_CUSTOM 255

#define LV_OS_NONE 0
#define LV_OS_PTHREAD 1
#define LV_OS_FREERTOS 2
#define LV_OS_CMSIS_RTOS2 3
#define LV_OS_RTTHREAD 4
#define LV_OS_WINDOWS 5
#define LV_OS_MQX 6
#define LV_OS_CUSTOM 255

#define LV_LOG_LEVEL_TRACE 0
#define LV_LOG_LEVEL_INFO 1
#define LV_LOG_LEVEL_WARN 2
#define LV_LOG_LEVEL_ERROR 3
#define LV_LOG_LEVEL_USER 4
#define LV_LOG_LEVEL_NONE 5
#define LV_LOG_LEVEL_NUM 6

#define LV_TXT_ENC_UTF8 1
#define LV_TXT_ENC_ASCII 2

#if defined(LV_CONF_PATH)
#define LV_CONF_STR2(x) #x
#define LV_CONF_STR(x) LV_CONF_STR2(x)
#include LV_CONF_STR(LV_CONF_PATH)
#elif defined(__has_include)
#if __has_include("lv_conf.h")
#include "lv_conf.h"
#else
#error "lv_conf.h not found: the application must put its lv_conf.h on the include path"
#endif
#else
#include "lv_conf.h"
#endif

/*--------------------------------------------------------------------------
 * Mandatory items
 *------------------------------------------------------------------------*/
#ifndef LV_COLOR_DEPTH
#error "lv_conf.h must define LV_COLOR_DEPTH (8, 16, 24 or 32)"
#endif
#if LV_COLOR_DEPTH != 8 && LV_COLOR_DEPTH != 16 && LV_COLOR_DEPTH != 24 && LV_COLOR_DEPTH != 32
#error "LV_COLOR_DEPTH must be 8, 16, 24 or 32"
#endif
#ifndef LV_USE_OS
#error "lv_conf.h must define LV_USE_OS (LV_OS_NONE or LV_OS_CUSTOM)"
#endif
#if LV_USE_OS != LV_OS_NONE && LV_USE_OS != LV_OS_CUSTOM
#error "LV_USE_OS: only LV_OS_NONE and LV_OS_CUSTOM are supported"
#endif
#if LV_USE_OS == LV_OS_CUSTOM && !defined(LV_OS_CUSTOM_INCLUDE)
#error "LV_USE_OS == LV_OS_CUSTOM needs LV_OS_CUSTOM_INCLUDE (the header with lv_thread_t, lv_mutex_t, lv_thread_sync_t)"
#endif
#ifndef LV_USE_STDLIB_MALLOC
#error "lv_conf.h must define LV_USE_STDLIB_MALLOC (LV_STDLIB_CLIB or LV_STDLIB_CUSTOM)"
#endif
#if LV_USE_STDLIB_MALLOC != LV_STDLIB_CLIB && LV_USE_STDLIB_MALLOC != LV_STDLIB_CUSTOM
#error "LV_USE_STDLIB_MALLOC: only LV_STDLIB_CLIB and LV_STDLIB_CUSTOM are supported"
#endif

/*--------------------------------------------------------------------------
 * Defaults
 *------------------------------------------------------------------------*/
#ifndef LV_USE_STDLIB_STRING
#define LV_USE_STDLIB_STRING LV_STDLIB_CLIB
#endif
#ifndef LV_USE_STDLIB_SPRINTF
#define LV_USE_STDLIB_SPRINTF LV_STDLIB_CLIB
#endif
#if LV_USE_STDLIB_STRING != LV_STDLIB_CLIB || LV_USE_STDLIB_SPRINTF != LV_STDLIB_CLIB
#error "LV_USE_STDLIB_STRING and LV_USE_STDLIB_SPRINTF: only LV_STDLIB_CLIB is supported"
#endif

/* display refresh and input read period, ms */
#ifndef LV_DEF_REFR_PERIOD
#define LV_DEF_REFR_PERIOD 33
#endif
/* dots per inch used for default sizes */
#ifndef LV_DPI_DEF
#define LV_DPI_DEF 130
#endif

/* row stride of draw buffers is a multiple of this many bytes */
#ifndef LV_DRAW_BUF_STRIDE_ALIGN
#define LV_DRAW_BUF_STRIDE_ALIGN 1
#endif
/* start address of draw buffer data is a multiple of this many bytes */
#ifndef LV_DRAW_BUF_ALIGN
#define LV_DRAW_BUF_ALIGN 4
#endif

#ifndef LV_USE_DRAW_SW
#define LV_USE_DRAW_SW 1
#endif
#ifndef LV_DRAW_SW_DRAW_UNIT_CNT
#define LV_DRAW_SW_DRAW_UNIT_CNT 1
#endif
#if LV_DRAW_SW_DRAW_UNIT_CNT != 1
#error "LV_DRAW_SW_DRAW_UNIT_CNT: one software draw unit is supported"
#endif
/* stack of the software draw thread ("swdraw"), bytes */
#ifndef LV_DRAW_THREAD_STACK_SIZE
#define LV_DRAW_THREAD_STACK_SIZE (8 * 1024)
#endif
#ifndef LV_DRAW_THREAD_PRIO
#define LV_DRAW_THREAD_PRIO LV_THREAD_PRIO_HIGH
#endif
/* rounded corners and gradients */
#ifndef LV_DRAW_SW_COMPLEX
#define LV_DRAW_SW_COMPLEX 1
#endif
/* colour stops of a gradient, 2..255 */
#ifndef LV_GRADIENT_MAX_STOPS
#define LV_GRADIENT_MAX_STOPS 2
#endif
#if LV_GRADIENT_MAX_STOPS < 2 || LV_GRADIENT_MAX_STOPS > 255
#error "LV_GRADIENT_MAX_STOPS must be 2..255"
#endif

#ifndef LV_USE_LOG
#define LV_USE_LOG 0
#endif
#ifndef LV_LOG_LEVEL
#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#endif
#ifndef LV_LOG_PRINTF
#define LV_LOG_PRINTF 0
#endif
#ifndef LV_LOG_USE_TIMESTAMP
#define LV_LOG_USE_TIMESTAMP 1
#endif
#ifndef LV_LOG_USE_FILE_LINE
#define LV_LOG_USE_FILE_LINE 1
#endif

#ifndef LV_USE_ASSERT_NULL
#define LV_USE_ASSERT_NULL 1
#endif
#ifndef LV_USE_ASSERT_MALLOC
#define LV_USE_ASSERT_MALLOC 1
#endif
#ifndef LV_USE_ASSERT_STYLE
#define LV_USE_ASSERT_STYLE 0
#endif
#ifndef LV_USE_ASSERT_MEM_INTEGRITY
#define LV_USE_ASSERT_MEM_INTEGRITY 0
#endif
#ifndef LV_USE_ASSERT_OBJ
#define LV_USE_ASSERT_OBJ 0
#endif
#ifndef LV_ASSERT_HANDLER_INCLUDE
#define LV_ASSERT_HANDLER_INCLUDE <stdint.h>
#endif
#ifndef LV_ASSERT_HANDLER
#define LV_ASSERT_HANDLER \
    while(1);
#endif

/* bytes of decoded images kept by the image cache; 0: no cache */
#ifndef LV_CACHE_DEF_SIZE
#define LV_CACHE_DEF_SIZE 0
#endif
/* entries of the image header cache; 0: no cache */
#ifndef LV_IMAGE_HEADER_CACHE_DEF_CNT
#define LV_IMAGE_HEADER_CACHE_DEF_CNT 0
#endif

/* PNG files through LodePNG (Debian's liblodepng); libpng is not a choice */
#ifndef LV_USE_LODEPNG
#define LV_USE_LODEPNG 0
#endif
#if defined(LV_USE_LIBPNG) && LV_USE_LIBPNG
#error "LV_USE_LIBPNG: the PNG decoder is LodePNG (LV_USE_LODEPNG)"
#endif
/* image and font decompression are not built in */
#if defined(LV_USE_RLE) && LV_USE_RLE
#error "LV_USE_RLE: run-length image decompression is not available"
#endif
#if defined(LV_USE_LZ4) && LV_USE_LZ4
#error "LV_USE_LZ4: LZ4 image decompression is not available"
#endif
#if defined(LV_USE_FONT_COMPRESSED) && LV_USE_FONT_COMPRESSED
#error "LV_USE_FONT_COMPRESSED: compressed fonts are not available"
#endif

#ifndef LV_USE_FLEX
#define LV_USE_FLEX 1
#endif
#ifndef LV_USE_GRID
#define LV_USE_GRID 0
#endif
#if LV_USE_GRID
#error "LV_USE_GRID: the grid layout is not available"
#endif

#ifndef LV_TXT_ENC
#define LV_TXT_ENC LV_TXT_ENC_UTF8
#endif
#ifndef LV_TXT_BREAK_CHARS
#define LV_TXT_BREAK_CHARS " ,.;:-_)]}"
#endif
#ifndef LV_TXT_COLOR_CMD
#define LV_TXT_COLOR_CMD "#"
#endif

#ifndef LV_USE_LABEL
#define LV_USE_LABEL 1
#endif
#ifndef LV_LABEL_TEXT_SELECTION
#define LV_LABEL_TEXT_SELECTION 0
#endif
#ifndef LV_LABEL_LONG_TXT_HINT
#define LV_LABEL_LONG_TXT_HINT 0
#endif
#ifndef LV_LABEL_WAIT_CHAR_COUNT
#define LV_LABEL_WAIT_CHAR_COUNT 3
#endif
#ifndef LV_USE_IMAGE
#define LV_USE_IMAGE 1
#endif
#ifndef LV_USE_CANVAS
#define LV_USE_CANVAS 1
#endif
#ifndef LV_USE_BAR
#define LV_USE_BAR 1
#endif
#ifndef LV_USE_QRCODE
#define LV_USE_QRCODE 0
#endif

#ifndef LV_USE_THEME_DEFAULT
#define LV_USE_THEME_DEFAULT 0
#endif
#ifndef LV_USE_FLOAT
#define LV_USE_FLOAT 0
#endif

#ifndef LV_ATTRIBUTE_FAST_MEM
#define LV_ATTRIBUTE_FAST_MEM
#endif
#ifndef LV_ATTRIBUTE_LARGE_CONST
#define LV_ATTRIBUTE_LARGE_CONST
#endif
#ifndef LV_ATTRIBUTE_MEM_ALIGN
#define LV_ATTRIBUTE_MEM_ALIGN
#endif
#ifndef LV_EXPORT_CONST_INT
#define LV_EXPORT_CONST_INT(int_value) struct _silence_gcc_warning
#endif

/* colour format of the native colour depth */
#if LV_COLOR_DEPTH == 8
#define LV_COLOR_FORMAT_NATIVE_VALUE 0x06 /* L8 */
#define LV_COLOR_FORMAT_NATIVE_ALPHA_VALUE 0x15 /* AL88 */
#elif LV_COLOR_DEPTH == 16
#define LV_COLOR_FORMAT_NATIVE_VALUE 0x12 /* RGB565 */
#define LV_COLOR_FORMAT_NATIVE_ALPHA_VALUE 0x14 /* RGB565A8 */
#elif LV_COLOR_DEPTH == 24
#define LV_COLOR_FORMAT_NATIVE_VALUE 0x0F /* RGB888 */
#define LV_COLOR_FORMAT_NATIVE_ALPHA_VALUE 0x10 /* ARGB8888 */
#else
#define LV_COLOR_FORMAT_NATIVE_VALUE 0x11 /* XRGB8888 */
#define LV_COLOR_FORMAT_NATIVE_ALPHA_VALUE 0x10 /* ARGB8888 */
#endif

#endif /* LV_CONF_INTERNAL_H */
