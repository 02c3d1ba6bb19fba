// Animation files on a card image: files made by `tarvelo-pkg anim` from PNG
// frames decode, display frame by display frame, to the pictures they came
// from (both colour formats, raw and run-length frames); sections play once
// or loop, switch at once or after the current one, and enter long frames
// with their duration override; the spinners the build makes decode to their
// PNG sources; damaged files give "Load error" and a null decoder or an error
// frame, never a crash or a write outside the buffers.
//
// Each image run is a child process (a fresh power-up): what the decoder
// returns is checked inside the run, whose failures come back to the test.

#include <anim_file/anim_file.h>

#include "storage_cards.h"
#include "storage_sim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace storage_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// Pictures ------------------------------------------------------------------------------

// A picture as the decoder must hand it out: RGB888 in memory order B, G, R.
typedef std::vector<uint8_t> Picture;

// One test frame as it goes into a PNG: `grey` picks one byte per pixel instead of three. The tool
// reads these pictures back, and expected_picture turns them into what the decoder should show.
struct Source {
    uint32_t width, height;
    std::vector<uint8_t> pixels; // RGB (3 bytes) or grey (1 byte) per pixel, as written to the PNG
    bool grey;
};

// Writes the pixels with libpng's simplified API, using PNG_FORMAT_GRAY or PNG_FORMAT_RGB to match
// the layout of `pixels`. The ASSERT returns from this void helper on failure and reports libpng's
// message.
void write_png(const std::string& path, const Source& s) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = s.width;
    image.height = s.height;
    image.format = s.grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng work the stride out from width and format, so `pixels` must be
    // tightly packed rows.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, s.pixels.data(), 0, nullptr)) << image.message;
}

// Reads any PNG and has libpng convert it to grey or RGB as asked. The spinner test needs this
// because the asset PNGs can be stored in other formats. Failures are EXPECTs, so an empty Source
// still comes back.
Source read_png(const std::string& path, bool grey) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    Source s{0, 0, {}, grey};
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    // The format is set after begin_read on purpose: it is the format libpng converts into, and
    // PNG_IMAGE_SIZE on the next line sizes the buffer from it.
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    s.pixels.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, s.pixels.data(), 0, nullptr)) << path;
    s.width = image.width;
    s.height = image.height;
    return s;
}

// What the decoder shows for a source: RGB turned to B, G, R; a grey of
// 17 x L (one of the 16 levels) as L << 4 in all three bytes.
Picture expected_picture(const Source& s) {
    // Builds three bytes per pixel in both branches, because the decoder's output is RGB888 even
    // for gray4 files.
    Picture out;
    for(size_t i = 0; i < (size_t)s.width * s.height; i++) {
        if(s.grey) {
            EXPECT_EQ(s.pixels[i] % 17, 0) << "test sources use the 16 levels only";
            // Example: a grey byte of 136 is 17 x 8, so the level is 8 and the three bytes are 8
            // << 4 = 0x80. A value that is not a multiple of 17 would lose precision, and the
            // EXPECT above catches it.
            uint8_t level = (uint8_t)((s.pixels[i] / 17) << 4);
            out.insert(out.end(), {level, level, level});
        } else {
            // The source's R, G, B at 3i, 3i+1, 3i+2 become B, G, R in memory, matching the
            // decoder's byte order.
            out.insert(out.end(), {s.pixels[3 * i + 2], s.pixels[3 * i + 1], s.pixels[3 * i]});
        }
    }
    return out;
}

// Six frames with flat areas (run-length frames) and noise (raw frames).
std::vector<Source> test_frames(bool grey, uint32_t width, uint32_t height, uint32_t salt) {
    // A fixed seed per call makes the frames the same on every run. SetUpTestSuite uses salt 7 for
    // rgb888 and 8 for gray4.
    std::mt19937 rng(salt);
    const size_t bpp = grey ? 1 : 3;
    // Draws one random colour into p. In grey it draws one of the 16 levels 0, 17, ..., 255, so
    // expected_picture's multiple-of-17 check holds.
    auto colour = [&](uint8_t* p) {
        if(grey) {
            p[0] = (uint8_t)(17 * (rng() % 16));
        } else {
            for(size_t c = 0; c < 3; c++) p[c] = (uint8_t)rng();
        }
    };
    std::vector<Source> frames;
    // Kinds 0, 2 and 4 are flat, per-row and two-halves frames, which compress under run-length
    // coding. Kinds 1, 3 and 5 fall to the default branch and are noise, which the tool stores
    // raw.
    for(int kind = 0; kind < 6; kind++) {
        Source s{width, height, std::vector<uint8_t>(width * height * bpp), grey};
        uint8_t a[3], b[3];
        colour(a);
        colour(b);
        for(uint32_t y = 0; y < height; y++) {
            uint8_t row[3];
            // A row colour is drawn for every row whatever the kind. Every kind therefore consumes
            // random numbers, and the frames that follow depend on the whole sequence before them.
            colour(row);
            for(uint32_t x = 0; x < width; x++) {
                uint8_t* p = &s.pixels[(y * width + x) * bpp];
                switch(kind) {
                    case 0: memcpy(p, a, bpp); break; // flat
                    case 2: memcpy(p, row, bpp); break; // one colour a row
                    case 4: memcpy(p, x < width / 2 ? a : b, bpp); break; // two halves
                    default: colour(p); break; // noise
                }
            }
        }
        frames.push_back(s);
    }
    // frames[1] is a noise frame, so this pixel is decoded through the raw path.
    // DecodesEachDisplayFrameToItsSourcePicture checks it at call 1, which shows frame 1.
    if(grey) frames[1].pixels[0] = 17 * 8; // level 8 must come out as 0x80
    return frames;
}

// Durations of the six frames, their first display frames and the sections
// the tool is asked for: "middle" starts inside the 3-frame-long frame 1 (its
// override must be 2) and ends on a repeat of frame 3; "hold" ends on a
// repeat; "quick" is the single last display frame.
const unsigned frame_durations[6] = {1, 3, 1, 2, 1, 1};
// The running sums of frame_durations: frame k first shows at the sum of the durations before it.
// Example: frame 3 starts at 1 + 3 + 1 = 5 and also covers display 6.
const unsigned first_display[6] = {0, 1, 4, 5, 7, 8};
// The sum of frame_durations, 1+3+1+2+1+1 = 9. It is the header's display-frame count and the
// default section's span 0..8.
const uint32_t display_frames = 9;
// Passed as-is to the tool. The section names and display ranges here are the ones the section
// tests and the header test expect back.
const char* const section_args = " --section middle=2-6 --section hold=4-6 --section quick=8-8";

// Finds the stored frame shown at a display frame by stepping k forward while the next frame has
// already started. Example: display 6 moves k past first_display 1, 4 and 5, then stops at 7,
// giving frame 3.
unsigned frame_at(unsigned display) {
    unsigned k = 0;
    while(k + 1 < 6 && first_display[k + 1] <= display) k++;
    return k;
}

// The file, byte by byte, as the format lays it out -------------------------------------

