#include "manifest.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>
#include <toolbox/hex.h>
#include <toolbox/stream/buffered_file_stream.h>
#include <toolbox/stream/stream.h>
#include <toolbox/strint.h>

#define TAG "ResManifest"

// Blanks trimmed from both ends of every line.
#define RESOURCE_MANIFEST_BLANKS " \n\r\t"
// Hex digits of a file line's hash; the colon after them is at this index.
#define RESOURCE_MANIFEST_HASH_DIGITS (RESOURCE_MANIFEST_HASH_SIZE * 2)
// Bytes read at a time by the backward walk.
#define RESOURCE_MANIFEST_BLOCK_SIZE 1024

struct ResourceManifestReader {
    Storage* storage;
    Stream* stream; // buffered file stream
    KivoString* linebuf;
    ResourceManifestEntry entry;
    // backward walk
    bool back_active; // the walk's place is back_boundary, not the stream position
    size_t back_boundary; // lines ending at or before it are still to be walked
    uint8_t* block; // a block of the file read for the walk
    size_t block_start; // its file offset
    size_t block_size; // bytes valid
};

typedef enum {
    ResourceManifestLineEntry, // the entry record holds the line's entry
    ResourceManifestLineSkipped, // blank, unknown or malformed line
    ResourceManifestLineEnd, // a size that does not parse: the listing ends
} ResourceManifestLine;

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage) {
    kivo_check(storage);
    ResourceManifestReader* reader = (ResourceManifestReader*)malloc(sizeof(ResourceManifestReader));
    reader->storage = storage;
    reader->stream = buffered_file_stream_alloc(storage);
    reader->linebuf = kivo_string_alloc();
    reader->entry.name = kivo_string_alloc();
    reader->block = (uint8_t*)malloc(RESOURCE_MANIFEST_BLOCK_SIZE);
    return reader;
}

void resource_manifest_reader_free(ResourceManifestReader* reader) {
    kivo_check(reader);
    buffered_file_stream_close(reader->stream);
    stream_free(reader->stream);
    kivo_string_free(reader->linebuf);
    kivo_string_free(reader->entry.name);
    free(reader->block);
    free(reader);
}

bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename) {
    kivo_check(reader);
    kivo_check(filename);
    reader->back_active = false;
    return buffered_file_stream_open(reader->stream, filename, FSAM_READ, FSOM_OPEN_EXISTING);
}

// A forward step continues from where a backward walk stands.
static bool resource_manifest_end_backward_walk(ResourceManifestReader* reader) {
    if(!reader->back_active) return true;
    reader->back_active = false;
    return stream_seek(reader->stream, (int32_t)reader->back_boundary, StreamOffsetFromStart);
}

bool resource_manifest_rewind(ResourceManifestReader* reader) {
    kivo_check(reader);
    reader->back_active = false;
    return stream_rewind(reader->stream);
}

static void resource_manifest_entry_clear(ResourceManifestEntry* entry) {
    entry->type = ResourceManifestEntryTypeUnknown;
    kivo_string_reset(entry->name);
    entry->size = 0;
    memset(entry->hash, 0, sizeof(entry->hash));
}

// Parses the line in linebuf into the entry record.
static ResourceManifestLine resource_manifest_parse_line(ResourceManifestReader* reader) {
    ResourceManifestEntry* entry = &reader->entry;
    KivoString* line = reader->linebuf;
    resource_manifest_entry_clear(entry);

    kivo_string_trim(line, RESOURCE_MANIFEST_BLANKS);
    if(kivo_string_empty(line)) return ResourceManifestLineSkipped;

    char type = kivo_string_get_char(line, 0);
    // the type letter and its separator
    kivo_string_right(line, 2);

    switch(type) {
    case 'V':
        entry->type = ResourceManifestEntryTypeVersion;
        break;
    case 'T':
        entry->type = ResourceManifestEntryTypeTimestamp;
        break;
    case 'D':
        entry->type = ResourceManifestEntryTypeDirectory;
        break;
    case 'F': {
        // hash:size:name
        if(kivo_string_search_char(line, ':', 0) != RESOURCE_MANIFEST_HASH_DIGITS) {
            return ResourceManifestLineSkipped;
        }
        char digits[RESOURCE_MANIFEST_HASH_DIGITS + 1];
        memcpy(digits, kivo_string_get_cstr(line), RESOURCE_MANIFEST_HASH_DIGITS);
        digits[RESOURCE_MANIFEST_HASH_DIGITS] = '\0';
        hex_chars_to_uint8(digits, entry->hash);
        kivo_string_right(line, RESOURCE_MANIFEST_HASH_DIGITS + 1);

        char* end = NULL;
        if(strint_to_uint32(kivo_string_get_cstr(line), &end, &entry->size, 10) != StrintParseNoError) {
            return ResourceManifestLineEnd;
        }
        size_t colon = kivo_string_search_char(line, ':', (size_t)(end - kivo_string_get_cstr(line)));
        if(colon == KIVO_STRING_FAILURE) return ResourceManifestLineSkipped;
        kivo_string_right(line, colon + 1);
        entry->type = ResourceManifestEntryTypeFile;
        break;
    }
    default:
        return ResourceManifestLineSkipped;
    }

    kivo_string_set(entry->name, line);
    return ResourceManifestLineEntry;
}

ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader) {
    kivo_check(reader);
    resource_manifest_entry_clear(&reader->entry);
    if(!resource_manifest_end_backward_walk(reader)) return NULL;
    while(stream_read_line(reader->stream, reader->linebuf)) {
        switch(resource_manifest_parse_line(reader)) {
        case ResourceManifestLineEntry:
            return &reader->entry;
        case ResourceManifestLineSkipped:
            continue;
        case ResourceManifestLineEnd:
            resource_manifest_entry_clear(&reader->entry);
            return NULL;
        }
    }
    return NULL;
}

