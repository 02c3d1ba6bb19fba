/*
 * Opens an animation file, checks its header and sections chunk against each other and against the
 * file's size, then plays ranges of display frames one call at a time. anim_file_alloc loads the
 * header, copies the sections chunk and selects "default". The caller must hand over an output
 * buffer with anim_file_set_out_buf before calling anim_file_frame. The seq state tracks which
 * stored frame is due, which one is loaded and how long it still shows; the start state holds the
 * active range and at most one pending range.
 */
#include "anim_file.h"

#include "components/anim_file_i.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>

// Load ----------------------------------------------------------------------

static bool anim_file_load_header(AnimFile* anim) {
    AnimFileHeader* header = &anim->meta.header;
    // The header sits at offset 0, so a short read means the file is smaller than 36 bytes.
    if(!storage_file_seek(anim->file, 0, true) ||
       storage_file_read(anim->file, header, sizeof(*header)) != sizeof(*header)) {
        return false;
    }
    if(memcmp(header->signature, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH) != 0) return false;
    // Only Rgb888 (0) and Gray4 (1) are accepted, and no flag bit is defined.
    if(header->color_format > AnimFileColorFormatGray4) return false;
    if(header->flags != 0) return false;
    if(header->section_count == 0 || header->display_frame_count == 0) return false;
    anim->meta.file_size = storage_file_size(anim->file);
    // The file must be exactly the header plus both chunks, for example 36 + 22 + 1000 = 1058
    // bytes; the 64-bit sum keeps huge chunk lengths from wrapping around to a matching size.
    if(anim->meta.file_size !=
       sizeof(*header) + (uint64_t)header->sections_chunk_length + header->frames_chunk_length) {
        return false;
    }
    // room for the first record, and no more than is worth copying?
    if(header->sections_chunk_length < ANIM_FILE_SECTION_MIN_LENGTH ||
       header->sections_chunk_length > ANIM_FILE_SECTIONS_MAX_LENGTH) {
        return false;
    }

    anim->meta.color_format = (AnimFileColorFormat)header->color_format;
    // For 96 x 48 there are 4608 pixels, giving a packed frame of 2304 bytes in Gray4 or 13824 in
    // Rgb888; the output is 13824 bytes either way.
    const size_t pixels = (size_t)header->width * header->height;
    anim->meta.packed_size = anim->meta.color_format == AnimFileColorFormatGray4 ? pixels / 2 : pixels * 3;
    anim->meta.info.width = header->width;
    anim->meta.info.height = header->height;
    anim->meta.info.fps = header->fps;
    anim->meta.info.frames = header->display_frame_count;
    anim->meta.info.out_buffer_size = pixels * 3;
    // a picture without pixels has nothing to decode into
    return anim->meta.packed_size != 0;
}

static bool anim_file_load_sections(AnimFile* anim) {
    // The header load has already bounded this length to between one minimal record and
    // ANIM_FILE_SECTIONS_MAX_LENGTH.
    const uint32_t length = anim->meta.header.sections_chunk_length;
    anim->meta.sections = (uint8_t*)malloc(length);
    if(!storage_file_seek(anim->file, sizeof(AnimFileHeader), true) ||
       storage_file_read(anim->file, anim->meta.sections, length) != length) {
        KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
        return false;
    }
    return anim_file_sections_check(anim);
}

AnimFile* anim_file_alloc(Storage* storage, const char* path) {
    kivo_check(storage);
    kivo_check(path);

    AnimFile* anim = (AnimFile*)malloc(sizeof(AnimFile));
    anim->file = storage_file_alloc(storage);
    anim->seq.loaded_file_frame = ANIM_FILE_NO_FRAME;

    // Open and header failures are logged here.
    bool ok = storage_file_open(anim->file, path, FSAM_READ, FSOM_OPEN_EXISTING) && anim_file_load_header(anim);
    if(!ok) KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
    ok = ok && anim_file_load_sections(anim);
    ok = ok && anim_file_set_section(anim, AnimFilePlayFlagNone, ANIM_FILE_SECTION_DEFAULT);
    if(!ok) {
        anim_file_free(anim);
        return nullptr;
    }
    return anim;
}

void anim_file_free(AnimFile* anim) {
    kivo_check(anim);
    storage_file_free(anim->file);
    free(anim->meta.sections);
    free(anim->img.encoded_buffer);
    free(anim->img.packed_buffer);
    free(anim);
}

AnimFileInfo anim_file_info(const AnimFile* anim) {
    kivo_check(anim);
    return anim->meta.info;
}

void anim_file_set_out_buf(AnimFile* anim, void* buffer) {
    kivo_check(anim);
    kivo_check(buffer);
    kivo_check(!anim->img.color_buffer, "output buffer already set");
    anim->img.color_buffer = (uint8_t*)buffer;
    // No encoded buffer is made when the file holds no RLE body (maximum 0). Rgb888 frames decode
    // straight into the caller's buffer, so only Gray4 needs a packed buffer.
    if(anim->meta.header.max_encoded_length) {
        anim->img.encoded_buffer = (uint8_t*)malloc(anim->meta.header.max_encoded_length);
    }
    if(anim->meta.color_format == AnimFileColorFormatGray4) {
        anim->img.packed_buffer = (uint8_t*)malloc(anim->meta.packed_size);
    }
}

