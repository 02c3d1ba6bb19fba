// tarvelo-pkg anim: PNG frames into an ".anim" file ("bicycle0"): the header,
// the sections chunk (the whole animation as "default", then the named
// ranges), and the stored frames, each raw or run-length encoded, whichever
// is smaller. The layout is the decoder's own (anim_file_format.h).

#include "pkg_anim.h"

#include <anim_file/components/anim_file_format.h>

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace pkg_anim {

namespace {

// The decoder copies at most this many bytes of sections.
const size_t kSectionsMax = 4096;
// The count sits in the low seven bits of a control byte, so one run or one group of literal
// blocks holds at most 127 blocks.
const size_t kRleCountMax = 0x7F;

// Prints one prefixed line on stderr and returns 1, so a caller can end `run` with `return
// fail(...)` and hand back its exit code.
int fail(const std::string& message) {
    fprintf(stderr, "tarvelo-pkg: %s\n", message.c_str());
    return 1;
}

// One stored frame as `run` builds it: `packed` holds its pixels in the stored colour format,
// `body` is either `packed` or its run-length form, `encoding` records which one, and `duration`
// counts display frames.
struct Frame {
    std::string path;
    unsigned duration;
    std::vector<uint8_t> packed; // the packed frame
    std::vector<uint8_t> body; // what is stored
    uint8_t encoding;
};

// Reads a PNG as 8-bit RGB, any alpha composited on black.
bool read_png(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb, std::string& error) {
    // The simplified libpng interface needs the struct zeroed and its version set before
    // `png_image_begin_read_from_file`.
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // The format is set after the header is read, so libpng converts whatever the file holds into
    // 3-byte RGB; `PNG_IMAGE_SIZE` is then width × height × 3, and the row stride of 0 means rows
    // lie back to back.
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // This is the background that alpha is composited onto when libpng drops the alpha channel.
    png_color black = {0, 0, 0};
    if(!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    width = image.width;
    height = image.height;
    return true;
}

// Grey level 0..15 of an RGB pixel: its luma, rounded to the nearest of 16
// evenly spaced levels (a grey of 17 x L is level L).
uint8_t gray4_level(const uint8_t* p) {
    // Equal channels pass through unchanged so pure greys do not drift; other pixels get
    // 0.299/0.587/0.114 luma, rounded by the +500. Example: (255,0,0) gives (76245+500)/1000 = 76,
    // then (76×15+127)/255 = 4; grey 34 gives (510+127)/255 = 2.
    unsigned luma = p[0] == p[1] && p[1] == p[2] ? p[0] : (p[0] * 299u + p[1] * 587u + p[2] * 114u + 500u) / 1000u;
    return (uint8_t)((luma * 15u + 127u) / 255u);
}

std::vector<uint8_t> pack(const std::vector<uint8_t>& rgb, bool gray4) {
    std::vector<uint8_t> packed;
    size_t pixels = rgb.size() / 3;
    if(gray4) {
        // Two pixels go into each byte, the first in the high nibble. This relies on the even
        // width that `run` demands, so a 4 × 1 frame packs into 2 bytes.
        packed.resize(pixels / 2);
        for(size_t i = 0; i < packed.size(); i++) {
            // Pixel 2i starts at byte 6i of the RGB data and pixel 2i+1 at byte 6i+3.
            packed[i] = (uint8_t)(gray4_level(&rgb[6 * i]) << 4 | gray4_level(&rgb[6 * i + 3]));
        }
    } else {
        // the graphics library's RGB888 memory order: blue, green, red
        packed.resize(pixels * 3);
        // Red and blue swap places; green stays in the middle.
        for(size_t i = 0; i < pixels; i++) {
            packed[3 * i] = rgb[3 * i + 2];
            packed[3 * i + 1] = rgb[3 * i + 1];
            packed[3 * i + 2] = rgb[3 * i];
        }
    }
    return packed;
}

// Run-length encoding in blocks of `block` bytes: a control byte with bit 7
// clear repeats the one block after it (control & 0x7F) times; with bit 7 set,
// (control & 0x7F) blocks follow as they are.
std::vector<uint8_t> rle_encode(const std::vector<uint8_t>& data, size_t block) {
    std::vector<uint8_t> out;
    const size_t blocks = data.size() / block;
    auto same = [&](size_t a, size_t b) { return memcmp(&data[a * block], &data[b * block], block) == 0; };
    size_t i = 0;
    while(i < blocks) {
        // Counts the equal blocks starting at block i, capped at 127. Example: blocks A A A B give
        // run 3, so the output is 0x03 A; B then becomes the literal group 0x81 B.
        size_t run = 1;
        while(i + run < blocks && run < kRleCountMax && same(i, i + run)) run++;
        if(run >= 2) {
            out.push_back((uint8_t)run);
            out.insert(out.end(), data.begin() + i * block, data.begin() + (i + 1) * block);
            i += run;
            continue;
        }
        // literals up to the next run of two equal blocks
        size_t end = i + 1;
        while(end < blocks && end - i < kRleCountMax && !(end + 1 < blocks && same(end, end + 1))) end++;
        // Literals stop just before the next pair of equal blocks, so that pair can become a run.
        // Example: A B C C gives 0x82 A B, then 0x02 C.
        out.push_back((uint8_t)(0x80 | (end - i)));
        out.insert(out.end(), data.begin() + i * block, data.begin() + end * block);
        i = end;
    }
    return out;
}

// Accepts only 1..10 decimal digits, so signs, blanks and an empty string are rejected; after the
// digit check it compares the value against `max`.
bool parse_uint(const std::string& text, unsigned long max, unsigned long& value) {
    if(text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) return false;
    value = strtoul(text.c_str(), nullptr, 10);
    return value <= max;
}

// Appends the value's in-memory bytes exactly as they are, struct padding included, so the file
// layout is the one the shared header's structs have in this build.
template <typename T>
void put(std::vector<uint8_t>& out, const T& value) {
    const uint8_t* bytes = (const uint8_t*)&value;
    out.insert(out.end(), bytes, bytes + sizeof(value));
}

// A section record is the fixed struct followed directly by its NUL-terminated name.
void put_section(std::vector<uint8_t>& out, const AnimFileSection& section, const std::string& name) {
    put(out, section);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

} // namespace

CLI::App* add_subcommand(CLI::App& app, Options& o) {
    CLI::App* a = app.add_subcommand("anim", "Make an .anim animation file from PNG frames");
    a->add_option("OUT", o.out, "Animation file to write")->required();
    a->add_option("FRAMES", o.frames, "PNG frames in order, each FILE.png or FILE.png@DURATION (display frames)")
        ->required();
    // The 1..255 ranges let `fps` and `duration` be cast to the 8-bit header and frame fields
    // without loss.
    a->add_option("--fps", o.fps, "Display frames per second")->check(CLI::Range(1, 255))->capture_default_str();
    a->add_option("--duration", o.duration, "Display frames of a frame given without @DURATION")
        ->check(CLI::Range(1, 255))
        ->capture_default_str();
    a->add_option("--format", o.format, "Stored colour format")
        ->check(CLI::IsMember({"rgb888", "gray4"}))
        ->capture_default_str();
    a->add_option("--section", o.sections, "Named range of display frames, NAME=START-END (repeatable)");
    a->add_option("--encoding", o.encoding, "Frame bodies: run-length encoded where smaller, or all raw or all rle")
        ->check(CLI::IsMember({"auto", "raw", "rle"}))
        ->capture_default_str();
    return a;
}

int run(const Options& o) {
    const bool gray4 = o.format == "gray4";
    std::vector<Frame> frames;
    uint32_t width = 0, height = 0;
    for(const std::string& item : o.frames) {
        Frame frame;
        frame.path = item;
        frame.duration = (unsigned)o.duration;
        // An `@` counts as a duration separator only if no `/` follows it. "walk@2/a.png" stays a
        // path, and "a.png@3" becomes path a.png with 3 display frames.
        size_t at = item.rfind('@');
        if(at != std::string::npos && item.find('/', at) == std::string::npos) {
            unsigned long duration;
            // Zero is refused because a frame shown for no display frame would never appear.
            if(!parse_uint(item.substr(at + 1), 255, duration) || duration == 0) {
                return fail(item + ": the duration after @ must be 1..255 display frames");
            }
            frame.path = item.substr(0, at);
            frame.duration = (unsigned)duration;
        }
        uint32_t w, h;
        std::vector<uint8_t> rgb;
        std::string error;
        if(!read_png(frame.path, w, h, rgb, error)) return fail(error);
        // The first frame fixes the size. Header width and height are 8-bit fields, hence 1..255.
        if(frames.empty()) {
            if(w == 0 || h == 0 || w > 255 || h > 255) {
                return fail(frame.path + ": " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels; an animation is 1..255 pixels each way");
            }
            // `pack` puts two gray4 pixels into each byte, so an odd width would drop a pixel at
            // every row's end.
            if(gray4 && w % 2) return fail(frame.path + ": a gray4 animation needs an even width");
            width = w;
            height = h;
        } else if(w != width || h != height) {
            return fail(frame.path + ": " + std::to_string(w) + " x " + std::to_string(h) + " pixels, the first frame has " +
                        std::to_string(width) + " x " + std::to_string(height));
        }
        frame.packed = pack(rgb, gray4);
        frames.push_back(std::move(frame));
    }

    // frame bodies
    uint16_t max_encoded = 0;
    size_t rle_frames = 0;
    // The block size decides the unit that `rle_encode` compares and repeats.
    const size_t block = gray4 ? ANIM_FILE_RLE_BLOCK_GRAY4 : ANIM_FILE_RLE_BLOCK_RGB888;
    for(Frame& frame : frames) {
        std::vector<uint8_t> rle = rle_encode(frame.packed, block);
        // "rle" forces run-length encoding even when it is larger, "auto" uses it only when
        // strictly smaller, and "raw" never uses it.
        bool use_rle = o.encoding == "rle" || (o.encoding == "auto" && rle.size() < frame.packed.size());
        frame.encoding = use_rle ? AnimFileFrameEncodingRle : AnimFileFrameEncodingRaw;
        frame.body = use_rle ? rle : frame.packed;
        // The frame header stores the body length in 16 bits, as the cast when writing shows.
        if(frame.body.size() > 0xFFFF) {
            return fail(frame.path + ": a frame body of " + std::to_string(frame.body.size()) +
                        " bytes does not fit the 16-bit length (make the animation smaller)");
        }
        if(use_rle) {
            // Only run-length bodies count toward the header's `max_encoded_length`; raw frames
            // leave it unchanged.
            max_encoded = std::max(max_encoded, (uint16_t)frame.body.size());
            rle_frames++;
        }
    }

    // display frames: where each stored frame starts
    std::vector<uint32_t> first_display;
    // A running sum of durations. Durations 2, 1, 3 give first_display 0, 2, 3 and 6 display
    // frames. The 64-bit type keeps the sum from wrapping.
    uint64_t display_frames = 0;
    for(const Frame& frame : frames) {
        first_display.push_back((uint32_t)display_frames);
        display_frames += frame.duration;
    }

    // named ranges
    struct Named {
        // A `--section` option after parsing: its name and an inclusive range of display frames.
        std::string name;
        uint32_t start, end;
    };
    std::vector<Named> named;
    for(const std::string& item : o.sections) {
        size_t eq = item.find('=');
        // The dash is searched for from the `=` onward, so a name may hold dashes. "run-left=4-9"
        // splits into run-left, 4 and 9.
        size_t dash = item.find('-', eq == std::string::npos ? 0 : eq);
        unsigned long start, end;
        if(eq == std::string::npos || eq == 0 || dash == std::string::npos ||
           !parse_uint(item.substr(eq + 1, dash - eq - 1), 0xFFFFFFFF, start) ||
           !parse_uint(item.substr(dash + 1), 0xFFFFFFFF, end)) {
            return fail("--section " + item + ": expected NAME=START-END");
        }
        std::string name = item.substr(0, eq);
        // "default" is reserved because `run` always writes it first, covering the whole
        // animation.
        if(name == ANIM_FILE_SECTION_DEFAULT) return fail("--section " + item + ": \"default\" is the whole animation");
        // END must name an existing display frame, and a range is never empty.
        if(start > end || end >= display_frames) {
            return fail("--section " + item + ": display frames 0.." + std::to_string(display_frames - 1) +
                        " exist, START must not pass END");
        }
        named.push_back({name, (uint32_t)start, (uint32_t)end});
    }

    // The sections chunk length is computed before the chunk is built so that the frame offsets
    // stored inside the sections can be known. Each section takes the fixed minimum plus its
    // name's bytes.
    size_t sections_length = ANIM_FILE_SECTION_MIN_LENGTH + strlen(ANIM_FILE_SECTION_DEFAULT);
    for(const Named& n : named) sections_length += ANIM_FILE_SECTION_MIN_LENGTH + n.name.size();
    if(sections_length > kSectionsMax) {
        return fail("the sections take " + std::to_string(sections_length) + " bytes; the device reads at most " +
                    std::to_string(kSectionsMax));
    }
    std::vector<uint32_t> offsets;
    // Frames follow the header and the sections, and `offsets[k]` is the file offset of stored
    // frame k's header.
    uint64_t offset = sizeof(AnimFileHeader) + sections_length;
    uint64_t frames_length = 0;
    for(const Frame& frame : frames) {
        offsets.push_back((uint32_t)offset);
        size_t stored = sizeof(AnimFileFrameHeader) + frame.body.size();
        offset += stored;
        frames_length += stored;
    }
    // Offsets are stored in 32-bit fields, so every offset and the file end must stay below 4 GiB.
    if(offset > 0xFFFFFFFFu) return fail("the animation would be larger than 4 GiB");

    std::vector<uint8_t> sections;
    // The default section spans display frames 0 to the last, starts at the first stored frame and
    // keeps its own duration.
    put_section(sections, {0, (uint32_t)(display_frames - 1), offsets[0], 0}, ANIM_FILE_SECTION_DEFAULT);
    for(const Named& n : named) {
        // the stored frame shown at START, and what is left of it there
        size_t k = std::upper_bound(first_display.begin(), first_display.end(), n.start) - first_display.begin() - 1;
        // `upper_bound` finds the first stored frame starting after START, so k is the one showing
        // START. With starts 0, 2, 3 and durations 2, 1, 3, START 4 gives k = 2 and left = 3+3−4 =
        // 2; START 3 gives k = 2 and an override of 0, meaning the full duration.
        uint32_t left = first_display[k] + frames[k].duration - n.start;
        uint8_t override_duration = n.start == first_display[k] ? 0 : (uint8_t)left;
        put_section(sections, {n.start, n.end, offsets[k], override_duration}, n.name);
    }

    AnimFileHeader header;
    // Zeroing first matters because `put` copies raw bytes, so padding and any field not set below
    // go out as zeros.
    memset(&header, 0, sizeof(header));
    memcpy(header.signature, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH);
    header.width = (uint8_t)width;
    header.height = (uint8_t)height;
    header.color_format = gray4 ? AnimFileColorFormatGray4 : AnimFileColorFormatRgb888;
    header.fps = (uint8_t)o.fps;
    header.max_encoded_length = max_encoded;
    header.sections_chunk_length = (uint32_t)sections.size();
    header.frames_chunk_length = (uint32_t)frames_length;
    // The count includes the default section.
    header.section_count = (uint32_t)(1 + named.size());
    header.file_frame_count = (uint32_t)frames.size();
    header.display_frame_count = (uint32_t)display_frames;

    std::vector<uint8_t> file;
    put(file, header);
    file.insert(file.end(), sections.begin(), sections.end());
    for(const Frame& frame : frames) {
        // Each stored frame is this header (encoding, display duration, body length) followed by
        // its body.
        AnimFileFrameHeader frame_header = {frame.encoding, (uint8_t)frame.duration, (uint16_t)frame.body.size()};
        put(file, frame_header);
        file.insert(file.end(), frame.body.begin(), frame.body.end());
    }

    FILE* out = fopen(o.out.c_str(), "wb");
    if(!out) return fail("cannot write " + o.out);
    // Both the write and the close must succeed, because buffered output may fail only when it is
    // flushed at `fclose`.
    bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
    written = fclose(out) == 0 && written;
    if(!written) return fail("cannot write " + o.out);
    printf("%s: %u x %u %s, %zu stored frames (%zu run-length encoded), %llu display frames at %d fps, %zu bytes\n",
           o.out.c_str(), width, height, o.format.c_str(), frames.size(), rle_frames,
           (unsigned long long)display_frames, o.fps, file.size());
    return 0;
}

} // namespace pkg_anim
