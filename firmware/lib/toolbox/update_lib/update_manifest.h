/**
 * @file update_manifest.h
 * The parsed update manifest: format version, hardware target, the stage
 * file's CRC-32 and the paths of the package files.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <core/string.h>
#include <storage/storage.h>

typedef enum {
    UpdateManifestPathStage = 0,
    UpdateManifestPathResources = 1,
    UpdateManifestPath917 = 2,
    UpdateManifestPath917Radio = 3,
    UpdateManifestPathDfu = 4,
} UpdateManifestPath;

/** Largest manifest file accepted, in bytes. */
#define UPDATE_MANIFEST_MAX_SIZE 10240

typedef struct UpdateManifest UpdateManifest;

/** A manifest with empty strings and zero numbers. */
UpdateManifest* updater_manifest_alloc(void);
void updater_manifest_free(UpdateManifest* manifest);

/** Parses JSON text; false only when it is not JSON. */
bool updater_manifest_init_from_memory(UpdateManifest* manifest, const char* json_data, size_t json_size);

/** Reads the whole open file (1..10240 bytes) and parses it. */
bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file);

/** Puts the folder in front of every non-empty package path. */
void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix);

uint32_t updater_manifest_get_version(const UpdateManifest* manifest);
uint8_t updater_manifest_get_target(const UpdateManifest* manifest);
uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* manifest);
uint32_t updater_manifest_get_security_flags(const UpdateManifest* manifest);
const KivoString* updater_manifest_get_update_name(const UpdateManifest* manifest);
/** The path of one package file; null for a value outside the set. */
const KivoString* updater_manifest_get_path(const UpdateManifest* manifest, UpdateManifestPath path);
