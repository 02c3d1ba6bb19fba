/**
 * @file anim_file_i.h
 * The decoder's state, shared by its components.
 */
#pragma once

#include "../anim_file.h"

#define TAG "AnimFile"
#define ANIM_FILE_LOAD_ERROR "Load error"

// loaded_file_frame when no stored frame is loaded: offset 0 holds the header.
#define ANIM_FILE_NO_FRAME 0

// Largest sections chunk the decoder copies to the heap. The format allows
// 4 GiB; a few records of short names are what files carry, and a damaged
// length must not exhaust the heap.
#define ANIM_FILE_SECTIONS_MAX_LENGTH 4096

// A section turned into what the sequencer plays.
typedef struct {
    uint32_t start; // first display frame index
    uint32_t end; // last display frame index, inclusive
    uint32_t start_offset; // file offset of the first stored frame's header
    uint8_t start_duration_override; // 0: the stored frame's own duration
    uint32_t flags; // AnimFilePlayFlag
} AnimFileRange;

struct AnimFile {
    File* file; // open for reading while the decoder exists
    struct {
        AnimFileHeader header; // copy of the file's header
        AnimFileInfo info;
        uint8_t* sections; // the sections chunk, header.sections_chunk_length bytes
        AnimFileColorFormat color_format;
        uint64_t file_size; // bytes
        size_t packed_size; // bytes of one packed frame
    } meta;
    struct {
        uint8_t* encoded_buffer; // max_encoded_length bytes, or null when that is 0
        uint8_t* packed_buffer; // one packed Gray4 frame, or null for Rgb888
        uint8_t* color_buffer; // the caller's output, info.out_buffer_size bytes
    } img;
    struct {
        uint32_t requested_file_frame; // frame header offset of the stored frame due
        uint32_t loaded_file_frame; // frame header offset of the stored frame decoded, or ANIM_FILE_NO_FRAME
        AnimFileFrameHeader frame_hdr; // header of the loaded frame
        uint32_t disp_frame_idx; // display frame index now shown
        uint32_t last_disp_frame; // last display frame index of the active range
        uint32_t remaining_duration; // display frames the loaded frame still shows; 0: ended
        uint32_t flags; // AnimFileFrameFlag bits gathered for the next result
    } seq;
    struct {
        AnimFileRange active;
        AnimFileRange pending;
        bool is_pending;
    } start;
};

// Sections ------------------------------------------------------------------

/** Checks the loaded sections chunk and its first record ("default", all
 * display frames, the first stored frame). Logs and returns false when not. */
bool anim_file_sections_check(const AnimFile* anim);

/** Finds the last record called `name` and turns it into a range. False
 * when there is none (not logged) or the chunk is malformed (logged). */
bool anim_file_sections_find(const AnimFile* anim, const char* name, AnimFileRange* range);

// Frames --------------------------------------------------------------------

/** Reads the stored frame at requested_file_frame and decodes it into the
 * output buffer. Logs and returns false on any read or format problem. */
bool anim_file_frames_load(AnimFile* anim);
