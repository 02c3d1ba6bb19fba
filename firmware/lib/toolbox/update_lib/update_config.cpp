/*
 * Loads and vets an update manifest for this device. A pointer file names the manifest path;
 * update_config_load opens the manifest, parses it into the owned manifest object, and prefixes
 * its paths with the manifest's folder. It then checks the format version, the hardware target,
 * the stage path and the stage file's CRC32 in that order, returning the first failure. One File
 * handle is reused for the manifest and the stage file and is closed after each use.
 */
#include "update_config.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>
#include <core/record.h>
#include <toolbox/crc32_calc.h>
#include <kivo_hal_version.h>
#include <toolbox/path.h>

#define TAG "Updater"

// The manifest format this image reads.
#define UPDATE_CONFIG_MANIFEST_VERSION 1

struct UpdateConfig {
    Storage* storage; // record "storage", held open
    File* file; // reused for the manifest and the stage file
    UpdateManifest* config; // owned
};

// The storage record stays open for the object's lifetime and is closed only in
// update_config_free.
UpdateConfig* update_config_alloc(void) {
    UpdateConfig* state = (UpdateConfig*)malloc(sizeof(UpdateConfig));
    state->storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    state->file = storage_file_alloc(state->storage);
    state->config = updater_manifest_alloc();
    return state;
}

// The manifest and the file handle are released before the storage record they came from is
// closed.
void update_config_free(UpdateConfig* state) {
    kivo_check(state);
    updater_manifest_free(state->config);
    storage_file_free(state->file);
    kivo_record_close(RECORD_STORAGE);
    free(state);
}

UpdateManifest* update_config_get_manifest(UpdateConfig* state) {
    kivo_check(state);
    return state->config;
}

bool update_config_read_pointer_file(Storage* storage, KivoString* manifest_path_output) {
    kivo_check(storage);
    kivo_check(manifest_path_output);

    kivo_string_reset(manifest_path_output);
    KIVO_LOG_D(TAG, "Reading ptr: %s", UPDATE_CONFIG_POINTER_PATH);

    File* file = storage_file_alloc(storage);
    bool result = false;
    do {
        if(!storage_file_open(file, UPDATE_CONFIG_POINTER_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
            KIVO_LOG_E(
                TAG,
                "Ptr open failed: %s, Err: %s",
                UPDATE_CONFIG_POINTER_PATH,
                storage_file_get_error_desc(file));
            break;
        }
        // One byte over the read limit leaves room for the terminator; a longer pointer file is
        // cut at UPDATE_CONFIG_POINTER_MAX_SIZE bytes.
        char buffer[UPDATE_CONFIG_POINTER_MAX_SIZE + 1];
        size_t read = storage_file_read(file, buffer, UPDATE_CONFIG_POINTER_MAX_SIZE);
        // An empty pointer file counts as a failure, as does a read error.
        if(storage_file_get_error(file) != FSE_OK || read == 0) {
            KIVO_LOG_E(TAG, "Ptr read failed: %s, Bytes: %d", storage_file_get_error_desc(file), (int)read);
            break;
        }
        // taken as it stands: a line end would be part of the path
        buffer[read] = '\0';
        kivo_string_set_str(manifest_path_output, buffer);
        KIVO_LOG_D(TAG, "Update path read: '%s'", buffer);
        result = true;
    } while(false);

    // Reached on every path, including a failed open, so the handle is closed and freed each time.
    storage_file_close(file);
    storage_file_free(file);
    return result;
}

UpdateConfigValidation update_config_load(UpdateConfig* state, const char* update_manifest_path) {
    kivo_check(state);
    kivo_check(update_manifest_path);

    KivoString* folder = kivo_string_alloc();
    // The manifest's folder is taken first; the manifest's paths are later prefixed with it.
    path_extract_dirname(update_manifest_path, folder);
    UpdateConfigValidation result = UpdateConfigValidationOK;

    do {
        if(!storage_file_open(state->file, update_manifest_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
            KIVO_LOG_E(TAG, "Failed to open manifest '%s'", update_manifest_path);
            // The shared handle is closed on each exit path after an open attempt, failed or not.
            storage_file_close(state->file);
            result = UpdateConfigValidationManifestPathInvalid;
            break;
        }
        if(!updater_manifest_init_from_file(state->config, state->file)) {
            KIVO_LOG_E(TAG, "Failed to read manifest '%s'", update_manifest_path);
            storage_file_close(state->file);
            result = UpdateConfigValidationManifestInvalid;
            break;
        }
        storage_file_close(state->file);

        // Prefixing comes before reading the stage path, so the path read next already carries the
        // manifest's folder.
        updater_manifest_prefix_paths(state->config, kivo_string_get_cstr(folder));
        const KivoString* stage_path = updater_manifest_get_path(state->config, UpdateManifestPathStage);
        KIVO_LOG_I(TAG, "Updater stage from manifest: %s", kivo_string_get_cstr(stage_path));

        uint32_t version = updater_manifest_get_version(state->config);
        if(version != UPDATE_CONFIG_MANIFEST_VERSION) {
            KIVO_LOG_E(
                TAG,
                "Manifest version mismatch: expected %d, got %lu",
                UPDATE_CONFIG_MANIFEST_VERSION,
                (unsigned long)version);
            result = UpdateConfigValidationOutdatedManifestVersion;
            break;
        }

        uint8_t target = updater_manifest_get_target(state->config);
        // The hardware target is narrowed to 8 bits to match the manifest's field.
        uint8_t device_target = (uint8_t)kivo_hal_version_get_hw_target();
        if(target != device_target) {
            KIVO_LOG_E(
                TAG,
                "Target mismatch: manifest for '%u', device is '%u'",
                (unsigned)target,
                (unsigned)device_target);
            result = UpdateConfigValidationTargetMismatch;
            break;
        }

        // An empty stage path is refused before any open is tried, with the same result as an
        // unopenable stage file.
        if(kivo_string_empty(stage_path)) {
            KIVO_LOG_E(TAG, "Stage path is empty in manifest");
            result = UpdateConfigValidationStageMissing;
            break;
        }
        if(!storage_file_open(state->file, kivo_string_get_cstr(stage_path), FSAM_READ, FSOM_OPEN_EXISTING)) {
            KIVO_LOG_E(TAG, "Failed to open stage file %s", kivo_string_get_cstr(stage_path));
            storage_file_close(state->file);
            result = UpdateConfigValidationStageMissing;
            break;
        }
        // A plain CRC32 over the whole stage file, compared directly with the value the manifest
        // records.
        uint32_t crc = crc32_calc_file(state->file, NULL, NULL);
        storage_file_close(state->file);
        uint32_t expected = updater_manifest_get_updater_stage_crc32(state->config);
        if(crc != expected) {
            KIVO_LOG_E(
                TAG,
                "Stage %s CRC mismatch: expected %08lX, got %08lX",
                kivo_string_get_cstr(stage_path),
                (unsigned long)expected,
                (unsigned long)crc);
            result = UpdateConfigValidationStageIntegrityError;
            break;
        }
    } while(false);

    // Every break leaves the loop here, so the folder string is freed on each outcome.
    kivo_string_free(folder);
    return result;
}
