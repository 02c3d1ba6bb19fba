// The animated overview of a run's frames (see overview.h).

#include "overview.h"

#include <dirent.h>
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

const int front_w = 72, front_h = 16, front_scale = 4;
const int back_w = 160, back_h = 80, back_scale = 2;
const int gap = 8;
// The front panel enlarged four times is 288 by 64 pixels and the back panel enlarged twice is 320
// by 160, so the canvas is 288 + 8 + 320 = 616 wide and 160 high; the front is centred vertically
// at y = (160 - 64) / 2 = 48, and the back starts at x = 296.
const int canvas_w = front_w * front_scale + gap + back_w * back_scale;
const int canvas_h = back_h * back_scale;
const int front_y = (canvas_h - front_h * front_scale) / 2;
const int back_x = front_w * front_scale + gap;
// Index 220 is grey step 4 of palette_make, whose value is 4 * 255 / 39 = 26.
const uint8_t background = 216 + 4; // a dark grey of the palette

// Palette: a 6 x 6 x 6 colour cube, then 40 greys.
uint8_t palette_index(uint8_t r, uint8_t g, uint8_t b) {
    // Equal channels go to the nearest of the 40 greys, for example 128 gives (128 * 39 + 127) /
    // 255 = 20, index 236. Other colours round each channel to a cube level 0 to 5, for example
    // 255 gives (1275 + 127) / 255 = 5.
    if(r == g && g == b) return (uint8_t)(216 + (r * 39 + 127) / 255);
    auto level = [](uint8_t v) { return (v * 5 + 127) / 255; };
    return (uint8_t)(level(r) * 36 + level(g) * 6 + level(b));
}

ColorMapObject* palette_make(void) {
    GifColorType colours[256];
    // The cube entries use level * 51, so level 5 is 255; this has to stay the inverse of
    // palette_index's index = r * 36 + g * 6 + b.
    for(int i = 0; i < 216; i++) {
        colours[i].Red = (GifByteType)(i / 36 * 51);
        colours[i].Green = (GifByteType)(i / 6 % 6 * 51);
        colours[i].Blue = (GifByteType)(i % 6 * 51);
    }
    for(int i = 0; i < 40; i++) {
        GifByteType v = (GifByteType)(i * 255 / 39);
        colours[216 + i] = GifColorType{v, v, v};
    }
    return GifMakeMapObject(256, colours);
}

// A frame file: panel, time in microseconds.
struct FrameFile {
    uint64_t us;
    bool front;
    std::string path;
};

// The picture must be the panel's size times one whole factor k that is the same on both axes. For
// example, 144 by 32 for the 72 by 16 front gives k = 2. The top-left pixel of each k by k block
// is kept.
bool read_rgb(const std::string& path, int width, int height, std::vector<uint8_t>* rgb, std::string* error) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": not a readable PNG picture";
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    // the pictures may be enlarged (--frames-scale): take every k-th pixel
    if(image.width % width || image.height % height || image.width / width != image.height / height) {
        png_image_free(&image);
        *error = path + ": not a picture of the panel's size";
        return false;
    }
    int k = (int)(image.width / width);
    std::vector<uint8_t> all(PNG_IMAGE_SIZE(image));
    if(!png_image_finish_read(&image, nullptr, all.data(), 0, nullptr)) {
        *error = path + ": damaged PNG picture";
        return false;
    }
    rgb->resize((size_t)width * height * 3);
    for(int y = 0; y < height; y++) {
        for(int x = 0; x < width; x++) {
            memcpy(&(*rgb)[((size_t)y * width + x) * 3], &all[(((size_t)y * k) * image.width + (size_t)x * k) * 3], 3);
        }
    }
    return true;
}

// Enlarges by repeating each source pixel scale times on both axes. It writes palette indices at
// x0, y0 without bounds checks, so the panel's scaled size must fit the canvas there.
void paint(std::vector<uint8_t>& canvas, const std::vector<uint8_t>& rgb, int width, int height, int scale, int x0, int y0) {
    for(int y = 0; y < height * scale; y++) {
        for(int x = 0; x < width * scale; x++) {
            const uint8_t* p = &rgb[((size_t)(y / scale) * width + x / scale) * 3];
            canvas[(size_t)(y0 + y) * canvas_w + x0 + x] = palette_index(p[0], p[1], p[2]);
        }
    }
}

} // namespace

