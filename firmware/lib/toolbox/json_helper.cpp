/*
 * Keeps one JSON settings object in memory for a file. json_config_open reads and parses the file
 * into `root`, the read and write calls change items of that object and set `write_pending`, and
 * json_config_free prints the object back to the file when something is pending, then releases it.
 * cJSON's allocations go through hooks installed by json_helper_init, which json_config_alloc
 * calls, so both this module's blocks and cJSON's come from malloc and free. The expected order is
 * alloc, open, reads and writes, then free; the reads and writes check that `root` is set.
 */
#include "json_helper.h"

#include <cjson/cJSON.h>
#include <core/check.h>
#include <core/log.h>
#include <core/record.h>
#include <storage.h>

#define TAG "JsonConfig"

// `write_pending` is set by item changes and also by open when the file gave no usable object, so
// free rewrites a missing, empty or broken file with the current object.
struct JsonConfig {
    char* file_path; // owned copy; null until opened
    cJSON* root; // the parsed object
    bool write_pending; // the object differs from the file
};

// Plain functions around malloc and free, so that cJSON_Hooks holds this module's own function
// addresses.
static void* json_helper_malloc(size_t size) {
    return malloc(size);
}

static void json_helper_free(void* pointer) {
    free(pointer);
}

// Installing the same hooks again changes nothing, so any entry point can call this without
// tracking whether it already ran.
void json_helper_init(void) {
    cJSON_Hooks hooks = {json_helper_malloc, json_helper_free};
    cJSON_InitHooks(&hooks);
}

// Installs the cJSON hooks before any instance can parse, so the object built by json_config_open
// is allocated through them.
JsonConfig* json_config_alloc(void) {
    json_helper_init();
    return (JsonConfig*)malloc(sizeof(JsonConfig));
}

// Reads the whole open file into a zero-terminated buffer; null on a short
// read. A file above JSON_CONFIG_MAX_FILE_SIZE is not read at all (the heap
// could not take it): `too_large` is set and it counts as unparsable.
static char* json_config_read_all(File* file, size_t* size_out, bool* too_large) {
    // The size is compared as uint64_t before it is narrowed to size_t, so a file above the limit
    // is refused before any allocation; at exactly 4096 bytes the buffer is 4097 bytes, which
    // leaves room for the terminator.
    uint64_t size = storage_file_size(file);
    *too_large = size > JSON_CONFIG_MAX_FILE_SIZE;
    if(*too_large) return nullptr;
    char* text = (char*)malloc((size_t)size + 1);
    size_t read = storage_file_read(file, text, (size_t)size);
    // A short read frees the buffer and gives null, which json_config_open reports as Error
    // instead of parsing a truncated text.
    if(read != size) {
        free(text);
        return nullptr;
    }
    // cJSON_Parse takes a zero-terminated string, hence the extra byte.
    text[size] = 0;
    *size_out = (size_t)size;
    return text;
}

