#pragma once

// JSON settings files over cJSON: open (or create) a file, read and write
// boolean settings, write the file back on free when something changed.
//
// cJSON allocates through hooks that this module points at the runtime heap
// (json_helper_init); any code of the image that calls cJSON itself calls
// json_helper_init first, so the heap figures include cJSON's blocks.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    JsonConfigStatusOk = 0,
    JsonConfigStatusMissing = 1,
    JsonConfigStatusError = 2,
} JsonConfigStatus;

typedef struct JsonConfig JsonConfig;

/** Routes cJSON's allocations to the runtime heap (idempotent). */
void json_helper_init(void);

JsonConfig* json_config_alloc(void);

/** Largest settings file read, in bytes; a larger one counts as unparsable. */
#define JSON_CONFIG_MAX_FILE_SIZE 4096u

/** Opens `file_path` read-write, creating it when missing, and parses it.
 * An empty or unparsable file (or one whose top level is not an object, or
 * one larger than JSON_CONFIG_MAX_FILE_SIZE)
 * gives an empty object to be written back, and Missing; a file that cannot
 * be opened or read whole gives Error. */
JsonConfigStatus json_config_open(JsonConfig* inst, const char* file_path);

/** A boolean item: Ok with its value. Otherwise Missing; with a default,
 * the default is stored (to be written back) and returned in `val`. */
JsonConfigStatus json_config_read_bool(JsonConfig* inst, const char* key, bool* val, const bool* val_default);

/** Sets a boolean item (to be written back). */
JsonConfigStatus json_config_write_bool(JsonConfig* inst, const char* key, bool val);

/** Writes pending changes pretty-printed (create or replace), then releases
 * everything. Error when the write failed. */
JsonConfigStatus json_config_free(JsonConfig* inst);

#ifdef __cplusplus
}
#endif
