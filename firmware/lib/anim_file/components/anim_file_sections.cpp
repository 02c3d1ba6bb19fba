#include "anim_file_i.h"

#include <string.h>

#include <kivo.h>

typedef bool (*AnimFileSectionVisitor)(const AnimFileSection* record, const char* name, uint32_t index, void* context);

// Walks the records of the chunk in order. The chunk ends with a NUL byte, so
// every name ends inside it. False (logged) when it holds more records than
// the header counts.
static bool anim_file_sections_walk(const AnimFile* anim, AnimFileSectionVisitor visitor, void* context) {
    const uint8_t* chunk = anim->meta.sections;
    const size_t length = anim->meta.header.sections_chunk_length;
    size_t position = 0;
    for(uint32_t index = 0;; index++) {
        // end of the chunk, or too short for another record?
        if(position >= length || length - position < ANIM_FILE_SECTION_MIN_LENGTH) return true;
        if(index >= anim->meta.header.section_count) {
            KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
            return false;
        }
        AnimFileSection record;
        memcpy(&record, chunk + position, sizeof(record));
        const char* name = (const char*)chunk + position + sizeof(record);
        if(!visitor(&record, name, index, context)) return true;
        position += sizeof(record) + strlen(name) + 1;
    }
}

bool anim_file_sections_check(const AnimFile* anim) {
    const AnimFileHeader* header = &anim->meta.header;
    const uint8_t* chunk = anim->meta.sections;
    const size_t length = header->sections_chunk_length;
    if(length < ANIM_FILE_SECTION_MIN_LENGTH || chunk[length - 1] != 0) {
        KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
        return false;
    }
    AnimFileSection first;
    memcpy(&first, chunk, sizeof(first));
    const char* name = (const char*)chunk + sizeof(first);
    if(strcmp(name, ANIM_FILE_SECTION_DEFAULT) != 0 || first.start != 0 ||
       first.end != header->display_frame_count - 1 ||
       first.frame_offs != sizeof(AnimFileHeader) + header->sections_chunk_length) {
        KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
        return false;
    }
    return true;
}

typedef struct {
    const char* name;
    bool found;
    AnimFileSection record;
} AnimFileSectionSearch;

static bool anim_file_sections_match(const AnimFileSection* record, const char* name, uint32_t index, void* context) {
    (void)index;
    AnimFileSectionSearch* search = (AnimFileSectionSearch*)context;
    // the last record of the name wins
    if(strcmp(name, search->name) == 0) {
        search->found = true;
        search->record = *record;
    }
    return true;
}

bool anim_file_sections_find(const AnimFile* anim, const char* name, AnimFileRange* range) {
    AnimFileSectionSearch search = {name, false, {}};
    if(!anim_file_sections_walk(anim, anim_file_sections_match, &search)) return false;
    if(!search.found) return false;

    // a range that ends before it starts, or starts outside the frames chunk?
    const uint64_t frames_start = sizeof(AnimFileHeader) + (uint64_t)anim->meta.header.sections_chunk_length;
    if(search.record.start > search.record.end || search.record.frame_offs < frames_start ||
       search.record.frame_offs >= anim->meta.file_size) {
        KIVO_LOG_E(TAG, ANIM_FILE_LOAD_ERROR);
        return false;
    }
    range->start = search.record.start;
    range->end = search.record.end;
    range->start_offset = search.record.frame_offs;
    range->start_duration_override = search.record.duration_override;
    return true;
}