// Sequencing ----------------------------------------------------------------

// Makes `range` the one playing from its first display frame. Its first
// stored frame is read again even when it is the one loaded, so that it
// shows for its full duration (or the range's override).
static void anim_file_range_activate(AnimFile* anim, const AnimFileRange* range, uint32_t flag) {
    anim->seq.disp_frame_idx = range->start;
    anim->seq.last_disp_frame = range->end;
    anim->seq.requested_file_frame = range->start_offset;
    // Resetting loaded_file_frame makes anim_file_frame read the start frame; a zero override lets
    // anim_file_frames_load use the stored frame's own duration.
    anim->seq.loaded_file_frame = ANIM_FILE_NO_FRAME;
    anim->seq.remaining_duration = range->start_duration_override;
    anim->seq.flags |= flag;
}

// The active range has reached its last display frame: switch to the pending
// one, restart a looping one, or end. True when a range goes on.
static bool anim_file_range_end(AnimFile* anim) {
    // A pending switch takes precedence over looping the active range.
    if(anim->start.is_pending) {
        anim->start.active = anim->start.pending;
        anim->start.is_pending = false;
        anim_file_range_activate(anim, &anim->start.active, AnimFileFrameFlagSwitchToRequested);
        return true;
    }
    if(anim->start.active.flags & AnimFilePlayFlagLoop) {
        anim_file_range_activate(anim, &anim->start.active, AnimFileFrameFlagLooping);
        return true;
    }
    anim->seq.flags |= AnimFileFrameFlagFinished;
    return false;
}

bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name) {
    kivo_check(anim);
    kivo_check(name);
    AnimFileRange range;
    if(!anim_file_sections_find(anim, name, &range)) return false;
    range.flags = flags;

    // let the current section finish first?
    if((flags & AnimFilePlayFlagFinishCurrent) && anim->seq.disp_frame_idx != anim->start.active.end) {
        anim->start.pending = range;
        anim->start.is_pending = true;
        return true;
    }
    anim->start.active = range;
    anim->start.is_pending = false;
    anim_file_range_activate(anim, &anim->start.active, AnimFileFrameFlagSwitchToRequested);
    return true;
}

AnimFileFrameInfo anim_file_frame(AnimFile* anim) {
    kivo_check(anim);
    kivo_check(anim->img.color_buffer, "no output buffer");
    AnimFileFrameInfo info = {AnimFileFrameFlagNone, anim->seq.disp_frame_idx};

    // is the loaded stored frame still the one due?
    if(anim->seq.loaded_file_frame == anim->seq.requested_file_frame) {
        // Zero remaining means the last range has finished; every later call reports NoChange
        // until a section is set.
        if(anim->seq.remaining_duration == 0) {
            info.flags = AnimFileFrameFlagNoChange;
            return info;
        }
        if(anim->seq.disp_frame_idx == anim->seq.last_disp_frame) {
            // When no range follows, Finished is returned once, and remaining_duration is zeroed
            // so the branch above catches every later call.
            if(!anim_file_range_end(anim)) {
                info.flags = anim->seq.flags;
                anim->seq.flags = 0;
                anim->seq.remaining_duration = 0;
                return info;
            }
            // a range starts over: its first stored frame is due now
        } else {
            // With a stored duration of 3, the frame is loaded at index 0 and the calls reaching 1
            // and 2 report NoChange. The call reaching index 3 drops the count to 0 and moves on
            // to the next stored frame.
            anim->seq.disp_frame_idx++;
            anim->seq.remaining_duration--;
            if(anim->seq.remaining_duration != 0) {
                info.flags = AnimFileFrameFlagNoChange;
                return info;
            }
            // the next stored frame; an offset past 32 bits fails to load, never wraps
            const uint64_t next = (uint64_t)anim->seq.requested_file_frame + sizeof(AnimFileFrameHeader) +
                                  anim->seq.frame_hdr.encoded_length;
            anim->seq.requested_file_frame = next > UINT32_MAX ? UINT32_MAX : (uint32_t)next;
        }
    }

    if(!anim_file_frames_load(anim)) {
        info.flags = AnimFileFrameFlagError;
        return info;
    }
    // Ending the range here already activates any pending or looping range, so the next call reads
    // that range's first stored frame. This result carries Last together with the switch, loop or
    // finish flags.
    if(anim->seq.disp_frame_idx == anim->seq.last_disp_frame) {
        anim_file_range_end(anim);
        info.flags = AnimFileFrameFlagLast | anim->seq.flags;
    } else {
        info.flags = anim->seq.flags;
    }
    anim->seq.flags = 0;
    return info;
}