OverviewResult overview_make(const std::string& frames_dir, const std::string& out_gif, double max_still_s) {
    OverviewResult result;
    std::vector<FrameFile> files;
    DIR* dir = opendir(frames_dir.c_str());
    if(!dir) {
        result.error = frames_dir + ": not a readable folder";
        return result;
    }
    while(struct dirent* entry = readdir(dir)) {
        unsigned long long us = 0;
        char tail = 0;
        // The trailing %c has to read 'g' and both fields have to be filled, so only names ending
        // in .png with a time of at most 12 digits count.
        bool front = sscanf(entry->d_name, "front-%12llu.pn%c", &us, &tail) == 2 && tail == 'g';
        bool back = !front && sscanf(entry->d_name, "back-%12llu.pn%c", &us, &tail) == 2 && tail == 'g';
        if(front || back) files.push_back({us, front, frames_dir + "/" + entry->d_name});
    }
    closedir(dir);
    if(files.empty()) {
        result.error = frames_dir + ": no front-T.png or back-T.png pictures";
        return result;
    }
    // Frames are sorted by time. At the same time the back comes before the front; the two panels
    // paint separate regions, so this only fixes the order.
    std::sort(files.begin(), files.end(), [](const FrameFile& a, const FrameFile& b) {
        return a.us != b.us ? a.us < b.us : a.front < b.front;
    });

    int gif_error = 0;
    GifFileType* gif = EGifOpenFileName(out_gif.c_str(), false, &gif_error);
    if(!gif) {
        result.error = out_gif + ": cannot write (" + GifErrorString(gif_error) + ")";
        return result;
    }
    ColorMapObject* palette = palette_make();
    // Switches to GIF89, which the looping and graphics-control extensions need.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, canvas_w, canvas_h, 8, background, palette) == GIF_OK;
    // play for ever
    static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The looping sub-block: 1, then a loop count of 0 in little-endian order, which means repeat
    // without end.
    static const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof netscape, netscape) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;

    std::vector<uint8_t> canvas((size_t)canvas_w * canvas_h, background);
    // Holds the index each pixel has in the GIF so far. Starting at 0xFF makes the first picture
    // write every pixel whose index is not 255.
    std::vector<uint8_t> shown((size_t)canvas_w * canvas_h, 0xFF); // what the GIF shows so far
    std::vector<uint8_t> rgb;
    // one picture for each moment at which a panel changed
    for(size_t i = 0; ok && i < files.size();) {
        uint64_t at = files[i].us;
        for(; i < files.size() && files[i].us == at; i++) {
            const FrameFile& f = files[i];
            if(!read_rgb(f.path, f.front ? front_w : back_w, f.front ? front_h : back_h, &rgb, &result.error)) {
                ok = false;
                break;
            }
            if(f.front) paint(canvas, rgb, front_w, front_h, front_scale, 0, front_y);
            else paint(canvas, rgb, back_w, back_h, back_scale, back_x, 0);
        }
        if(!ok) break;
        // shown until the next change, a long still stretch shortened; GIF
        // delays are hundredths of a second, and viewers need at least two
        double still_s = i < files.size() ? (double)(files[i].us - at) / 1e6 : 3.0;
        // Delay example: a gap of 15 ms gives 1.5 + 0.5, so 2 hundredths. With max_still_s = 2, a
        // gap of 10 s gives 200. The last picture always gets 3 s.
        int delay = (int)(std::min(still_s, i < files.size() ? max_still_s : 3.0) * 100.0 + 0.5);
        // A skipped picture leaves shown unchanged, so its pixels are still counted in the next
        // picture's rectangle. The last group is never skipped.
        if(delay < 2 && i < files.size()) continue; // merged into the next picture
        // only the rectangle that changed
        int x1 = canvas_w, y1 = canvas_h, x2 = -1, y2 = -1;
        for(int y = 0; y < canvas_h; y++) {
            for(int x = 0; x < canvas_w; x++) {
                if(canvas[(size_t)y * canvas_w + x] == shown[(size_t)y * canvas_w + x]) continue;
                x1 = std::min(x1, x);
                x2 = std::max(x2, x);
                y1 = std::min(y1, y);
                y2 = std::max(y2, y);
            }
        }
        if(x2 < 0) x1 = y1 = x2 = y2 = 0; // nothing changed: one pixel carries the delay
        GraphicsControlBlock control = {};
        // Earlier pictures stay on screen, so each picture only needs to cover the rectangle that
        // changed.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) == GIF_OK &&
             EGifPutImageDesc(gif, x1, y1, x2 - x1 + 1, y2 - y1 + 1, false, nullptr) == GIF_OK;
        for(int y = y1; ok && y <= y2; y++) {
            ok = EGifPutLine(gif, &canvas[(size_t)y * canvas_w + x1], x2 - x1 + 1) == GIF_OK;
            // Copying into shown makes the next rectangle measure against what the GIF now
            // displays.
            memcpy(&shown[(size_t)y * canvas_w + x1], &canvas[(size_t)y * canvas_w + x1], (size_t)(x2 - x1 + 1));
        }
        result.pictures++;
        result.shown_s += delay / 100.0;
    }
    // The file is closed even after a failure, and the palette is freed only once the file is
    // closed.
    if(EGifCloseFile(gif, &gif_error) != GIF_OK) ok = false;
    GifFreeMapObject(palette);
    if(!ok) {
        if(result.error.empty()) result.error = out_gif + ": cannot write";
        return result;
    }
    // The span from the first to the last frame time, whatever the shortened delays add up to.
    result.virtual_s = (double)(files.back().us - files.front().us) / 1e6;
    result.ok = true;
    return result;
}
