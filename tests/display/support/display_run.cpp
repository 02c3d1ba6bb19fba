/*
 * Starts the power, back display and front display services on image threads and runs a test body
 * against them inside the runtime harness, handing it the two display records and the simulated
 * board. run() stores the body in a file-static pointer that run_entry reads, so only one run can
 * be in progress at a time. Helper functions wait on the board's models in virtual time, build
 * frames pixel by pixel, predict what the OLED emits, and compare written PNG files with reference
 * pictures.
 */
#include "display_run.h"

#include <math.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <display_standin.h>
#include <kivo.h>
#include <power_service/power.h>

namespace display_test {

// Set by run() just before the harness calls run_entry and cleared afterwards, because the entry
// point is a plain function with no argument to carry the body.
static const std::function<void(Services&)>* run_body = nullptr;

static void start_service(const char* name, const char* appid, KivoThreadCallback app) {
    KivoThread* thread = kivo_thread_alloc_service(name, 4096, app, nullptr);
    kivo_thread_set_appid(thread, appid);
    kivo_thread_start(thread);
}

void start_services(void) {
    start_service("PowerSrv", "power_srv", power_srv_app);
    start_service("BackDisplaySrv", "back_display", back_display_srv);
    start_service("FrontDisplaySrv", "front_display", front_display_srv);
}

static void run_entry(void) {
    start_services();
    Services services{(BackDisplaySrv*)kivo_record_open(RECORD_BACK_DISPLAY),
                      (FrontDisplaySrv*)kivo_record_open(RECORD_FRONT_DISPLAY), *runtime_harness_board()};
    (*run_body)(services);
    kivo_record_close(RECORD_FRONT_DISPLAY);
    kivo_record_close(RECORD_BACK_DISPLAY);
}

RuntimeHarnessRun run(const std::function<void(Services&)>& body, const SimBoardSetup& setup) {
    run_body = &body;
    RuntimeHarnessOptions options;
    options.board = &setup;
    options.time_limit_ms = 60 * 1000;
    // Virtual time is capped at 60 seconds. The returned result carries the status, message and
    // log that the tests check.
    RuntimeHarnessRun result = runtime_harness_capture(run_entry, options);
    run_body = nullptr;
    return result;
}

void wait_refreshes(Services& s, uint64_t count) {
    // The target is counted from the current refresh count, so a count of 0 returns at once.
    uint64_t until = s.board.oled->refreshes() + count;
    while(s.board.oled->refreshes() < until) {
        kivo_delay_ms(1);
    }
}

void wait_front_idle(Services& s) {
    (void)s;
    // nothing in flight for longer than a fade tick and a stream
    for(int quiet = 0; quiet < 20;) {
        uint64_t started = standin_front_display_streams();
        kivo_delay_ms(1);
        // The counter restarts at 0 whenever a stream started during the last millisecond or one
        // is still running. Idle therefore means 20 quiet milliseconds in a row.
        quiet = started == standin_front_display_streams() && !standin_front_display_streaming() ? quiet + 1 : 0;
    }
}

std::vector<uint8_t> back_frame(const std::function<uint8_t(int x, int y)>& grey) {
    std::vector<uint8_t> frame(160 * 80);
    for(int y = 0; y < 80; y++) {
        // Row-major with 160 bytes a row, so (3, 2) lands at index 323.
        for(int x = 0; x < 160; x++) frame[(size_t)y * 160 + (size_t)x] = grey(x, y);
    }
    return frame;
}

std::vector<uint8_t> front_frame(const std::function<uint32_t(int x, int y)>& rgb) {
    std::vector<uint8_t> frame(FRONT_DISPLAY_FRAME_SIZE);
    for(int y = 0; y < 16; y++) {
        for(int x = 0; x < 72; x++) {
            uint32_t c = rgb(x, y);
            // Three bytes a pixel with blue first, so 0xFF8010 is stored as 0x10, 0x80, 0xFF.
            size_t i = ((size_t)y * 72 + (size_t)x) * 3;
            frame[i] = (uint8_t)c; // blue
            frame[i + 1] = (uint8_t)(c >> 8); // green
            frame[i + 2] = (uint8_t)(c >> 16); // red
        }
    }
    return frame;
}

uint8_t oled_emits(uint8_t level, uint8_t contrast) {
    static const uint8_t grey_scale[16] = {
        0, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31, 0x38, 0x3F};
    // Level is an index into the 16-entry table; the result is the table value as a fraction of
    // 63, scaled by contrast out of 255. For example, level 15 at contrast 255 gives 63/63 ×
    // 255/255 = 1.0.
    double y = grey_scale[level] / 63.0 * contrast / 255.0;
    // The standard sRGB transfer function: linear below 0.0031308 and a 1/2.4 power above it. 1.0
    // encodes to 1.0, which becomes 255, and level 0 becomes 0.
    double v = y <= 0.0031308 ? 12.92 * y : 1.055 * pow(y, 1 / 2.4) - 0.055;
    return (uint8_t)lround(v * 255);
}

bool read_png(const std::string& path, Picture* picture) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) return false;
    bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    // libpng converts the file to 8-bit grey or RGB. Any image without the colour flag is read as
    // one channel.
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    picture->width = (int)image.width;
    picture->height = (int)image.height;
    picture->channels = grey ? 1 : 3;
    // The buffer is sized after the format is chosen, so it fits the converted pixels and not the
    // file's own layout.
    picture->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 asks for tightly packed rows, matching the index arithmetic the tests use.
    return png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr) != 0;
}

static bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    // True only when both streams are still good after the copy.
    return in && out;
}

std::string compare_with_reference(const std::string& name, const std::string& path) {
    // The output copy is made before any check, so the picture can be inspected even when the
    // comparison fails.
    mkdir(DISPLAY_OUT_DIR, 0755);
    copy_file(path, std::string(DISPLAY_OUT_DIR) + "/" + name + ".png");
    std::string ref = std::string(DISPLAY_REF_DIR) + "/" + name + ".png";
    const char* update = getenv("DISPLAY_UPDATE_REFS");
    // Only the exact value "1" overwrites the reference. Because this happens before the reference
    // is read, the comparison that follows then matches.
    if(update && strcmp(update, "1") == 0) copy_file(path, ref);
    Picture got, want;
    if(!read_png(path, &got)) return "cannot read " + path;
    if(!read_png(ref, &want)) return "no reference image " + ref;
    if(got.width != want.width || got.height != want.height || got.channels != want.channels) {
        return "reference " + ref + " has another size or format";
    }
    size_t differ = 0;
    std::ostringstream first;
    // Counts differing bytes, not pixels, so one RGB pixel can add up to 3.
    for(size_t i = 0; i < got.pixels.size(); i++) {
        if(got.pixels[i] == want.pixels[i]) continue;
        if(differ++ == 0) {
            // Converts the byte index to a pixel and then to (x, y). For example, RGB at width 72
            // with i = 220 gives pixel 73, reported as (1, 1).
            size_t px = i / (size_t)got.channels;
            first << "first at (" << px % (size_t)got.width << ", " << px / (size_t)got.width << ")";
        }
    }
    if(differ) return std::to_string(differ) + " values differ from " + ref + ", " + first.str();
    return "";
}

} // namespace display_test
