/**
 * Replays the fuzz targets' inputs in the normal suite: the starting corpus
 * of the image target (corpus/image, made by hand) and every input a fuzz
 * run found to break the decoders (regressions/font, regressions/image; the
 * first byte of an image input chooses the decoder as in fuzz_image.cpp).
 * Under the sanitizer build an overrun or a leak in any of them fails here.
 */
#include <dirent.h>

#include "fuzz_support.h"
#include "media_support.h"

using namespace media_test;

namespace {

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if(!d) return out;
    while(dirent* e = readdir(d))
        if(e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(LvglTest, FuzzInputsDecodeOrFailCleanly) {
    const std::string root = LVGL_MEDIA_TEST_DIR;
    std::vector<std::string> images = files_in(root + "/corpus/image");
    ASSERT_GE(images.size(), 10u) << "the image corpus is missing";
    for(const std::string& f : files_in(root + "/regressions/image")) images.push_back(f);
    for(const std::string& f : images) {
        SCOPED_TRACE(f);
        Bytes b = read_host_file(f);
        ASSERT_FALSE(b.empty());
        media_fuzz::run_image((b[0] & 1) ? "C:/fuzz.png" : "C:/fuzz.image", b.data() + 1, b.size() - 1);
    }
    for(const std::string& f : files_in(root + "/regressions/font")) {
        SCOPED_TRACE(f);
        Bytes b = read_host_file(f);
        media_fuzz::run_font(b.data(), b.size());
    }
}

/* The corpus pictures are good ones: each decodes. */
TEST_F(LvglTest, ImageCorpusPicturesDecode) {
    int decoded = 0;
    for(const char* f : {"i1", "i4", "i8", "a4", "argb", "rgb565a8", "rgba.png", "pal.png", "grey16.png"}) {
        Bytes b = read_host_file(std::string(LVGL_MEDIA_TEST_DIR) + "/corpus/image/" + f);
        ASSERT_FALSE(b.empty()) << f;
        media_fuzz::setup();
        media_fuzz::input() = {b.data() + 1, b.size() - 1, 0};
        const char* path = (b[0] & 1) ? "C:/x.png" : "C:/x.image";
        lv_image_decoder_dsc_t d;
        lv_image_decoder_args_t args{};
        args.no_cache = true;
        lv_image_header_cache_drop(NULL);
        if(lv_image_decoder_open(&d, path, &args) == LV_RESULT_OK) {
            decoded++;
            lv_image_decoder_close(&d);
        } else {
            ADD_FAILURE() << f << ": " << LogRecorder::text();
        }
    }
    EXPECT_EQ(decoded, 9);
}

} // namespace