uint32_t le32(const std::string& d, size_t at) {
    // The top byte is cast to uint32_t before the shift by 24, so a byte of 0x80 or more does not
    // shift into an int's sign bit.
    return (uint8_t)d[at] | (uint8_t)d[at + 1] << 8 | (uint8_t)d[at + 2] << 16 | (uint32_t)(uint8_t)d[at + 3] << 24;
}
uint16_t le16(const std::string& d, size_t at) {
    return (uint16_t)((uint8_t)d[at] | (uint8_t)d[at + 1] << 8);
}
void set_le32(std::string& d, size_t at, uint32_t v) {
    // Writes v little-endian over four existing bytes. `at + 3` must already be inside the string.
    for(int i = 0; i < 4; i++) d[at + i] = (char)(v >> (8 * i));
}
void set_le16(std::string& d, size_t at, uint16_t v) {
    d[at] = (char)v;
    d[at + 1] = (char)(v >> 8);
}

// A frame header as the tests read it: byte 0 is the encoding (0 raw, 1 run-length), byte 1 is the
// duration in display frames, and bytes 2..3 are the body length. The body follows the header.
struct StoredFrame {
    size_t offset; // of its 4-byte header
    uint8_t encoding;
    uint8_t duration;
    uint16_t length;
};

// Walks the frames chunk on the host, so tests can find each frame's offset and fields and damage
// them in place.
std::vector<StoredFrame> stored_frames(const std::string& d) {
    std::vector<StoredFrame> frames;
    // Frames begin after the 36-byte header and the sections chunk, whose length is at byte 16.
    // Each step skips the 4-byte header plus the body length. The walk stops once a whole header
    // no longer fits, so a length running past the end just ends the list.
    for(size_t at = 36 + le32(d, 16); at + 4 <= d.size(); at += 4 + le16(d, at + 2)) {
        frames.push_back({at, (uint8_t)d[at], (uint8_t)d[at + 1], le16(d, at + 2)});
    }
    return frames;
}

// Runs the tool; returns its exit status, its output in *output.
int tarvelo_pkg(const std::string& args, std::string* output = nullptr) {
    // Appending 2>&1 sends the tool's error messages into *output together with normal output. The
    // refusal test relies on this when it counts lines.
    return run_command(std::string(TARVELO_PKG_PROGRAM) + " " + args + " 2>&1", output);
}

// Decoding inside the image -------------------------------------------------------------

struct Step {
    // Result flags of one anim_file_frame call, compared against the
    // Switch/Same/Last/Finished/Looping combinations below.
    uint32_t flags;
    uint32_t index;
    Picture picture; // the output buffer after the call
};

// Calls anim_file_frame `calls` times, recording each result.
std::vector<Step> play(AnimFile* anim, std::vector<uint8_t>& out, size_t calls) {
    // Requires the decoder's output buffer to be `out`. Each step copies `out` after the call, so
    // a later call cannot change an earlier step's picture.
    std::vector<Step> steps;
    for(size_t i = 0; i < calls; i++) {
        AnimFileFrameInfo info = anim_file_frame(anim);
        steps.push_back({info.flags, info.index, out});
    }
    return steps;
}

// Short names so the expected-step tables stay readable. A flags value of 0 means a new stored
// frame with no other event.
const uint32_t Switch = AnimFileFrameFlagSwitchToRequested;
const uint32_t Same = AnimFileFrameFlagNoChange;
const uint32_t Last = AnimFileFrameFlagLast;
const uint32_t Finished = AnimFileFrameFlagFinished;
const uint32_t Looping = AnimFileFrameFlagLooping;

// A suite with one card and the tool's files for both colour formats.
class AnimFileTest : public ::testing::Test {
    protected:
        // Runs once for all AnimFileTest tests: it makes the card image and both .anim files,
        // keeping the sources and file bytes in statics that the tests only read.
        static void SetUpTestSuite() {
            dir_ = new TempDir();
            // Every run() starts from this image file, so each test's files go onto a card freshly
            // made from it.
            card_from_image(dir_->file("card.img"));
            for(int grey = 0; grey < 2; grey++) {
                // gray4 gets width 12 because the tool refuses an odd width in that format (see
                // ToolRefusesWhatTheFormatCannotHold). rgb888 uses width 10.
                sources_[grey] = test_frames(grey, grey ? 12 : 10, 6, 7 + grey);
                std::string args = dir_->file(grey ? "gray4.anim" : "rgb888.anim");
                for(int k = 0; k < 6; k++) {
                    std::string png = dir_->file((grey ? "g" : "c") + std::to_string(k) + ".png");
                    write_png(png, sources_[grey][k]);
                    // The `path@N` form gives stored frame k its duration of N display frames,
                    // taken from frame_durations.
                    args += " " + png + "@" + std::to_string(frame_durations[k]);
                }
                args += std::string(" --fps 12 --format ") + (grey ? "gray4" : "rgb888") + section_args;
                std::string output;
                EXPECT_EQ(tarvelo_pkg("anim " + args, &output), 0) << output;
                // The tool's output is read on the host. Tests copy files_ before damaging it, so
                // the originals stay intact for later tests.
                files_[grey] = read_file(dir_->file(grey ? "gray4.anim" : "rgb888.anim"));
            }
        }
        static void TearDownTestSuite() {
            delete dir_;
            dir_ = nullptr;
        }

        // Puts `files` on the card as /ext/<name>, then runs body.
        ImageRun run(const std::vector<std::pair<std::string, std::string>>& files, const std::function<void(Storage*)>& body) {
            // Each file is written to the card inside the image run before body is called. The
            // lambda captures by reference, so `files` and `body` must outlive the run.
            ImageRun result = run_image({dir_->file("card.img")}, [&](Storage* storage) {
                // All of the fixture's files go under /ext/anim, which is why decoders below open
                // "/ext/anim/<name>".
                storage_simply_mkdir(storage, "/ext/anim");
                for(const auto& [name, data] : files) {
                    // A failed put_file returns from this lambda only, so body is skipped. The run
                    // still finishes, and the failure is reported on the file's name.
                    ASSERT_TRUE(put_file(storage, ("/ext/anim/" + name).c_str(), data)) << name;
                }
                body(storage);
            });
            EXPECT_TRUE(result.finished()) << result.message << "\n" << result.log;
            return result;
        }

        // Expected decoder output for source frame `frame` of the given colour format (0 rgb888, 1
        // gray4).
        static Picture picture(int grey, unsigned frame) { return expected_picture(sources_[grey][frame]); }

        // Created in SetUpTestSuite and deleted in TearDownTestSuite. The statics carry the
        // suite's files from setup into each test.
        static TempDir* dir_;
        static std::vector<Source> sources_[2];
        static std::string files_[2];
};
TempDir* AnimFileTest::dir_ = nullptr;
std::vector<Source> AnimFileTest::sources_[2];
std::string AnimFileTest::files_[2];

// The tool's file ----------------------------------------------------------------------