JsonConfigStatus json_config_open(JsonConfig* inst, const char* file_path) {
    kivo_check(inst);
    kivo_check(file_path);
    // An instance opens one file only; a second open on the same instance fails this check.
    kivo_check(!inst->file_path);

    inst->file_path = strdup(file_path);
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;

    // FSOM_OPEN_ALWAYS creates a missing file, so a first run reads an empty file (size 0) and
    // ends as Missing rather than Error.
    if(!storage_file_open(file, file_path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
        KIVO_LOG_E(TAG, "Cannot open %s: %s", file_path, storage_file_get_error_desc(file));
    } else {
        size_t size = 0;
        bool too_large = false;
        char* text = json_config_read_all(file, &size, &too_large);
        // A file that is too large is handled like an unparsable one: an empty object takes its
        // place and is marked for writing, so free replaces the large file with the current
        // settings.
        if(too_large) {
            KIVO_LOG_E(TAG, "%s is larger than %u bytes, not read", file_path, (unsigned)JSON_CONFIG_MAX_FILE_SIZE);
            inst->root = nullptr;
            inst->write_pending = true;
            status = JsonConfigStatusMissing;
        } else if(!text) {
            KIVO_LOG_E(TAG, "Cannot read %s", file_path);
        } else {
            // An empty file skips cJSON_Parse. A valid document whose top level is an array or a
            // scalar is deleted, so only an object can become the root.
            inst->root = size ? cJSON_Parse(text) : nullptr;
            if(inst->root && !cJSON_IsObject(inst->root)) {
                cJSON_Delete(inst->root);
                inst->root = nullptr;
            }
            if(inst->root) {
                status = JsonConfigStatusOk;
            } else {
                inst->write_pending = true;
                status = JsonConfigStatusMissing;
            }
            free(text);
        }
    }
    // When no object was parsed, an empty one takes its place, so the read and write calls find a
    // root.
    if(!inst->root) inst->root = cJSON_CreateObject();

    storage_file_free(file);
    kivo_record_close(RECORD_STORAGE);
    return status;
}

// An existing item under the same case-sensitive key is replaced, because cJSON_AddItemToObject
// would add a second item with that name. The object takes ownership of `item`. Every call marks
// the object as pending, even when the value is unchanged.
static void json_config_set_item(JsonConfig* inst, const char* key, cJSON* item) {
    if(cJSON_GetObjectItemCaseSensitive(inst->root, key)) {
        cJSON_ReplaceItemInObjectCaseSensitive(inst->root, key, item);
    } else {
        cJSON_AddItemToObject(inst->root, key, item);
    }
    inst->write_pending = true;
}

JsonConfigStatus json_config_read_bool(JsonConfig* inst, const char* key, bool* val, const bool* val_default) {
    kivo_check(inst);
    kivo_check(inst->root);
    kivo_check(key);
    kivo_check(val);

    // cJSON_IsBool is false for a missing key (null item), so a missing key and a key holding
    // another type, such as a number or a string, both fall through to the default.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(inst->root, key);
    if(cJSON_IsBool(item)) {
        *val = cJSON_IsTrue(item);
        return JsonConfigStatusOk;
    }
    // Without a default, `val` is left untouched and nothing is stored.
    if(val_default) {
        json_config_set_item(inst, key, cJSON_CreateBool(*val_default));
        *val = *val_default;
    }
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_write_bool(JsonConfig* inst, const char* key, bool val) {
    kivo_check(inst);
    kivo_check(inst->root);
    kivo_check(key);
    json_config_set_item(inst, key, cJSON_CreateBool(val));
    return JsonConfigStatusOk;
}

static JsonConfigStatus json_config_write_file(JsonConfig* inst) {
    // cJSON_Print gives indented text, allocated through the hooks and released with cJSON_free at
    // the end.
    char* text = cJSON_Print(inst->root);
    kivo_check(text);
    size_t size = strlen(text);

    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    // FSOM_CREATE_ALWAYS empties the file, so the new text replaces the old contents instead of
    // overwriting only a prefix of them.
    if(!storage_file_open(file, inst->file_path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        KIVO_LOG_E(TAG, "Cannot open %s: %s", inst->file_path, storage_file_get_error_desc(file));
    } else {
        bool written = storage_file_write(file, text, size) == size;
        // Close runs even after a short write, and both results count, so a failed close also
        // gives Error.
        written = storage_file_close(file) && written;
        if(written) {
            status = JsonConfigStatusOk;
        } else {
            KIVO_LOG_E(TAG, "Cannot write %s", inst->file_path);
        }
    }
    storage_file_free(file);
    kivo_record_close(RECORD_STORAGE);
    cJSON_free(text);
    return status;
}

JsonConfigStatus json_config_free(JsonConfig* inst) {
    kivo_check(inst);
    JsonConfigStatus status = JsonConfigStatusOk;
    // Only a pending change on an opened instance is written; its status is returned after
    // everything is released.
    if(inst->write_pending && inst->file_path) {
        status = json_config_write_file(inst);
    }
    cJSON_Delete(inst->root);
    free(inst->file_path);
    free(inst);
    return status;
}
