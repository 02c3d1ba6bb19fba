/**
 * @file update_config.h
 * Finding, loading and checking the update manifest: the pointer file, the
 * manifest's version and target, the stage file's CRC-32.
 */
#pragma once

#include <core/string.h>
#include <storage/storage.h>

#include "update_manifest.h"

/** The pointer file: its whole content is the manifest's absolute path. */
#define UPDATE_CONFIG_POINTER_PATH EXT_PATH(".sys_update.txt")
/** At most this many bytes of the pointer file are read. */
#define UPDATE_CONFIG_POINTER_MAX_SIZE 255

typedef enum {
    UpdateConfigValidationOK = 0,
    UpdateConfigValidationManifestPathInvalid = 1,
    UpdateConfigValidationManifestFolderNotFound = 2,
    UpdateConfigValidationManifestInvalid = 3,
    UpdateConfigValidationStageMissing = 4,
    UpdateConfigValidationStageIntegrityError = 5,
    UpdateConfigValidationManifestPointerCreateError = 6,
    UpdateConfigValidationManifestPointerCheckError = 7,
    UpdateConfigValidationTargetMismatch = 8,
    UpdateConfigValidationOutdatedManifestVersion = 9,
    UpdateConfigValidationUnspecifiedError = 10,
} UpdateConfigValidation;

typedef struct UpdateConfig UpdateConfig;

UpdateConfig* update_config_alloc(void);
void update_config_free(UpdateConfig* state);
UpdateManifest* update_config_get_manifest(UpdateConfig* state);

/** Reads the manifest path from the pointer file into `manifest_path_output`. */
bool update_config_read_pointer_file(Storage* storage, KivoString* manifest_path_output);

/** Loads the manifest at that path and checks it against this device. */
UpdateConfigValidation update_config_load(UpdateConfig* state, const char* update_manifest_path);