TEST_F(AnimFileTest, ToolWritesTheLayoutAndChoosesTheSmallerEncoding) {
    for(int grey = 0; grey < 2; grey++) {
        SCOPED_TRACE(grey ? "gray4" : "rgb888");
        const std::string& d = files_[grey];
        ASSERT_GT(d.size(), 36u);
        // The header read byte by byte: 8-byte signature, flags, width, height, colour format,
        // fps, max_encoded_length at 13, then 32-bit fields from 16 on (sections chunk, frames
        // chunk and three counts).
        EXPECT_EQ(d.substr(0, 8), "bicycle0");
        EXPECT_EQ((uint8_t)d[8], 0); // flags
        EXPECT_EQ((uint8_t)d[9], grey ? 12 : 10);
        EXPECT_EQ((uint8_t)d[10], 6);
        EXPECT_EQ((uint8_t)d[11], grey); // colour format
        EXPECT_EQ((uint8_t)d[12], 12); // fps
        // The file must be exactly the 36-byte header, the sections chunk and the frames chunk,
        // with no trailing bytes. The damaged-file test "one byte long" depends on this.
        EXPECT_EQ(d.size(), 36u + le32(d, 16) + le32(d, 20));
        EXPECT_EQ(le32(d, 24), 4u); // default and three named
        EXPECT_EQ(le32(d, 28), 6u);
        EXPECT_EQ(le32(d, 32), display_frames);

        // section records: default first, then the named ones with their overrides
        size_t at = 36;
        // One row per section record in file order. `frame` is the stored frame holding the
        // section's start; "middle" starts two displays into frame 1's three, so its override is
        // 2.
        struct {
            const char* name;
            uint32_t start, end;
            unsigned frame;
            uint8_t override_duration;
        } expected[] = {
            {"default", 0, 8, 0, 0}, {"middle", 2, 6, 1, 2}, {"hold", 4, 6, 2, 0}, {"quick", 8, 8, 5, 0}};
        std::vector<StoredFrame> frames = stored_frames(d);
        ASSERT_EQ(frames.size(), 6u);
        for(const auto& e : expected) {
            EXPECT_EQ(le32(d, at), e.start) << e.name;
            EXPECT_EQ(le32(d, at + 4), e.end) << e.name;
            // The record stores the absolute file offset of the starting frame's header, not an
            // index, so it is compared with stored_frames' offset.
            EXPECT_EQ(le32(d, at + 8), frames[e.frame].offset) << e.name;
            EXPECT_EQ((uint8_t)d[at + 12], e.override_duration) << e.name;
            EXPECT_EQ(std::string(d.c_str() + at + 13), e.name);
            // A record is 13 fixed bytes (start, end, frame offset, override) plus the name and
            // its NUL. Example: "default" takes 13 + 8 = 21 bytes.
            at += 13 + strlen(e.name) + 1;
        }
        EXPECT_EQ(at, 36 + le32(d, 16));

        // flat frames are run-length encoded, noise is stored raw
        const size_t packed = grey ? 12 * 6 / 2 : 10 * 6 * 3;
        uint16_t longest_rle = 0;
        for(size_t k = 0; k < 6; k++) {
            EXPECT_EQ(frames[k].duration, frame_durations[k]) << k;
            // Each run-length body must be shorter than raw, or the tool would have stored it raw.
            // Run-length lengths feed max_encoded_length at byte 13.
            if(frames[k].encoding == 0) {
                EXPECT_EQ(frames[k].length, packed) << k;
            } else {
                EXPECT_LT(frames[k].length, packed) << k;
                longest_rle = std::max(longest_rle, frames[k].length);
            }
        }
        EXPECT_EQ(frames[0].encoding, 1);
        EXPECT_EQ(frames[1].encoding, 0);
        EXPECT_EQ(le16(d, 13), longest_rle); // max_encoded_length
    }
}

TEST_F(AnimFileTest, ToolRefusesWhatTheFormatCannotHold) {
    // Grey sources are all zeros: odd width for gray4, a size that differs from the first frame's,
    // and a width of 256. broken.png has a PNG signature followed by junk.
    Source odd{5, 4, std::vector<uint8_t>(5 * 4), true};
    Source other{6, 4, std::vector<uint8_t>(6 * 4), true};
    Source wide{256, 1, std::vector<uint8_t>(256), true};
    write_png(dir_->file("odd.png"), odd);
    write_png(dir_->file("other.png"), other);
    write_png(dir_->file("wide.png"), wide);
    write_file(dir_->file("broken.png"), "\x89PNG\r\n\x1a\nnot really");
    const std::string out = dir_->file("refused.anim");
    struct {
        std::string args;
        const char* says;
    } cases[] = {
        {out + " " + dir_->file("odd.png") + " --format gray4", "even width"},
        {out + " " + dir_->file("other.png") + " " + dir_->file("odd.png"), "the first frame has 6 x 4"},
        {out + " " + dir_->file("wide.png"), "1..255 pixels"},
        {out + " " + dir_->file("broken.png"), "broken.png"},
        {out + " " + dir_->file("missing.png"), "missing.png"},
        {out + " " + dir_->file("other.png") + "@0", "1..255 display frames"},
        {out + " " + dir_->file("other.png") + " --section default=0-0", "whole animation"},
        {out + " " + dir_->file("other.png") + " --section x=0-1", "display frames 0..0"},
        {out + " " + dir_->file("other.png") + " --section x", "NAME=START-END"},
        {out + " " + dir_->file("other.png") + " --fps 0", "--fps"},
    };
    for(const auto& c : cases) {
        std::string output;
        // Each case must fail with a message containing its phrase, printed as exactly one line.
        EXPECT_NE(tarvelo_pkg("anim " + c.args, &output), 0) << c.args;
        EXPECT_THAT(output, HasSubstr(c.says)) << c.args;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
    // No refused call may leave an output file behind, because all cases write to the same path.
    EXPECT_FALSE(fs::exists(out));
}

// A 4 x 2 RGBA picture goes through the tool twice with --encoding raw, so the stored body can be
// read byte by byte in both formats.
TEST_F(AnimFileTest, ToolCompositesAlphaOnBlack) {
    // 4 x 2 RGBA: opaque pixels keep their colour, transparent ones are black
    // (an unlit LED, a dark OLED pixel), in both colour formats
    const uint8_t rgba[4 * 2 * 4] = {
        255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0,
        17, 34, 51, 255, 200, 200, 200, 0, 255, 255, 255, 255, 0, 0, 0, 255};
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, dir_->file("alpha.png").c_str(), 0, rgba, 0, nullptr));
    std::string output;
    // Without --format the file is rgb888, as the three-byte-per-pixel expected_rgb below shows.
    ASSERT_EQ(tarvelo_pkg("anim " + dir_->file("alpha_rgb.anim") + " " + dir_->file("alpha.png") + " --encoding raw", &output), 0)
        << output;
    ASSERT_EQ(tarvelo_pkg("anim " + dir_->file("alpha_grey.anim") + " " + dir_->file("alpha.png") +
                              " --encoding raw --format gray4", &output),
              0)
        << output;
    std::string rgb = read_file(dir_->file("alpha_rgb.anim")), grey = read_file(dir_->file("alpha_grey.anim"));
    std::vector<StoredFrame> f = stored_frames(rgb);
    ASSERT_EQ(f.size(), 1u);
    // B, G, R
    const uint8_t expected_rgb[24] = {0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0,
                                      51, 34, 17, 0, 0, 0, 255, 255, 255, 0, 0, 0};
    // Everything after the only frame's header is compared, so the body must be exactly 24 bytes
    // and end the file.
    EXPECT_EQ(rgb.substr(f[0].offset + 4), std::string((const char*)expected_rgb, 24));
    f = stored_frames(grey);
    ASSERT_EQ(f.size(), 1u);
    // pairs of pixels: red (luma 76, level 4) and transparent, blue (29, level 2) and
    // transparent, (17, 34, 51) (31, level 2) and transparent, white and black
    const uint8_t expected_grey[4] = {0x40, 0x20, 0x20, 0xF0};
    EXPECT_EQ(grey.substr(f[0].offset + 4), std::string((const char*)expected_grey, 4));
}

