/*
 * Intercepts the GUI's draw calls to the front and back display services by linker symbol
 * wrapping. It copies each frame under a mutex into a static buffer before forwarding it to the
 * real draw. Until `start` has run, the wrappers only forward, and `front`/`back` need `start`
 * first because they lock the double's mutex. `front` and `back` turn the stored frames into
 * Panels, which can be written as PNG, read back, and compared with a reference image whose
 * difference is reported as text.
 */
#include "display_double.h"

#include <back_display/back_display.h>
#include <front_display/front_display.h>

#include <kivo.h>
#include <png.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// Back panel size; the packed buffer and the unpacked Panel both follow it.
#define DOUBLE_BACK_WIDTH  160
#define DOUBLE_BACK_HEIGHT 80

// What the GUI drew last, kept beside the real services.
struct DoubleFront {
    KivoMutex* mutex;
    uint8_t frame[FRONT_DISPLAY_FRAME_SIZE]; // as received: blue, green, red
    // Number of draws captured since `start`.
    uint32_t frames;
};

struct DoubleBack {
    KivoMutex* mutex;
    // 160 * 80 / 2 = 6400 bytes, two pixels to a byte.
    uint8_t packed[DOUBLE_BACK_WIDTH * DOUBLE_BACK_HEIGHT / 2]; // panel memory: 4 bits a pixel
    uint32_t frames;
};

// Null until `start`, so draws before then are forwarded without being kept.
static DoubleFront* double_front = nullptr;
static DoubleBack* double_back = nullptr;

/* the GUI's calls into the display services, seen on their way (the test
   programs link with --wrap for these two) ------------------------------- */

#define DOUBLE_FRONT_DRAW "_Z18front_display_drawP15FrontDisplaySrvPKh"
#define DOUBLE_BACK_DRAW  "_Z17back_display_drawP14BackDisplaySrvPKh"
extern "C" void __real_front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer)
    __asm__("__real_" DOUBLE_FRONT_DRAW);
extern "C" void __real_back_display_draw(BackDisplaySrv* instance, const uint8_t* data)
    __asm__("__real_" DOUBLE_BACK_DRAW);
extern "C" void __wrap_front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer)
    __asm__("__wrap_" DOUBLE_FRONT_DRAW);
extern "C" void __wrap_back_display_draw(BackDisplaySrv* instance, const uint8_t* data)
    __asm__("__wrap_" DOUBLE_BACK_DRAW);

// Copies FRONT_DISPLAY_FRAME_SIZE bytes as received. A null frame is not kept but is still passed
// to the real draw.
extern "C" void __wrap_front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer) {
    if(double_front != nullptr && frame_buffer != nullptr) {
        kivo_mutex_acquire(double_front->mutex, KivoWaitForever);
        memcpy(double_front->frame, frame_buffer, sizeof(double_front->frame));
        double_front->frames++;
        kivo_mutex_release(double_front->mutex);
    }
    __real_front_display_draw(instance, frame_buffer);
}

// Reads 2 * 6400 = 12800 input bytes, one per pixel, and keeps the upper 4 bits of each. For
// example, 0xA3 and 0x5C give 0x0A | 0x50 = 0x5A.
extern "C" void __wrap_back_display_draw(BackDisplaySrv* instance, const uint8_t* data) {
    if(double_back != nullptr && data != nullptr) {
        kivo_mutex_acquire(double_back->mutex, KivoWaitForever);
        // two pixels a byte: the left one in the low nibble, upper 4 bits each
        for(size_t i = 0; i < sizeof(double_back->packed); i++) {
            double_back->packed[i] = (uint8_t)((data[2 * i] >> 4) | (data[2 * i + 1] & 0xF0));
        }
        double_back->frames++;
        kivo_mutex_release(double_back->mutex);
    }
    __real_back_display_draw(instance, data);
}

