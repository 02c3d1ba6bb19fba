/*
 * Reads which package parts this updater run installs from a JSON session file, and removes that
 * file. Loading first presets every switch, then reads each one by key through a key-to-field
 * table.
 */
#include "session_config.h"

#include <core/check.h>
#include <core/record.h>
#include <toolbox/json_helper.h>

bool updater_session_config_load(UpdaterSessionConfig* config) {
    kivo_check(config);

    struct {
        const char* key;
        bool* value;
    } const switches[] = {
        {"do_update_u5_firmware", &config->do_update_u5_firmware},
        {"do_update_917_firmware", &config->do_update_917_firmware},
        {"do_update_917_radio_stack", &config->do_update_917_radio_stack},
        {"do_update_resources", &config->do_update_resources},
    };
    // Preset to true so the switches hold a value even when the file cannot be opened.
    for(size_t i = 0; i < KIVO_COUNT_OF(switches); i++) {
        *switches[i].value = true;
    }

    JsonConfig* json = json_config_alloc();
    JsonConfigStatus status = json_config_open(json, UPDATER_SESSION_CONFIG_PATH);
    // Only JsonConfigStatusError counts as a failed open; any other status still reads the keys.
    bool result = status != JsonConfigStatusError;
    if(result) {
        const bool default_value = true;
        for(size_t i = 0; i < KIVO_COUNT_OF(switches); i++) {
            // A missing key takes default_value, so it reads as true.
            json_config_read_bool(json, switches[i].key, switches[i].value, &default_value);
        }
    }
    // writes back what was added; a failed write makes the result false
    if(json_config_free(json) != JsonConfigStatusOk) result = false;
    return result;
}

bool updater_session_config_delete(void) {
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    FS_Error error = storage_common_remove(storage, UPDATER_SESSION_CONFIG_PATH);
    kivo_record_close(RECORD_STORAGE);
    // A file that was already absent counts as removed.
    return error == FSE_OK || error == FSE_NOT_EXIST;
}
