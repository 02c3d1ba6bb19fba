/*
 * Parses an update manifest from JSON into an UpdateManifest that owns six strings and four
 * numbers, and hands them out through getters. A manifest comes from updater_manifest_alloc, is
 * filled by init_from_file, which reads the whole open file into a NUL-terminated buffer and
 * passes it to init_from_memory, and may then have its package paths put under a folder by
 * prefix_paths before the getters are used. Keys that are missing or of the wrong type leave zero
 * or empty values instead of failing; only text that cJSON cannot parse makes init return false.
 */
#include "update_manifest.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>

#include <core/check.h>
#include <toolbox/path.h>

// Every string field is allocated in updater_manifest_alloc and freed in updater_manifest_free;
// the five package paths are reached through updater_manifest_path_slot, while update_name is not.
struct UpdateManifest {
    uint32_t version;
    uint32_t updater_stage_crc32;
    KivoString* updater_stage;
    KivoString* updater_resources;
    KivoString* updater_sil_fw;
    KivoString* updater_sil_radio_fw;
    KivoString* updater_dfu;
    KivoString* update_name;
    uint32_t security_flags;
    uint8_t target;
};

// The five package paths, indexed by UpdateManifestPath.
static KivoString** updater_manifest_path_slot(UpdateManifest* manifest, UpdateManifestPath path) {
    // Returns the field's address so callers can both read and replace the string; a value outside
    // the five enum members falls through to NULL, which only updater_manifest_get_path checks.
    switch(path) {
    case UpdateManifestPathStage:
        return &manifest->updater_stage;
    case UpdateManifestPathResources:
        return &manifest->updater_resources;
    case UpdateManifestPath917:
        return &manifest->updater_sil_fw;
    case UpdateManifestPath917Radio:
        return &manifest->updater_sil_radio_fw;
    case UpdateManifestPathDfu:
        return &manifest->updater_dfu;
    }
    return NULL;
}

UpdateManifest* updater_manifest_alloc(void) {
    UpdateManifest* manifest = (UpdateManifest*)malloc(sizeof(UpdateManifest));
    manifest->updater_stage = kivo_string_alloc();
    manifest->updater_resources = kivo_string_alloc();
    manifest->updater_sil_fw = kivo_string_alloc();
    manifest->updater_sil_radio_fw = kivo_string_alloc();
    manifest->updater_dfu = kivo_string_alloc();
    manifest->update_name = kivo_string_alloc();
    return manifest;
}

void updater_manifest_free(UpdateManifest* manifest) {
    if(!manifest) return;
    kivo_string_free(manifest->updater_stage);
    kivo_string_free(manifest->updater_resources);
    kivo_string_free(manifest->updater_sil_fw);
    kivo_string_free(manifest->updater_sil_radio_fw);
    kivo_string_free(manifest->updater_dfu);
    kivo_string_free(manifest->update_name);
    free(manifest);
}

// A number key as an unsigned 32-bit value; 0 when absent or not a number.
static uint32_t updater_manifest_read_u32(const cJSON* root, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    if(!cJSON_IsNumber(item)) return 0;
    double value = item->valuedouble;
    // out-of-range doubles have no defined conversion: clamp them first
    if(!(value >= 0.0)) return 0;
    if(value >= 4294967295.0) return UINT32_MAX;
    return (uint32_t)value;
}

// A string key into `out`; empty when absent or not a string.
static void updater_manifest_read_string(const cJSON* root, const char* key, KivoString* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    if(cJSON_IsString(item) && item->valuestring) {
        kivo_string_set_str(out, item->valuestring);
    } else {
        // Resetting rather than leaving the string means a second init on the same manifest does
        // not keep a path from the earlier manifest.
        kivo_string_reset(out);
    }
}