// The backward walk reads the file in blocks of its own, scanning them from
// the end, so that stepping back over a line is not one storage request per
// few bytes. It keeps its place in `back_boundary` until the next forward step.

// Loads the block that ends at `end` (up to RESOURCE_MANIFEST_BLOCK_SIZE bytes).
static bool resource_manifest_load_block(ResourceManifestReader* reader, size_t end) {
    size_t start = end > RESOURCE_MANIFEST_BLOCK_SIZE ? end - RESOURCE_MANIFEST_BLOCK_SIZE : 0;
    reader->block_start = start;
    reader->block_size = 0;
    if(!stream_seek(reader->stream, (int32_t)start, StreamOffsetFromStart)) return false;
    if(stream_read(reader->stream, reader->block, end - start) != end - start) return false;
    reader->block_size = end - start;
    return true;
}

// Start of the line whose last byte is at `boundary - 1`: one past the line
// feed before it, or 0. SIZE_MAX when the file cannot be read.
static size_t resource_manifest_line_start(ResourceManifestReader* reader, size_t boundary) {
    size_t position = boundary - 1; // the line's own last byte (maybe its line feed)
    while(position > 0) {
        if(position <= reader->block_start || position > reader->block_start + reader->block_size) {
            if(!resource_manifest_load_block(reader, position)) return SIZE_MAX;
        }
        // look at the bytes before `position`, inside the block
        while(position > reader->block_start) {
            position--;
            if(reader->block[position - reader->block_start] == '\n') return position + 1;
        }
    }
    return 0;
}

// Puts the bytes [start, end) into linebuf, from the block when it holds them.
static bool resource_manifest_take_line(ResourceManifestReader* reader, size_t start, size_t end) {
    if(start >= reader->block_start && end <= reader->block_start + reader->block_size) {
        kivo_string_reset(reader->linebuf);
        for(size_t i = start; i < end; i++) {
            char c = (char)reader->block[i - reader->block_start];
            if(c != '\r') kivo_string_push_back(reader->linebuf, c);
        }
        return true;
    }
    // a line longer than a block
    if(!stream_seek(reader->stream, (int32_t)start, StreamOffsetFromStart)) return false;
    return stream_read_line(reader->stream, reader->linebuf);
}

ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader) {
    kivo_check(reader);
    if(!reader->back_active) {
        reader->back_boundary = stream_tell(reader->stream);
        reader->back_active = true;
        reader->block_start = 0;
        reader->block_size = 0;
    }

    size_t boundary = reader->back_boundary; // lines ending at or before it are candidates
    while(boundary > 0) {
        size_t line_start = resource_manifest_line_start(reader, boundary);
        bool read = line_start != SIZE_MAX && resource_manifest_take_line(reader, line_start, boundary);
        if(!read) {
            // not the start of the file: the walk cannot go on
            KIVO_LOG_E(TAG, "Cannot read the manifest before byte %zu", boundary);
            break;
        }
        if(resource_manifest_parse_line(reader) == ResourceManifestLineEntry) {
            reader->back_boundary = line_start;
            return &reader->entry;
        }
        boundary = line_start;
    }

    // nothing before: the walk stays where it stood
    resource_manifest_entry_clear(&reader->entry);
    return NULL;
}