// Frame for frame ------------------------------------------------------------------------

TEST_F(AnimFileTest, DecodesEachDisplayFrameToItsSourcePicture) {
    for(int grey = 0; grey < 2; grey++) {
        SCOPED_TRACE(grey ? "gray4" : "rgb888");
        run({{"a.anim", files_[grey]}}, [&](Storage* storage) {
            AnimFile* anim = anim_file_alloc(storage, "/ext/anim/a.anim");
            ASSERT_NE(anim, nullptr);
            AnimFileInfo info = anim_file_info(anim);
            // The buffer is filled with 0x5A so a call that writes nothing can be told apart from
            // a black picture.
            std::vector<uint8_t> out(info.out_buffer_size, 0x5A);
            anim_file_set_out_buf(anim, out.data());
            // Three calls past the end show what a played-once section reports after its last
            // display frame.
            std::vector<Step> steps = play(anim, out, display_frames + 3);
            anim_file_free(anim);
            EXPECT_EQ(info.width, grey ? 12 : 10);
            EXPECT_EQ(info.height, 6);
            EXPECT_EQ(info.fps, 12);
            EXPECT_EQ(info.frames, display_frames);
            // The output buffer holds three bytes per pixel even for gray4, which decodes to
            // RGB888.
            EXPECT_EQ(info.out_buffer_size, (size_t)info.width * 6 * 3);
            ASSERT_EQ(steps.size(), display_frames + 3);

            // call c shows display frame c; a new stored frame changes the buffer,
            // a repeat does not; the index is the one held before the call
            for(unsigned c = 0; c < display_frames; c++) {
                SCOPED_TRACE("call " + std::to_string(c));
                unsigned k = frame_at(c);
                // Example: call 2 shows display 2, inside frame 1, which began at 1, so the call
                // is Same. Call 4 starts frame 2 and reports 0. Call 8 is the last display frame
                // and reports Last | Finished.
                uint32_t flags = c == 0 ? Switch : c == display_frames - 1 ? Last | Finished : first_display[k] == c ? 0 : Same;
                EXPECT_EQ(steps[c].flags, flags);
                // The index reported is the display frame shown before this call; on the first
                // call it is the section start, 0.
                EXPECT_EQ(steps[c].index, c == 0 ? 0 : c - 1);
                EXPECT_EQ(steps[c].picture, picture(grey, k));
            }
            // played once: finished again, then nothing changes any more
            EXPECT_EQ(steps[9].flags, Finished);
            EXPECT_EQ(steps[10].flags, Same);
            EXPECT_EQ(steps[11].flags, Same);
            EXPECT_EQ(steps[11].picture, picture(grey, 5));
            if(grey) {
                // level 8 is 0x80 in all three bytes
                EXPECT_EQ(steps[1].picture[0], 0x80);
                EXPECT_EQ(steps[1].picture[1], 0x80);
                EXPECT_EQ(steps[1].picture[2], 0x80);
            }
        });
    }
}

TEST_F(AnimFileTest, AllRawAndAllRunLengthFilesDecodeAlike) {
    // the same frames with every body raw, and with every body run-length
    // encoded (noise too, longer than raw)
    std::string raw_args = dir_->file("raw.anim"), rle_args = dir_->file("rle.anim");
    for(int k = 0; k < 6; k++) {
        // Only the rgb888 sources (c0..c5) are used, so both files are checked against picture(0,
        // ...).
        std::string png = " " + dir_->file("c" + std::to_string(k) + ".png") + "@" + std::to_string(frame_durations[k]);
        raw_args += png;
        rle_args += png;
    }
    std::string output;
    ASSERT_EQ(tarvelo_pkg("anim " + raw_args + " --encoding raw", &output), 0) << output;
    ASSERT_EQ(tarvelo_pkg("anim " + rle_args + " --encoding rle", &output), 0) << output;
    std::string raw = read_file(dir_->file("raw.anim")), rle = read_file(dir_->file("rle.anim"));
    for(const StoredFrame& f : stored_frames(raw)) EXPECT_EQ(f.encoding, 0);
    for(const StoredFrame& f : stored_frames(rle)) EXPECT_EQ(f.encoding, 1);
    // With no run-length body, max_encoded_length is 0.
    EXPECT_EQ(le16(raw, 13), 0);
    // Noise coded as runs is longer than the 180-byte raw body, so the largest run-length body
    // must exceed 180.
    EXPECT_GT(le16(rle, 13), 180); // the noise frames grow

    run({{"raw.anim", raw}, {"rle.anim", rle}}, [&](Storage* storage) {
        std::vector<Step> steps[2];
        const char* paths[2] = {"/ext/anim/raw.anim", "/ext/anim/rle.anim"};
        for(int i = 0; i < 2; i++) {
            AnimFile* anim = anim_file_alloc(storage, paths[i]);
            ASSERT_NE(anim, nullptr);
            std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
            anim_file_set_out_buf(anim, out.data());
            steps[i] = play(anim, out, display_frames);
            anim_file_free(anim);
        }
        for(int i = 0; i < 2; i++) {
            ASSERT_EQ(steps[i].size(), display_frames);
            for(unsigned c = 0; c < display_frames; c++) {
                // Raw and run-length files both have to match the same source pictures, display
                // frame by display frame.
                EXPECT_EQ(steps[i][c].picture, picture(0, frame_at(c))) << i << " call " << c;
        }
        }
    });
}

