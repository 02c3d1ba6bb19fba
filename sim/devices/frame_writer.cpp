/*
 * PNG pictures of what the panels show. See frame_writer.h.
 */
#include "frame_writer.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

// Upper bound for the scale test in check; the error text there states the same range as 1..16.
#define FRAME_WRITER_MAX_SCALE 16

// Enlarges by repeating pixels: output column x copies source pixel x / scale, and each source row
// is written scale times. With width 72 and scale 2, output column 5 takes source pixel 2, and
// every source row gives two identical PNG rows. pixels must hold width * height * channels bytes,
// with rows packed one after another. Any channels value other than 1 is written as RGB.
bool sim_png_write(const std::string& path, const uint8_t* pixels, int width, int height, int channels, int scale) {
    FILE* file = fopen(path.c_str(), "wb");
    if(file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if(png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    // One output row of width * scale pixels, channels bytes each, reused for every row written.
    std::vector<uint8_t> row((size_t)width * (size_t)scale * (size_t)channels);
    // libpng reports errors by jumping back here; the struct and the file are then released and
    // false is returned.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)(width * scale), (png_uint_32)(height * scale), 8,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for(int y = 0; y < height; y++) {
        const uint8_t* source = pixels + (size_t)y * (size_t)width * (size_t)channels;
        for(int x = 0; x < width * scale; x++) {
            memcpy(&row[(size_t)x * (size_t)channels], source + (size_t)(x / scale) * (size_t)channels,
                   (size_t)channels);
        }
        for(int i = 0; i < scale; i++) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the PNG bytes still buffered, so its result decides success.
    return fclose(file) == 0;
}

// A failing stat leads to mkdir, and the second stat checks the outcome; it also rejects a path
// that exists but is not a folder. A scale of 0 or 17 fails before the folder is touched.
bool SimFrameWriter::check(const std::string& dir, int scale, std::string& error) {
    if(scale < 1 || scale > FRAME_WRITER_MAX_SCALE) {
        error = "--frames-scale: " + std::to_string(scale) + " is not within 1..16";
        return false;
    }
    struct stat info;
    if(stat(dir.c_str(), &info) != 0 && mkdir(dir.c_str(), 0777) != 0) {
        error = "--frames: cannot make " + dir + ": " + strerror(errno);
        return false;
    }
    if(stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "--frames: " + dir + " is not a folder";
        return false;
    }
    return true;
}

SimFrameWriter::SimFrameWriter(std::string dir, int scale) : dir_(std::move(dir)), scale_(scale) {}

std::string SimFrameWriter::path(const char* panel, SimTime at) const {
    char name[64];
    // at is divided by the cycles in one microsecond, SIM_CPU_HZ / 1000000, to give the 12-digit
    // stamp; the leading slash joins the name to dir_.
    snprintf(name, sizeof name, "/%s-%012llu.png", panel, (unsigned long long)(at / (SIM_CPU_HZ / 1000000ULL)));
    return dir_ + name;
}

std::string SimFrameWriter::last(const std::string& panel) const {
    return panel == "front" ? last_front_ : panel == "back" ? last_back_ : std::string();
}

// written_ and the last-picture names change only on success; of the failures, only the first is
// reported on stderr.
void SimFrameWriter::write(const char* panel, SimTime at, const uint8_t* pixels, int width, int height, int channels) {
    std::string file = path(panel, at);
    if(sim_png_write(file, pixels, width, height, channels, scale_)) {
        written_++;
        if(strcmp(panel, "front") == 0) last_front_ = file;
        if(strcmp(panel, "back") == 0) last_back_ = file;
        return;
    }
    if(!failed_) {
        failed_ = true;
        fprintf(stderr, "sim: cannot write %s\n", file.c_str());
    }
}
