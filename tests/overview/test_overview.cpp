// The animated overview: frames of both panels become GIF pictures side by
// side, each shown until the next change, a long still stretch shortened,
// the front enlarged four times and the back twice; bad folders are one line.

#include <overview.h>

#include <gif_lib.h>
#include <png.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

void write_png(const std::string& path, int width, int height, bool grey, uint8_t r, uint8_t g, uint8_t b) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels((size_t)width * height * (grey ? 1 : 3));
    for(size_t i = 0; i < pixels.size(); i++) pixels[i] = grey ? r : (i % 3 == 0 ? r : i % 3 == 1 ? g : b);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << path;
}

std::string fresh_dir(const char* name) {
    std::string dir = testing::TempDir() + "/overview_" + name + "_" + std::to_string(getpid());
    std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    return dir;
}

// The colour the GIF shows at (x, y) after picture `n` (pictures are
// rectangles drawn over the ones before).
GifColorType shown_at(GifFileType* gif, int n, int x, int y) {
    int index = gif->SBackGroundColor;
    for(int i = 0; i <= n; i++) {
        const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
        if(x >= d.Left && x < d.Left + d.Width && y >= d.Top && y < d.Top + d.Height)
            index = gif->SavedImages[i].RasterBits[(y - d.Top) * d.Width + (x - d.Left)];
    }
    return gif->SColorMap->Colors[index];
}

int delay_of(GifFileType* gif, int n) {
    GraphicsControlBlock control;
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, n, &control), GIF_OK);
    return control.DelayTime;
}

} // namespace

// Front red and back mid grey at 0; the front blue at 0.25 s; the back white
// at 10 s. Pictures: 0 (0.25 s), 0.25 s (a still stretch of 9.75 s shown
// 1 s), 10 s (the end, 3 s). The front is 288 x 64 at the left, vertically
// centred on the dark grey ground, the back 320 x 160 right of it after 8
// columns; mid grey becomes the nearest of the 40 greys (130).
TEST(Overview, FramesBecomePicturesAtTheirTimes) {
    std::string dir = fresh_dir("times");
    write_png(dir + "/front-000000000000.png", 72, 16, false, 255, 0, 0);
    write_png(dir + "/back-000000000000.png", 160, 80, true, 128, 0, 0);
    write_png(dir + "/front-000000250000.png", 72, 16, false, 0, 0, 255);
    // an enlarged picture (--frames-scale 2) counts as its panel
    write_png(dir + "/back-000010000000.png", 320, 160, true, 255, 0, 0);
    OverviewResult result = overview_make(dir, dir + "/o.gif", 1.0);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.pictures, 3u);
    EXPECT_DOUBLE_EQ(result.virtual_s, 10.0);

    int error = 0;
    GifFileType* gif = DGifOpenFileName((dir + "/o.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 616);
    EXPECT_EQ(gif->SHeight, 160);
    ASSERT_EQ(gif->ImageCount, 3);
    EXPECT_EQ(delay_of(gif, 0), 25);
    EXPECT_EQ(delay_of(gif, 1), 100);
    EXPECT_EQ(delay_of(gif, 2), 300);
    struct Probe {
        int picture, x, y;
        GifColorType colour;
    } probes[] = {
        {0, 0, 48, {255, 0, 0}}, {0, 287, 111, {255, 0, 0}}, {0, 0, 47, {26, 26, 26}},
        {0, 296, 0, {130, 130, 130}}, {1, 100, 60, {0, 0, 255}}, {1, 615, 159, {130, 130, 130}},
        {2, 615, 159, {255, 255, 255}}, {2, 100, 60, {0, 0, 255}},
    };
    for(const Probe& p : probes) {
        GifColorType c = shown_at(gif, p.picture, p.x, p.y);
        EXPECT_EQ(c.Red, p.colour.Red) << p.picture << " " << p.x << "," << p.y;
        EXPECT_EQ(c.Green, p.colour.Green) << p.picture << " " << p.x << "," << p.y;
        EXPECT_EQ(c.Blue, p.colour.Blue) << p.picture << " " << p.x << "," << p.y;
    }
    DGifCloseFile(gif, &error);
}

TEST(Overview, BadFoldersAndPicturesAreOneLine) {
    std::string empty = fresh_dir("empty");
    std::string odd = fresh_dir("odd");
    write_png(odd + "/front-000000000000.png", 50, 16, false, 1, 2, 3);
    std::string damaged = fresh_dir("damaged");
    ASSERT_EQ(system(("echo nonsense > '" + damaged + "/back-000000000000.png'").c_str()), 0);
    struct Case {
        std::string dir;
        const char* says;
    } cases[] = {
        {"/nonexistent/frames", "not a readable folder"},
        {empty, "no front-T.png or back-T.png pictures"},
        {odd, "not a picture of the panel's size"},
        {damaged, "not a readable PNG picture"},
    };
    for(const Case& c : cases) {
        OverviewResult result = overview_make(c.dir, testing::TempDir() + "/o.gif", 1.0);
        EXPECT_FALSE(result.ok) << c.dir;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}