// The widths are chosen so single runs and literal stretches exceed 127 pixels. The 255 case
// checks the largest width the tool accepts.
TEST_F(AnimFileTest, LargeFramesSplitRunsAndLiteralsAt127Blocks) {
    // 254 x 40: runs and literal stretches far longer than one control byte
    // can count, in both colour formats; and the widest picture, 255 pixels
    struct {
        const char* format;
        bool grey;
        uint32_t width;
    } kinds[] = {{"rgb888", false, 254}, {"gray4", true, 254}, {"rgb888", false, 255}};
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::vector<Source>> sources;
    for(const auto& kind : kinds) {
        // Seeded by width plus format, so each of the three kinds gets its own noise.
        std::mt19937 rng(kind.width + kind.grey);
        std::vector<Source> frames;
        std::string args = dir_->file("large.anim");
        for(int k = 0; k < 3; k++) {
            Source s{kind.width, 40, std::vector<uint8_t>(kind.width * 40 * (kind.grey ? 1 : 3)), kind.grey};
            for(size_t i = 0; i < s.pixels.size(); i++) {
                // flat; noise; flat rows with noise in the middle
                bool noise = k == 1 || (k == 2 && i % s.pixels.size() > s.pixels.size() / 3 &&
                                        i < 2 * s.pixels.size() / 3);
                uint8_t v = noise ? (uint8_t)rng() : (uint8_t)(40 + k);
                // In grey, each value becomes one of the 16 levels. Example: flat frame 0 uses 40,
                // and 40 % 16 = 8 gives 136 (level 8).
                s.pixels[i] = kind.grey ? (uint8_t)(17 * (v % 16)) : v;
            }
            std::string png = dir_->file("large" + std::to_string(k) + ".png");
            write_png(png, s);
            args += " " + png;
            frames.push_back(s);
        }
        std::string output;
        EXPECT_EQ(tarvelo_pkg("anim " + args + " --format " + kind.format, &output), 0) << output;
        // large.anim is overwritten for each kind, so its bytes are read here before the next kind
        // is built.
        std::string data = read_file(dir_->file("large.anim"));
        std::vector<StoredFrame> stored = stored_frames(data);
        EXPECT_EQ(stored.size(), 3u);
        // Guarded so that a wrong frame count only fails the EXPECT above it, instead of indexing
        // past `stored`.
        if(stored.size() == 3) {
            EXPECT_EQ(stored[0].encoding, 1);
            EXPECT_EQ(stored[1].encoding, 0);
            EXPECT_EQ(stored[2].encoding, 1);
        }
        // Files are named 0.anim, 1.anim and 2.anim in kinds order, so files[i] and sources[i]
        // match.
        files.push_back({std::to_string(files.size()) + ".anim", data});
        sources.push_back(frames);
    }
    run(files, [&](Storage* storage) {
        for(size_t i = 0; i < files.size(); i++) {
            AnimFile* anim = anim_file_alloc(storage, ("/ext/anim/" + files[i].first).c_str());
            ASSERT_NE(anim, nullptr) << i;
            std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
            anim_file_set_out_buf(anim, out.data());
            for(int k = 0; k < 3; k++) {
                // Each call must decode without the error flag and fill the buffer with source
                // frame k. Every frame lasts one display frame, so call k shows frame k.
                EXPECT_EQ(anim_file_frame(anim).flags & AnimFileFrameFlagError, 0u) << i << " frame " << k;
                EXPECT_EQ(out, expected_picture(sources[i][k])) << i << " frame " << k;
            }
            anim_file_free(anim);
        }
    });
}

// Sections -----------------------------------------------------------------------------

struct Expect {
    uint32_t flags;
    uint32_t index;
    int frame; // picture of this source frame
};

// Compares each call's flags, index and picture. `frame` indexes `sources`, so the caller passes
// the colour format the file was made from.
void expect_steps(const std::vector<Step>& steps, const std::vector<Expect>& expected, const std::vector<Source>& sources) {
    ASSERT_EQ(steps.size(), expected.size());
    for(size_t c = 0; c < steps.size(); c++) {
        EXPECT_EQ(steps[c].flags, expected[c].flags) << "call " << c;
        EXPECT_EQ(steps[c].index, expected[c].index) << "call " << c;
        EXPECT_EQ(steps[c].picture, expected_picture(sources[expected[c].frame])) << "call " << c;
    }
}

TEST_F(AnimFileTest, LoopingSectionEnteredInsideALongFrameKeepsItsOverride) {
    // "middle": display 2..6; frame 1 (display 1..3) is entered at 2 and
    // shows twice, not three times; the section ends on a repeat of frame 3
    run({{"a.anim", files_[0]}}, [&](Storage* storage) {
        AnimFile* anim = anim_file_alloc(storage, "/ext/anim/a.anim");
        ASSERT_NE(anim, nullptr);
        std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
        anim_file_set_out_buf(anim, out.data());
        // Loop selects "middle" and the next call switches to it. The section starts at display 2,
        // partway through frame 1.
        EXPECT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "middle"));
        std::vector<Step> steps = play(anim, out, 12);
        anim_file_free(anim);
        expect_steps(
        steps,
        {{Switch, 2, 1}, {Same, 2, 1}, {0, 3, 2}, {0, 4, 3}, {Same, 5, 3},
         // restarted: frame 1 again for its override of 2
         {Looping, 6, 1}, {Same, 2, 1}, {0, 3, 2}, {0, 4, 3}, {Same, 5, 3}, {Looping, 6, 1}, {Same, 2, 1}},
        sources_[0]);
    });
}

// Uses the gray4 file. The same decoder changes section between the two plays without being
// reopened.
TEST_F(AnimFileTest, LoopingSectionEndingOnANewFrameReportsLastWithLooping) {
    // "quick" is one display frame: every call shows it and restarts it;
    // "hold" (4..6) ends on a repeat, so its restart comes a call later
    run({{"a.anim", files_[1]}}, [&](Storage* storage) {
        std::vector<Step> quick, hold;
        AnimFile* anim = anim_file_alloc(storage, "/ext/anim/a.anim");
        ASSERT_NE(anim, nullptr);
        std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
        anim_file_set_out_buf(anim, out.data());
        EXPECT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "quick"));
        quick = play(anim, out, 3);
        EXPECT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "hold"));
        hold = play(anim, out, 7);
        anim_file_free(anim);
        // "quick" is only display 8, which is both the first and the last frame of the section, so
        // every call reports Last | Looping. The first call also reports Switch.
        expect_steps(quick, {{Last | Looping | Switch, 8, 5}, {Last | Looping, 8, 5}, {Last | Looping, 8, 5}}, sources_[1]);
        expect_steps(
        hold, {{Switch, 4, 2}, {0, 4, 3}, {Same, 5, 3}, {Looping, 6, 2}, {0, 4, 3}, {Same, 5, 3}, {Looping, 6, 2}},
        sources_[1]);
    });
}

// The test needs FinishCurrent to delay a switch until the current section's last display frame. A
// request made once that section has ended takes effect on the very next call.
TEST_F(AnimFileTest, FinishCurrentWaitsForTheLastFrameOfTheSection) {
    run({{"a.anim", files_[0]}}, [&](Storage* storage) {
        std::vector<Step> before, after, immediate;
        AnimFile* anim = anim_file_alloc(storage, "/ext/anim/a.anim");
        ASSERT_NE(anim, nullptr);
        std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
        anim_file_set_out_buf(anim, out.data());
        // Two calls into "default" leave it at display 1, partway through frame 1, when "middle"
        // is requested.
        before = play(anim, out, 2);
        // an unknown name changes nothing
        bool unknown = anim_file_set_section(anim, AnimFilePlayFlagLoop, "nope");
        EXPECT_TRUE(anim_file_set_section(
            anim, (AnimFilePlayFlag)(AnimFilePlayFlagFinishCurrent | AnimFilePlayFlagLoop), "middle"));
        after = play(anim, out, 10);
        // the section is at its end: a request to finish it first takes effect at once
        anim_file_free(anim);

        // A second decoder on the same file starts again from "default" at display 0.
        anim = anim_file_alloc(storage, "/ext/anim/a.anim");
        ASSERT_NE(anim, nullptr);
        // The earlier `out` is reused; it has the right size because this is the same file.
        anim_file_set_out_buf(anim, out.data());
        // A full pass through "default" without looping, which leaves the decoder at its end.
        play(anim, out, display_frames);
        EXPECT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagFinishCurrent, "hold"));
        immediate = play(anim, out, 4);
        anim_file_free(anim);
        EXPECT_FALSE(unknown);
        // Call 0 shows frame 0; call 1 starts frame 1 and reports 0, with index 0 being the
        // display shown before.
        expect_steps(before, {{Switch, 0, 0}, {0, 0, 1}}, sources_[0]);
        // "default" plays on to display 8; the switch takes effect with its last frame
        expect_steps(
        after,
        {{Same, 1, 1}, {Same, 2, 1}, {0, 3, 2}, {0, 4, 3}, {Same, 5, 3}, {0, 6, 4}, {Last | Switch, 7, 5},
         // then "middle" from its first frame, frame 1 for its override of 2
         {0, 2, 1}, {Same, 2, 1}, {0, 3, 2}},
        sources_[0]);
        // selecting a section after the end restarts decoding
        expect_steps(immediate, {{Switch, 4, 2}, {0, 4, 3}, {Same, 5, 3}, {Finished, 6, 3}}, sources_[0]);
    });
}

