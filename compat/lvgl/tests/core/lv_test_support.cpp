/*
 * A test harness for the graphics library. The fixture feeds now_ms to the library's tick, and
 * advance moves it forward 1 ms at a time, running the timer handler after each step. make_display
 * builds a display that renders in direct mode into a host vector; its flush callback counts the
 * flushes and records the last area flushed. render forces an immediate refresh. write_png and
 * read_png move frames to and from 8-bit PNG files through libpng. compare_with_reference saves
 * the frame, and either rewrites the reference image or compares it byte by byte with that
 * reference.
 */
#include "lv_test_support.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lvtest {

// Starts at 0 here; the fixture resets it to 1000 before each test, and after that only advance or
// a test changes it.
uint32_t now_ms = 0;
// Relative to TARVELO_SOURCE_DIR, or to the working directory when that variable is unset.
std::string reference_folder = "compat/lvgl/tests/core/ref";

// Finds its Display through the user data set in make_display, records the flush, and must call
// lv_display_flush_ready, or the library keeps waiting for this flush to end.
static void flush_cb(lv_display_t* disp, const lv_area_t* area, uint8_t* px)
{
    auto* d = static_cast<Display*>(lv_display_get_user_data(disp));
    d->flushes++;
    d->last_area = *area;
    // direct mode: the pixels handed over are the whole frame buffer
    if(px != d->buf.data()) std::abort();
    lv_display_flush_ready(disp);
}

Display* make_display(int32_t w, int32_t h, lv_color_format_t cf)
{
    // Heap-allocated and owned by the caller; destroy_display releases both the library display
    // and this struct.
    auto* d = new Display();
    d->w = w;
    d->h = h;
    d->cf = cf;
    // One full frame with no padding: 72 x 16 in RGB888 is 3456 bytes, and 160 x 80 in L8 is 12800
    // bytes.
    d->buf.assign(static_cast<size_t>(w) * h * lv_color_format_get_size(cf), 0);
    d->disp = lv_display_create(w, h);
    // The user data is set before the flush callback, so flush_cb can always find its Display.
    lv_display_set_user_data(d->disp, d);
    lv_display_set_flush_cb(d->disp, flush_cb);
    lv_display_set_color_format(d->disp, cf);
    // No second buffer. The size is in bytes, and in direct mode every flush hands back this same
    // memory.
    lv_display_set_buffers(d->disp, d->buf.data(), nullptr, static_cast<uint32_t>(d->buf.size()),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    return d;
}

void destroy_display(Display* d)
{
    // The library display is deleted first, because it still points at d->buf and at d as its user
    // data.
    lv_display_delete(d->disp);
    delete d;
}

void render(Display* d)
{
    // Refreshes at once, without waiting for the 16 ms refresh timer.
    lv_refr_now(d->disp);
}

void advance(uint32_t ms)
{
    // Stepping 1 ms at a time lets each timer see every tick; advance(16) calls the handler 16
    // times.
    for(uint32_t i = 0; i < ms; i++) {
        now_ms++;
        lv_timer_handler();
    }
}

bool write_png(const std::string& path, const Display* d)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if(!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // When libpng fails it jumps back here, and this branch frees its structures and closes the
    // file before returning false.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // Only L8 is written as grey, with 1 byte per pixel; every other format is written as 3-byte
    // pixels.
    bool grey = d->cf == LV_COLOR_FORMAT_L8;
    png_set_IHDR(png, info, d->w, d->h, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(d->w) * (grey ? 1 : 3));
    for(int32_t y = 0; y < d->h; y++) {
        if(grey) {
            std::memcpy(row.data(), &d->buf[static_cast<size_t>(y) * d->w], d->w);
        }
        else {
            // the buffer is blue, green, red; PNG wants red first
            const uint8_t* src = &d->buf[static_cast<size_t>(y) * d->w * 3];
            for(int32_t x = 0; x < d->w; x++) {
                // Reverses each pixel's bytes: a buffer pixel 0x56,0x34,0x12 becomes the PNG pixel
                // 0x12,0x34,0x56.
                row[x * 3 + 0] = src[x * 3 + 2];
                row[x * 3 + 1] = src[x * 3 + 1];
                row[x * 3 + 2] = src[x * 3 + 0];
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

bool read_png(const std::string& path, std::vector<uint8_t>& px, int32_t& w, int32_t& h, bool& grey)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if(!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    w = static_cast<int32_t>(png_get_image_width(png, info));
    h = static_cast<int32_t>(png_get_image_height(png, info));
    int type = png_get_color_type(png, info);
    // Rejects everything except 8-bit grey or RGB, for example 16-bit, RGBA or palette images.
    if(png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_RGB)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    grey = type == PNG_COLOR_TYPE_GRAY;
    // For the accepted types a row is w or 3w bytes, and px holds the rows back to back.
    size_t row_bytes = png_get_rowbytes(png, info);
    px.assign(row_bytes * h, 0);
    for(int32_t y = 0; y < h; y++) png_read_row(png, &px[row_bytes * y], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

std::string compare_with_reference(const std::string& name, const Display* d)
{
    // The error is ignored, so an existing folder is fine.
    mkdir("lvgl_shots", 0755);
    std::string shot = "lvgl_shots/" + name + ".png";
    write_png(shot, d);
    {
        // a copy four times larger, for looking at
        Display big;
        big.w = d->w * 4;
        big.h = d->h * 4;
        big.cf = d->cf;
        size_t px = lv_color_format_get_size(d->cf);
        big.buf.resize(static_cast<size_t>(big.w) * big.h * px);
        // Nearest-neighbour scaling: each source pixel becomes a 4 x 4 block, so big pixel (9,5)
        // comes from source pixel (2,1).
        for(int32_t y = 0; y < big.h; y++)
            for(int32_t x = 0; x < big.w; x++)
                std::memcpy(&big.buf[(static_cast<size_t>(y) * big.w + x) * px],
                            &d->buf[(static_cast<size_t>(y / 4) * d->w + x / 4) * px], px);
        write_png("lvgl_shots/" + name + "_x4.png", &big);
    }
    const char* src = std::getenv("TARVELO_SOURCE_DIR");
    std::string ref = std::string(src ? src : ".") + "/" + reference_folder + "/" + name + ".png";
    const char* update = std::getenv("LVGL_UPDATE_REFS");
    // Only the exact value "1" turns on update mode, which overwrites the reference and reports a
    // match.
    if(update && std::strcmp(update, "1") == 0) {
        write_png(ref, d);
        return "";
    }
    std::vector<uint8_t> px;
    int32_t w;
    int32_t h;
    bool grey;
    if(!read_png(ref, px, w, h, grey)) return "no reference image " + ref;
    // The sizes and formats must match here, so the byte loop below runs over buffers of equal
    // length.
    if(w != d->w || h != d->h || grey != (d->cf == LV_COLOR_FORMAT_L8)) return "reference has another size or format";
    // compare in the PNG's channel order
    std::vector<uint8_t> mine;
    std::string tmp = shot;
    int32_t mw;
    int32_t mh;
    bool mg;
    // The frame is read back from the shot just written, so both sides use the PNG's channel
    // order; d->buf stores blue first.
    read_png(tmp, mine, mw, mh, mg);
    size_t diff = 0;
    for(size_t i = 0; i < px.size(); i++) diff += px[i] != mine[i];
    if(diff) return std::to_string(diff) + " bytes differ from " + ref + " (see " + shot + ")";
    return "";
}

} // namespace lvtest