namespace display_double {

// calloc zeroes the frames and counters. The static pointers are assigned only after both mutexes
// exist.
void start(void) {
    DoubleFront* front = (DoubleFront*)calloc(1, sizeof(DoubleFront));
    front->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    DoubleBack* back = (DoubleBack*)calloc(1, sizeof(DoubleBack));
    back->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    double_front = front;
    double_back = back;
}

// Reorders each stored blue, green, red triple into RGB. Copying under the lock keeps a draw
// arriving mid-copy from mixing two frames.
Panel front(void) {
    Panel p{FRONT_DISPLAY_WIDTH, FRONT_DISPLAY_HEIGHT, false, {}, 0};
    kivo_mutex_acquire(double_front->mutex, KivoWaitForever);
    for(int i = 0; i < FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT; i++) {
        p.pixels.push_back(double_front->frame[3 * i + 2]);
        p.pixels.push_back(double_front->frame[3 * i + 1]);
        p.pixels.push_back(double_front->frame[3 * i]);
    }
    p.frames = double_front->frames;
    kivo_mutex_release(double_front->mutex);
    return p;
}

// Unpacks the low nibble first, as packed. Multiplying by 17 maps 0..15 onto 0..255, for example
// 15 * 17 = 255 and 5 * 17 = 85.
Panel back(void) {
    Panel p{DOUBLE_BACK_WIDTH, DOUBLE_BACK_HEIGHT, true, {}, 0};
    kivo_mutex_acquire(double_back->mutex, KivoWaitForever);
    for(uint8_t b : double_back->packed) {
        p.pixels.push_back((uint8_t)((b & 0x0F) * 17));
        p.pixels.push_back((uint8_t)((b >> 4) * 17));
    }
    p.frames = double_back->frames;
    kivo_mutex_release(double_back->mutex);
    return p;
}

// Writes an 8-bit grey or RGB PNG, taking row y from pixels at y * width * channels. A libpng
// error jumps back to the setjmp branch, which frees the structures, closes the file and returns
// false.
bool write_png(const std::string& path, const Panel& panel) {
    FILE* f = fopen(path.c_str(), "wb");
    if(!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, panel.width, panel.height, 8, panel.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    int channels = panel.grey ? 1 : 3;
    for(int y = 0; y < panel.height; y++) {
        png_write_row(png, (png_const_bytep)&panel.pixels[(size_t)y * panel.width * channels]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return true;
}

// Uses libpng's simplified API. The output format is forced to GRAY or RGB according to whether
// the file has colour, so a grey PNG loads as one channel a pixel. A row stride of 0 means the
// rows are packed.
bool read_png(const std::string& path, Panel* panel) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) return false;
    bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    panel->width = (int)image.width;
    panel->height = (int)image.height;
    panel->grey = grey;
    panel->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if(!png_image_finish_read(&image, nullptr, panel->pixels.data(), 0, nullptr)) return false;
    return true;
}

// The shot is written first, so a failing test still leaves its picture. With GUI_UPDATE_REFS=1
// the reference is overwritten before it is read, so it then matches. The count is of differing
// channel values, not pixels.
std::string compare_with_reference(const std::string& name, const Panel& panel) {
    std::string shots = std::string(GUI_SHOTS_DIR);
    mkdir(shots.c_str(), 0755);
    write_png(shots + "/" + name + ".png", panel);
    std::string ref = std::string(GUI_REF_DIR) + "/" + name + ".png";
    const char* update = getenv("GUI_UPDATE_REFS");
    if(update && strcmp(update, "1") == 0) write_png(ref, panel);
    Panel want;
    if(!read_png(ref, &want)) return "no reference image " + ref;
    if(want.width != panel.width || want.height != panel.height || want.grey != panel.grey)
        return "reference " + ref + " has another size or format";
    int channels = panel.grey ? 1 : 3;
    size_t differ = 0;
    std::string first;
    for(size_t i = 0; i < panel.pixels.size(); i++) {
        if(panel.pixels[i] == want.pixels[i]) continue;
        if(differ++ == 0) {
            // For a grey back panel, channels is 1 and width 160, so i = 325 gives pixel 325,
            // reported as (5, 2).
            size_t px = i / channels;
            first = "first at (" + std::to_string(px % panel.width) + ", " + std::to_string(px / panel.width) + ")";
        }
    }
    if(differ) return std::to_string(differ) + " values differ from " + ref + ", " + first;
    return "";
}

} // namespace display_double