bool updater_manifest_init_from_memory(UpdateManifest* manifest, const char* json_data, size_t json_size) {
    kivo_check(manifest);
    kivo_check(json_data);
    kivo_check(json_size);

    cJSON* root = cJSON_ParseWithLength(json_data, json_size);
    if(!root) return false;

    manifest->version = updater_manifest_read_u32(root, "version");
    // the integer value's low 8 bits, so 300 becomes 44
    const cJSON* target = cJSON_GetObjectItemCaseSensitive(root, "target");
    manifest->target = cJSON_IsNumber(target) ? (uint8_t)(target->valueint & 0xFF) : 0;
    manifest->updater_stage_crc32 = updater_manifest_read_u32(root, "updater_stage_crc32");
    updater_manifest_read_string(root, "updater_stage", manifest->updater_stage);
    updater_manifest_read_string(root, "updater_resources", manifest->updater_resources);
    updater_manifest_read_string(root, "updater_sil_fw", manifest->updater_sil_fw);
    updater_manifest_read_string(root, "updater_sil_radio_fw", manifest->updater_sil_radio_fw);
    updater_manifest_read_string(root, "updater_dfu", manifest->updater_dfu);
    updater_manifest_read_string(root, "update_name", manifest->update_name);
    manifest->security_flags = updater_manifest_read_u32(root, "security_flags");

    cJSON_Delete(root);
    return true;
}

bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file) {
    kivo_check(manifest);
    kivo_check(file);

    uint64_t size = storage_file_size(file);
    // Rejected before any allocation, so a 10241-byte file or an empty one returns false without
    // reading.
    if(size == 0 || size > UPDATE_MANIFEST_MAX_SIZE) return false;

    // One extra byte holds the terminator; the parser is still given only `size`, so the
    // terminator is a guard, not part of the JSON.
    char* buffer = (char*)malloc((size_t)size + 1);
    size_t read = storage_file_read(file, buffer, (size_t)size);
    bool result = false;
    // A short read returns false without parsing, leaving the manifest's earlier values untouched.
    if(read == size) {
        buffer[size] = '\0';
        result = updater_manifest_init_from_memory(manifest, buffer, (size_t)size);
    }
    free(buffer);
    return result;
}

void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix) {
    kivo_check(manifest);
    kivo_check(prefix);
    // Walks the enum values 0 to 4 in order, so it depends on UpdateManifestPathStage and
    // UpdateManifestPathDfu bounding a contiguous range; calling this twice prefixes the folder
    // twice.
    for(int path = UpdateManifestPathStage; path <= UpdateManifestPathDfu; path++) {
        KivoString* value = *updater_manifest_path_slot(manifest, (UpdateManifestPath)path);
        // Empty paths stay empty so an absent package file does not turn into the bare folder.
        if(kivo_string_empty(value)) continue;
        KivoString* joined = kivo_string_alloc_set_str(prefix);
        path_append(joined, kivo_string_get_cstr(value));
        kivo_string_set(value, joined);
        kivo_string_free(joined);
    }
}

uint32_t updater_manifest_get_version(const UpdateManifest* manifest) {
    kivo_check(manifest);
    return manifest->version;
}

uint8_t updater_manifest_get_target(const UpdateManifest* manifest) {
    kivo_check(manifest);
    return manifest->target;
}

uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* manifest) {
    kivo_check(manifest);
    return manifest->updater_stage_crc32;
}

uint32_t updater_manifest_get_security_flags(const UpdateManifest* manifest) {
    kivo_check(manifest);
    return manifest->security_flags;
}

const KivoString* updater_manifest_get_update_name(const UpdateManifest* manifest) {
    kivo_check(manifest);
    return manifest->update_name;
}

const KivoString* updater_manifest_get_path(const UpdateManifest* manifest, UpdateManifestPath path) {
    kivo_check(manifest);
    // The const is cast away only because the slot helper hands out a writable pointer; nothing is
    // written through it here.
    KivoString** slot = updater_manifest_path_slot((UpdateManifest*)manifest, path);
    return slot ? *slot : NULL;
}
