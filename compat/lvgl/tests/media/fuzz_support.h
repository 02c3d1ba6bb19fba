/**
 * Fuzz support (also used by the regression test): the library started, a
 * drive 'C' whose one file holds the input's bytes, and what each fuzz target
 * does with them.
 */
#pragma once

#include <algorithm>
#include <cstring>

#include "lvgl.h"

namespace media_fuzz {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

inline Input& input() {
    static Input in;
    return in;
}

/* The library running, with the input's drive registered. */
inline void setup() {
    static lv_fs_drv_t drv;
    if(!lv_is_initialized()) lv_init();
    if(lv_fs_get_drv('C') == &drv) return;
    lv_fs_drv_init(&drv);
    drv.letter = 'C';
    drv.cache_size = 64; /* small, so the cache paths run too */
    drv.open_cb = [](lv_fs_drv_t*, const char*, lv_fs_mode_t) -> void* {
        input().pos = 0;
        return &input();
    };
    drv.close_cb = [](lv_fs_drv_t*, void*) { return LV_FS_RES_OK; };
    drv.read_cb = [](lv_fs_drv_t*, void* f, void* buf, uint32_t btr, uint32_t* br) {
        Input* in = static_cast<Input*>(f);
        size_t n = in->pos >= in->size ? 0 : std::min<size_t>(btr, in->size - in->pos);
        if(n) memcpy(buf, in->data + in->pos, n);
        in->pos += n;
        *br = (uint32_t)n;
        return LV_FS_RES_OK;
    };
    drv.seek_cb = [](lv_fs_drv_t*, void* f, uint32_t pos, lv_fs_whence_t whence) {
        Input* in = static_cast<Input*>(f);
        if(whence == LV_FS_SEEK_SET) in->pos = pos;
        if(whence == LV_FS_SEEK_CUR) in->pos += pos;
        if(whence == LV_FS_SEEK_END) in->pos = pos <= in->size ? in->size - pos : 0;
        return LV_FS_RES_OK;
    };
    drv.tell_cb = [](lv_fs_drv_t*, void* f, uint32_t* pos) {
        *pos = (uint32_t) static_cast<Input*>(f)->pos;
        return LV_FS_RES_OK;
    };
    lv_fs_drv_register(&drv);
}

/* Load a font from the bytes and use every glyph it claims to have. */
inline void run_font(const uint8_t* data, size_t size) {
    setup();
    input() = {data, size, 0};
    lv_font_t* font = lv_binfont_create("C:/fuzz.font");
    if(font == NULL) return;
    lv_draw_buf_t* buf = lv_draw_buf_create(255, 255, LV_COLOR_FORMAT_A8, 0);
    for(uint32_t code = 0; code < 0x3000; code++) {
        lv_font_glyph_dsc_t g;
        if(lv_font_get_glyph_dsc(font, &g, code, code + 1)) lv_font_get_glyph_bitmap(&g, buf);
    }
    lv_draw_buf_destroy(buf);
    lv_binfont_destroy(font);
}

/* Decode the bytes as an image file (".image" or ".png"), whole and row by row. */
inline void run_image(const char* path, const uint8_t* data, size_t size) {
    setup();
    input() = {data, size, 0};
    lv_image_header_cache_drop(NULL);
    lv_image_header_t header;
    lv_image_decoder_get_info(path, &header);
    lv_image_decoder_args_t args;
    memset(&args, 0, sizeof(args));
    args.no_cache = true;
    args.use_indexed = size > 0 && (data[size - 1] & 1);
    lv_image_decoder_dsc_t dsc;
    if(lv_image_decoder_open(&dsc, path, &args) != LV_RESULT_OK) return;
    /* touch every decoded byte */
    const lv_draw_buf_t* d = dsc.decoded;
    volatile uint8_t sum = 0;
    for(uint32_t i = 0; i < d->data_size; i++) sum = (uint8_t)(sum + d->data[i]);
    if(dsc.header.w && dsc.header.h) {
        lv_area_t full = {0, 0, (int32_t)dsc.header.w - 1, (int32_t)dsc.header.h - 1};
        lv_area_t part = {0, LV_COORD_MIN, 0, LV_COORD_MIN};
        int rows = 0;
        while(rows < 64 && lv_image_decoder_get_area(&dsc, &full, &part) == LV_RESULT_OK) rows++;
    }
    lv_image_decoder_close(&dsc);
}

} // namespace media_fuzz