// The spinners the build makes -----------------------------------------------------------

TEST(AnimFileAssets, SpinnersDecodeToTheirPngSources) {
    // Expected size and fps of each spinner the build makes. The front spinner is rgb888 and the
    // back one is gray4.
    struct {
        const char* name;
        bool grey;
        uint8_t size, fps;
    } spinners[] = {{"spinner_front_8x8", false, 8, 10}, {"spinner_back_16x16", true, 16, 12}};
    TempDir dir;
    card_from_image(dir.file("card.img"));
    for(const auto& s : spinners) {
        SCOPED_TRACE(s.name);
        // TARVELO_SOURCE_DIR must be set in the environment; the spinner's source PNGs sit in a
        // directory named after the spinner.
        std::string source_dir = std::string(getenv("TARVELO_SOURCE_DIR")) + "/tools/assets/animations/" + s.name;
        std::vector<std::string> pngs;
        for(const auto& entry : fs::directory_iterator(source_dir)) pngs.push_back(entry.path().string());
        // The sorted file names give the frame order the decoded frames are compared in.
        std::sort(pngs.begin(), pngs.end());
        ASSERT_GE(pngs.size(), 8u);
        std::vector<Source> sources;
        for(const std::string& p : pngs) sources.push_back(read_png(p, s.grey));

        std::string data = read_file(std::string(TARVELO_ASSETS_DIR) + "/animations/" + s.name + ".anim");
        ASSERT_FALSE(data.empty());
        // This test is not part of the fixture, so it makes its own card and writes the file to
        // /ext directly.
        ImageRun result = run_image({dir.file("card.img")}, [&](Storage* storage) {
            ASSERT_TRUE(put_file(storage, "/ext/spinner.anim", data));
            AnimFile* anim = anim_file_alloc(storage, "/ext/spinner.anim");
            ASSERT_NE(anim, nullptr);
            AnimFileInfo info = anim_file_info(anim);
            std::vector<uint8_t> out(info.out_buffer_size);
            anim_file_set_out_buf(anim, out.data());
            // Looping "default" for two passes checks the wrap from the last frame back to the
            // first.
            ASSERT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "default"));
            std::vector<Step> steps = play(anim, out, 2 * pngs.size());
            anim_file_free(anim);
            EXPECT_EQ(info.width, s.size);
            EXPECT_EQ(info.height, s.size);
            EXPECT_EQ(info.fps, s.fps);
            EXPECT_EQ(info.frames, pngs.size());
            ASSERT_EQ(steps.size(), 2 * pngs.size());
            for(size_t c = 0; c < steps.size(); c++) {
                EXPECT_EQ(steps[c].picture, expected_picture(sources[c % pngs.size()])) << "call " << c;
                // info.frames must equal the PNG count, so every frame is one display frame and
                // each is a new frame. Looping is therefore set on the call that shows the last
                // PNG, as in "quick", and on no other call.
                EXPECT_EQ((steps[c].flags & Looping) != 0, c % pngs.size() == pngs.size() - 1) << "call " << c;
            }
        });
        EXPECT_TRUE(result.finished()) << result.message;
    }
}

TEST_F(AnimFileTest, FuzzStartingInputsAreWholeFiles) {
    // each input is a play byte, then a file made by the tool
    std::vector<std::pair<std::string, std::string>> files;
    for(const auto& entry : fs::directory_iterator(std::string(getenv("TARVELO_SOURCE_DIR")) + "/tests/anim_file/fuzz_corpus")) {
        // The first byte of a corpus input is the fuzz target's play byte. It is dropped here,
        // leaving a whole file made by the tool.
        files.push_back({entry.path().filename().string(), read_file(entry.path().string()).substr(1)});
    }
    ASSERT_GE(files.size(), 5u);
    run(files, [&](Storage* storage) {
        for(const auto& [name, data] : files) {
            AnimFile* anim = anim_file_alloc(storage, ("/ext/anim/" + name).c_str());
            ASSERT_NE(anim, nullptr) << name;
            std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
            anim_file_set_out_buf(anim, out.data());
            EXPECT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "default")) << name;
            // Two passes over every display frame with the loop on; no call may report an error.
            for(uint32_t c = 0; c < 2 * anim_file_info(anim).frames; c++) {
                EXPECT_EQ(anim_file_frame(anim).flags & AnimFileFrameFlagError, 0u) << name << " call " << c;
            }
            anim_file_free(anim);
        }
    });
}

TEST_F(AnimFileTest, FuzzFindingsEndCleanly) {
    // inputs the fuzz target stopped on, replayed as it plays them: a null
    // decoder or frames, and the run goes on
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<uint8_t> plans;
    for(const auto& entry : fs::directory_iterator(std::string(getenv("TARVELO_SOURCE_DIR")) + "/tests/anim_file/regressions")) {
        std::string data = read_file(entry.path().string());
        files.push_back({entry.path().filename().string(), data.substr(1)});
        // The play byte of each input is kept at the same position as its file in `files`.
        plans.push_back((uint8_t)data[0]);
    }
    ASSERT_FALSE(files.empty());
    ImageRun result = run(files, [&](Storage* storage) {
        const char* names[] = {"default", "a", "loop", "middle", ""};
        for(size_t i = 0; i < files.size(); i++) {
            AnimFile* anim = anim_file_alloc(storage, ("/ext/anim/" + files[i].first).c_str());
            // A null decoder is an accepted outcome for these inputs. Playing continues with the
            // next file.
            if(!anim) continue;
            std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
            anim_file_set_out_buf(anim, out.data());
            // The low 7 bits give the number of frame calls. When the top bit is set, a section
            // request is made on calls 3, 10, 17, and so on. Example: f = 10 gives play flags 1
            // and name "a"; f = 31 gives flags 0 and the empty name.
            for(int f = 0; f < (plans[i] & 0x7F); f++) {
                if((plans[i] & 0x80) && f % 7 == 3) {
                    anim_file_set_section(anim, (AnimFilePlayFlag)((f / 7) & 3), names[(f / 7) % 5]);
                }
                anim_file_frame(anim);
            }
            anim_file_free(anim);
        }
    });
    // The pass condition: no "[CRASH]" line anywhere in the run's log. run() also expects the run
    // to finish.
    EXPECT_THAT(result.log, Not(HasSubstr("[CRASH]")));
}

// Damaged files ----------------------------------------------------------------------------

// A change to a good file that the header or section checks refuse.
struct Refused {
    // Describes the damage in failure messages. damage edits a copy of files_[0] in place.
    const char* name;
    std::function<void(std::string&)> damage;
};

