/**
 * @file anim_file.h
 * Decoder of ".anim" animation files: opens and validates a file, then
 * produces one display frame per call into the caller's RGB888 buffer,
 * streaming the stored frames from the file. Named sections (ranges of
 * display frames) can be played once or looped, and a switch between them
 * can wait until the current one has shown its last frame.
 *
 * A decoder is used by one thread at a time. Every problem with the file's
 * contents is logged as "Load error" (tag "AnimFile") and reported as a
 * null decoder or AnimFileFrameFlagError, never as a crash.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>

#include "components/anim_file_format.h"

typedef struct AnimFile AnimFile;

typedef enum {
    AnimFilePlayFlagNone = 0,
    AnimFilePlayFlagFinishCurrent = 1, // switch when the current section reaches its last frame
    AnimFilePlayFlagLoop = 2, // restart the section after its last frame
} AnimFilePlayFlag;

typedef enum {
    AnimFileFrameFlagNone = 0,
    AnimFileFrameFlagError = 1, // the file could not be read or decoded
    AnimFileFrameFlagLast = 2, // the frame just produced is the section's last display frame
    AnimFileFrameFlagFinished = 4, // the section ended and nothing follows
    AnimFileFrameFlagLooping = 8, // the section was restarted
    AnimFileFrameFlagSwitchToRequested = 16, // a newly selected section took effect
    AnimFileFrameFlagNoChange = 32, // the output buffer was not changed
} AnimFileFrameFlag;

typedef struct {
    uint8_t width; // pixels
    uint8_t height; // pixels
    uint8_t fps; // display frames per second
    uint32_t frames; // display frames of the whole animation
    size_t out_buffer_size; // width x height x 3 bytes, whatever the stored colour format
} AnimFileInfo;

typedef struct {
    uint32_t flags; // AnimFileFrameFlag bits
    uint32_t index; // display frame index before the call advanced
} AnimFileFrameInfo;

/** Opens and validates `path` and selects the section "default", played
 * once. Null on any failure (logged; nothing is left open). */
AnimFile* anim_file_alloc(Storage* storage, const char* path);

/** Frees the decoder, its buffers and its file (not the output buffer). */
void anim_file_free(AnimFile* anim);

AnimFileInfo anim_file_info(const AnimFile* anim);

/** Hands over the output buffer (out_buffer_size bytes) and allocates the
 * decode buffers. Once per decoder. */
void anim_file_set_out_buf(AnimFile* anim, void* buffer);

/** Requests the section called `name` (the last record of that name).
 * False when there is none or the sections chunk is malformed. */
bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name);

/** Advances by one display frame, decoding a stored frame when one is due. */
AnimFileFrameInfo anim_file_frame(AnimFile* anim);
