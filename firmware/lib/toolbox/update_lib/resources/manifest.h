/**
 * @file manifest.h
 * The resource manifest ("/ext/Manifest"): one entry per line, the files and
 * folders the last resource installation created. Read forward, and backward
 * from where a forward pass stopped.
 */
#pragma once

#include <stdint.h>

#include <core/string.h>
#include <storage/storage.h>

typedef enum {
    ResourceManifestEntryTypeUnknown = 0,
    ResourceManifestEntryTypeVersion = 1,
    ResourceManifestEntryTypeTimestamp = 2,
    ResourceManifestEntryTypeDirectory = 3,
    ResourceManifestEntryTypeFile = 4,
} ResourceManifestEntryType;

#define RESOURCE_MANIFEST_HASH_SIZE 16

typedef struct {
    ResourceManifestEntryType type;
    KivoString* name; // path relative to "/ext", or the version or timestamp text
    uint32_t size; // file entries
    uint8_t hash[RESOURCE_MANIFEST_HASH_SIZE]; // file entries
} ResourceManifestEntry;

typedef struct ResourceManifestReader ResourceManifestReader;

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage);
void resource_manifest_reader_free(ResourceManifestReader* reader);

/** Opens an existing manifest for reading. */
bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename);

/** The next entry, or null at the end of the listing. Valid until the next step. */
ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader);

/**
 * The entry before the current position, or null when there is none. After a
 * forward pass, repeated calls give the entries in reverse order.
 */
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader);

/** Back to the start of the file. */
bool resource_manifest_rewind(ResourceManifestReader* reader);