// Counts occurrences, including overlapping ones, because each search resumes one character after
// the last match.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(AnimFileTest, DamagedHeadersAndSectionsAreRefused) {
    const Refused cases[] = {
        {"one byte short", [](std::string& d) { d.pop_back(); }},
        {"one byte long", [](std::string& d) { d.push_back(0); }},
        {"empty", [](std::string& d) { d.clear(); }},
        {"header cut", [](std::string& d) { d.resize(35); }},
        {"signature", [](std::string& d) { d[7] = '1'; }},
        {"flags", [](std::string& d) { d[8] = 1; }},
        {"colour format", [](std::string& d) { d[11] = 2; }},
        {"no sections", [](std::string& d) { set_le32(d, 24, 0); }},
        {"no columns", [](std::string& d) { d[9] = 0; }},
        {"no rows", [](std::string& d) { d[10] = 0; }},
        {"gray4 of one pixel",
         [](std::string& d) {
             // A 1 x 1 gray4 picture: an odd width in a format that packs two pixels per byte.
             d[9] = d[10] = 1;
             d[11] = 1;
         }},
        {"empty sections chunk",
         [](std::string& d) {
             // Moves the sections chunk's length into the frames chunk's length, so the total
             // still matches the file size while the sections chunk is 0.
             set_le32(d, 20, le32(d, 20) + le32(d, 16));
             set_le32(d, 16, 0);
         }},
        {"no display frames", [](std::string& d) { set_le32(d, 32, 0); }},
        {"sections not terminated", [](std::string& d) { d[36 + le32(d, 16) - 1] = 'x'; }},
        {"first section not default", [](std::string& d) { d[36 + 13] = 'D'; }},
        {"default not from 0", [](std::string& d) { set_le32(d, 36, 1); }},
        {"default short of the end", [](std::string& d) { set_le32(d, 40, display_frames - 2); }},
        {"default past the end", [](std::string& d) { set_le32(d, 40, display_frames); }},
        {"default not at the first frame", [](std::string& d) { set_le32(d, 44, le32(d, 44) + 4); }},
        {"more records than counted", [](std::string& d) { set_le32(d, 24, 1); }},
        {"sections longer, frames shorter",
         [](std::string& d) {
             // Shifts the boundary between the chunks by one byte while keeping their sum, so only
             // the chunk contents show the damage.
             set_le32(d, 16, le32(d, 16) + 1);
             set_le32(d, 20, le32(d, 20) - 1);
         }},
        {"sections too short for a record",
         [](std::string& d) {
             // A 5-byte sections chunk is shorter than one record's 13 fixed bytes. The frames
             // length absorbs the rest, so the total is unchanged.
             set_le32(d, 20, le32(d, 20) + le32(d, 16) - 5);
             set_le32(d, 16, 5);
         }},
        {"sections beyond what is copied",
         [](std::string& d) {
             // The file is resized so its size is 36 + 5000 + 4, which keeps the size check
             // passing for a 5000-byte sections chunk.
             d.resize(36 + 5000 + 4);
             set_le32(d, 16, 5000);
             set_le32(d, 20, 4);
         }},
        {"lengths that add up only in 32 bits",
         [](std::string& d) {
             // Both lengths gain 0x80000000; their 32-bit sum wraps back to the original total.
             // The sizes therefore match only when the sum is computed in 32 bits.
             set_le32(d, 16, le32(d, 16) + 0x80000000u);
             set_le32(d, 20, le32(d, 20) + 0x80000000u);
         }},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for(size_t i = 0; i < std::size(cases); i++) {
        std::string d = files_[0];
        cases[i].damage(d);
        files.push_back({std::to_string(i) + ".anim", d});
    }
    ImageRun result = run(files, [&](Storage* storage) {
        // Entries start as true, so a file the loop never reaches fails its EXPECT_FALSE. The
        // extra slot holds the missing-file case.
        std::vector<bool> loaded(std::size(cases) + 1, true);
        for(size_t i = 0; i < std::size(cases); i++) {
            std::string path = "/ext/anim/" + std::to_string(i) + ".anim";
            AnimFile* anim = anim_file_alloc(storage, path.c_str());
            loaded[i] = anim != nullptr;
            if(anim) anim_file_free(anim);
        }
        // a missing file too
        loaded[std::size(cases)] = anim_file_alloc(storage, "/ext/anim/missing.anim") != nullptr;
        for(size_t i = 0; i < std::size(cases); i++) EXPECT_FALSE(loaded[i]) << cases[i].name;
        EXPECT_FALSE(loaded[std::size(cases)]) << "missing file";
    });
    // one error line each, no other error
    EXPECT_EQ(count_of(result.log, "[E][AnimFile] \x1b[0mLoad error"), std::size(cases) + 1) << result.log;
    // Once log_without_emmc_probe has processed the log, no error line other than those Load
    // errors may remain.
    EXPECT_EQ(count_of(storage_test::log_without_emmc_probe(result.log), "[E]"), std::size(cases) + 1) << result.log;
}

// A change to a good file that only its frames show: the decoder opens it and
// reports AnimFileFrameFlagError at call `error_call`, never writing outside
// its buffers.
struct Damaged {
    const char* name;
    std::function<void(std::string&, const std::vector<StoredFrame>&)> damage;
    // The call at which AnimFileFrameFlagError must first appear. Every call before it must be
    // free of errors.
    unsigned error_call;
};

TEST_F(AnimFileTest, DamagedFramesGiveErrorFramesAndNoOverrun) {
    // frame 0 is run-length encoded (flat: one run of 60 pixels), frame 1 raw
    const Damaged cases[] = {
        {"run-length body over the declared maximum",
         [](std::string& d, const std::vector<StoredFrame>& f) { set_le16(d, 13, (uint16_t)(f[0].length - 1)); }, 0},
        {"no run-length bodies declared",
         [](std::string& d, const std::vector<StoredFrame>&) { set_le16(d, 13, 0); }, 0},
        {"run-length frame of duration 0",
         [](std::string& d, const std::vector<StoredFrame>& f) { d[f[0].offset + 1] = 0; }, 0},
        {"raw frame of duration 0",
         [](std::string& d, const std::vector<StoredFrame>& f) { d[f[1].offset + 1] = 0; }, 1},
        {"unknown encoding", [](std::string& d, const std::vector<StoredFrame>& f) { d[f[0].offset] = 2; }, 0},
        {"run shorter than the frame",
         [](std::string& d, const std::vector<StoredFrame>& f) { d[f[0].offset + 4] = 59; }, 0},
        {"run past the frame", [](std::string& d, const std::vector<StoredFrame>& f) { d[f[0].offset + 4] = 61; }, 0},
        {"literal run past the body",
         [](std::string& d, const std::vector<StoredFrame>& f) { d[f[0].offset + 4] = (char)0xFF; }, 0},
        {"raw body longer than a frame",
         [](std::string& d, const std::vector<StoredFrame>& f) { set_le16(d, f[1].offset + 2, 181); }, 1},
        {"raw body shorter than a frame",
         [](std::string& d, const std::vector<StoredFrame>& f) { set_le16(d, f[1].offset + 2, 179); }, 1},
        {"frames chunk cut inside frame 3",
         [](std::string& d, const std::vector<StoredFrame>& f) {
             // Keeps frame 3's 4-byte header and 6 body bytes. The frames chunk length is then
             // recomputed, so the header checks still pass and only the frame shows the damage.
             d.resize(f[3].offset + 10);
             set_le32(d, 20, (uint32_t)(d.size() - 36 - le32(d, 16)));
         },
         5},
        {"frame length running past the file",
         [](std::string& d, const std::vector<StoredFrame>& f) { set_le16(d, f[4].offset + 2, 0xFFFF); }, 7},
    };
    std::string good = files_[0];
    std::vector<StoredFrame> frames = stored_frames(good);
    // These checks pin the layout the damage cases rely on: frame 0 is run-length encoded, frame 1
    // is raw, and frame 0's body starts with the control byte 60.
    ASSERT_EQ(frames[0].encoding, 1);
    ASSERT_EQ((uint8_t)good[frames[0].offset + 4], 60); // one run of 60 blocks
    ASSERT_EQ(frames[1].encoding, 0);

    std::vector<std::pair<std::string, std::string>> files;
    for(size_t i = 0; i < std::size(cases); i++) {
        std::string d = good;
        cases[i].damage(d, frames);
        files.push_back({std::to_string(i) + ".anim", d});
    }
    run(files, [&](Storage* storage) {
        std::vector<std::vector<Step>> steps(std::size(cases));
        std::vector<bool> guards_intact(std::size(cases), false);
        for(size_t i = 0; i < std::size(cases); i++) {
            std::string path = "/ext/anim/" + std::to_string(i) + ".anim";
            AnimFile* anim = anim_file_alloc(storage, path.c_str());
            if(!anim) continue;
            // guard bytes on both sides of the output buffer
            size_t size = anim_file_info(anim).out_buffer_size;
            // 32 guard bytes of 0xA5 sit on each side of the buffer the decoder gets. A write
            // outside its buffer changes at least one of them.
            std::vector<uint8_t> out(size + 64, 0xA5);
            // The decoder writes from out.data() + 32, so exactly size bytes lie between the
            // guards.
            anim_file_set_out_buf(anim, out.data() + 32);
            for(int c = 0; c < 12; c++) {
                AnimFileFrameInfo info = anim_file_frame(anim);
                steps[i].push_back({info.flags, info.index, {}});
            }
            // Checked inside the run, before `out` goes out of scope, and reported after the loop.
            guards_intact[i] = std::all_of(out.begin(), out.begin() + 32, [](uint8_t b) { return b == 0xA5; }) &&
                               std::all_of(out.end() - 32, out.end(), [](uint8_t b) { return b == 0xA5; });
            anim_file_free(anim);
        }
        for(size_t i = 0; i < std::size(cases); i++) {
            SCOPED_TRACE(cases[i].name);
            // An empty step list means anim_file_alloc returned null. These files are meant to
            // open and fail only at a frame.
            ASSERT_EQ(steps[i].size(), 12u) << "the decoder did not open the file";
            EXPECT_TRUE(guards_intact[i]);
            for(unsigned c = 0; c < cases[i].error_call; c++) {
                EXPECT_EQ(steps[i][c].flags & AnimFileFrameFlagError, 0u) << "call " << c;
        }
        // The error call must report exactly AnimFileFrameFlagError, with no other flag set.
        EXPECT_EQ(steps[i][cases[i].error_call].flags, AnimFileFrameFlagError) << "call " << cases[i].error_call;
        }
    });
}

TEST_F(AnimFileTest, SectionsPointingOutsideTheFramesAreNotSelected) {
    struct {
        const char* name;
        // Offset from the start of the record: 4 is the end display frame, 8 is the first frame's
        // file offset.
        size_t field; // offset inside the "middle" record
        uint32_t value;
    } cases[] = {
        {"first frame before the frames chunk", 8, 36},
        {"first frame past the file", 8, 0x7FFFFFFF},
        {"end before start", 4, 1},
    };
    // The "middle" record follows the 21-byte "default" record, which has 13 fixed bytes plus
    // "default" and its NUL.
    const size_t middle = 36 + 13 + 8; // after "default"
    std::vector<std::pair<std::string, std::string>> files;
    for(size_t i = 0; i < std::size(cases); i++) {
        std::string d = files_[0];
        // Offset 36 points into the sections chunk, 0x7FFFFFFF points beyond the file, and an end
        // of 1 is before the start of 2.
        set_le32(d, middle + cases[i].field, cases[i].value);
        files.push_back({std::to_string(i) + ".anim", d});
    }
    run(files, [&](Storage* storage) {
        std::vector<int> selected(std::size(cases), -1);
        std::vector<uint32_t> next_flags(std::size(cases), 0xFF);
        for(size_t i = 0; i < std::size(cases); i++) {
            std::string path = "/ext/anim/" + std::to_string(i) + ".anim";
            AnimFile* anim = anim_file_alloc(storage, path.c_str());
            ASSERT_NE(anim, nullptr) << cases[i].name;
            std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
            anim_file_set_out_buf(anim, out.data());
            // A rejected section must return false (0). The decoder opens anyway, because these
            // records only matter when the section is selected.
            selected[i] = anim_file_set_section(anim, AnimFilePlayFlagNone, "middle");
            // "default" goes on
            next_flags[i] = anim_file_frame(anim).flags;
            anim_file_free(anim);
        }
        for(size_t i = 0; i < std::size(cases); i++) {
            EXPECT_EQ(selected[i], 0) << cases[i].name;
            EXPECT_EQ(next_flags[i], Switch) << cases[i].name;
        }
    });
}

// Misuse -----------------------------------------------------------------------------------

TEST_F(AnimFileTest, MisuseIsFatal) {
    struct {
        const char* name;
        std::function<void(AnimFile*)> misuse;
        const char* message;
    } cases[] = {
        {"frame before the output buffer", [](AnimFile* anim) { anim_file_frame(anim); }, "no output buffer"},
        {"second output buffer",
         [](AnimFile* anim) {
             // Static and sized for the 10 x 6 rgb888 file, so the second call is the only misuse
             // in this case.
             static uint8_t out[10 * 6 * 3];
             anim_file_set_out_buf(anim, out);
             anim_file_set_out_buf(anim, out);
         },
         "output buffer already set"},
        {"null output buffer", [](AnimFile* anim) { anim_file_set_out_buf(anim, nullptr); }, "kivo_check failed"},
    };
    for(const auto& c : cases) {
        // Each case gets its own image run, because each misuse is expected to stop the run.
        ImageRun result = run_image({dir_->file("card.img")}, [&](Storage* storage) {
            ASSERT_TRUE(put_file(storage, "/ext/a.anim", files_[0]));
            AnimFile* anim = anim_file_alloc(storage, "/ext/a.anim");
            ASSERT_NE(anim, nullptr);
            c.misuse(anim);
        });
        // Misuse must stop the image with a restart, and the log must carry a "[CRASH][Operator]"
        // line with the case's message.
        EXPECT_EQ(result.status, SimRunStatusRestarted) << c.name << ": " << result.message;
        EXPECT_THAT(result.log, HasSubstr(std::string("[CRASH][Operator] ") + c.message)) << c.name;
    }
}

} // namespace
