/*
 * Hands out LVGL fonts by file path and counts who uses each. A path in the baked table returns a
 * font compiled into the firmware and is never counted. Any other path is loaded from storage once
 * and then shared. Each load adds a reference and a new access stamp, and each unload drops one.
 * All state sits in the stb_ds string map loaded_fonts and is guarded by one mutex. Past
 * FONT_REGISTRY_CACHE_SIZE entries, load and unload each free at most one unused font, the one
 * with the oldest stamp.
 */
#include "font_registry_i.h"

#include <string.h>

#include <stb/stb_ds.h>

#define TAG "FontRegistry"

// Paths served from fonts linked into the firmware; the registry never frees them or counts their
// references.
static const FontRegistryBaked font_registry_baked[] = {
    {FONT_REGISTRY_PATH_DOVA_REGULAR_5, &lv_font_dova_regular_5},
    {FONT_REGISTRY_PATH_DOVA_REGULAR_7, &lv_font_dova_regular_7},
    {FONT_REGISTRY_PATH_DOVA_REGULAR_9, &lv_font_dova_regular_9},
};

#define FONT_REGISTRY_BAKED_COUNT (sizeof(font_registry_baked) / sizeof(font_registry_baked[0]))

/*--------------------------------------------------------------------------*/

static void font_registry_lock(FontRegistry* instance) {
    kivo_check(kivo_mutex_acquire(instance->mutex, KivoWaitForever) == KivoStatusOk);
}

static void font_registry_unlock(FontRegistry* instance) {
    kivo_check(kivo_mutex_release(instance->mutex) == KivoStatusOk);
}

static const lv_font_t* font_registry_find_baked_by_path(const char* font_path) {
    for(size_t i = 0; i < FONT_REGISTRY_BAKED_COUNT; i++) {
        if(strcmp(font_registry_baked[i].simulated_path, font_path) == 0) return font_registry_baked[i].font;
    }
    return NULL;
}

// Matched by pointer, so unload can tell a baked font from any font the registry loaded, including
// the default that a failed load returns.
static bool font_registry_is_baked(const lv_font_t* font) {
    for(size_t i = 0; i < FONT_REGISTRY_BAKED_COUNT; i++) {
        if(font_registry_baked[i].font == font) return true;
    }
    return false;
}

// More fonts than the cache keeps? Drop the least recently acquired one
// nobody uses (at most one a call). Under the mutex.
static void font_registry_evict(FontRegistry* instance) {
    ptrdiff_t count = shlen(instance->loaded_fonts);
    // Only entries beyond the limit are freed, so unused fonts stay cached until the map grows
    // past FONT_REGISTRY_CACHE_SIZE.
    if(count <= FONT_REGISTRY_CACHE_SIZE) return;
    ptrdiff_t oldest = -1;
    for(ptrdiff_t i = 0; i < count; i++) {
        const FontRegistryLoadedFontValue* value = &instance->loaded_fonts[i].value;
        if(value->references != 0) continue;
        // The strict less-than keeps the first of equal stamps; e.g. of unused fonts stamped 7 and
        // 3, the one stamped 3 goes.
        if(oldest < 0 || value->last_access < instance->loaded_fonts[oldest].value.last_access) oldest = i;
    }
    // every cached font in use? then the cache grows
    if(oldest < 0) return;
    FontRegistryLoadedFont* entry = &instance->loaded_fonts[oldest];
    KIVO_LOG_T(TAG, "Font \"%s\": evicting from cache", entry->key);
    lv_binfont_destroy(entry->value.loaded_data);
    kivo_check(shdel(instance->loaded_fonts, entry->key));
}

/*--------------------------------------------------------------------------*/

FontRegistry* font_registry_alloc(void) {
    FontRegistry* instance = (FontRegistry*)malloc(sizeof(FontRegistry));
    instance->storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    instance->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    instance->loaded_fonts = NULL;
    // the map copies its keys
    sh_new_strdup(instance->loaded_fonts);
    instance->access_counter = 0;
    return instance;
}

void font_registry_startup(void) {
    FontRegistry* instance = font_registry_alloc();
    kivo_record_create(RECORD_FONT_REGISTRY, instance);
}

const lv_font_t* font_registry_load_font(FontRegistry* instance, const char* font_path) {
    kivo_check(instance);
    kivo_check(font_path);

    font_registry_lock(instance);

    // baked?
    const lv_font_t* baked = font_registry_find_baked_by_path(font_path);
    if(baked) {
        KIVO_LOG_T(TAG, "Font \"%s\": baked", font_path);
        font_registry_unlock(instance);
        return baked;
    }

    // already loaded?
    ptrdiff_t at = shgeti(instance->loaded_fonts, font_path);
    if(at >= 0) {
        FontRegistryLoadedFontValue* value = &instance->loaded_fonts[at].value;
        value->references++;
        instance->access_counter++;
        value->last_access = instance->access_counter;
        KIVO_LOG_T(TAG, "Font \"%s\": references=%zu (+1)", font_path, value->references);
        lv_font_t* font = value->loaded_data;
        font_registry_unlock(instance);
        return font;
    }

    // The lock stays held across the load, so two callers asking for the same path cannot both
    // create the font.
    lv_font_t* font = lv_binfont_create(font_path);
    if(font == NULL) {
        font_registry_unlock(instance);
        KIVO_LOG_W(TAG, "Font \"%s\" failed to load, using default", font_path);
        // A failed load is not cached, so each later request for that path tries the file again.
        return &lv_font_dova_regular_5;
    }
    instance->access_counter++;
    KIVO_LOG_T(TAG, "Font \"%s\": references=1 (newly loaded)", font_path);
    FontRegistryLoadedFontValue value = {font, 1, instance->access_counter, 0};
    shput(instance->loaded_fonts, font_path, value);
    // The new entry holds one reference, so this eviction can only drop some other, unused font.
    font_registry_evict(instance);
    font_registry_unlock(instance);

    // the file's size, read outside the lock (the storage call blocks)
    FileInfo info;
    uint64_t size = 0;
    if(storage_common_stat(instance->storage, font_path, &info) == FSE_OK) size = info.size;
    // While the lock was free, the entry may have been evicted and reloaded as a different font
    // object; the pointer check keeps a stale size off the newer font. A failed stat leaves the
    // size 0.
    font_registry_lock(instance);
    // changed meanwhile? only the entry still holding this font is written
    at = shgeti(instance->loaded_fonts, font_path);
    if(at >= 0 && instance->loaded_fonts[at].value.loaded_data == font) {
        instance->loaded_fonts[at].value.estimated_memory_size = (size_t)size;
    }
    font_registry_unlock(instance);
    return font;
}

void font_registry_unload_font(FontRegistry* instance, const lv_font_t* font) {
    kivo_check(instance);
    kivo_check(font);
    // baked fonts (and so the default of a failed load) are not counted
    if(font_registry_is_baked(font)) return;

    font_registry_lock(instance);
    // Lookup by font pointer, not path, since callers hand back only the font; this costs a scan
    // over every entry.
    ptrdiff_t count = shlen(instance->loaded_fonts);
    ptrdiff_t at = -1;
    for(ptrdiff_t i = 0; i < count; i++) {
        if(instance->loaded_fonts[i].value.loaded_data == font) {
            at = i;
            break;
        }
    }
    // Unloading a font this registry never loaded, or one already freed, is fatal.
    if(at < 0) kivo_crash("Font provided to `unload` is not loaded in this FontRegistry");
    FontRegistryLoadedFontValue* value = &instance->loaded_fonts[at].value;
    value->references--;
    KIVO_LOG_T(TAG, "Font \"%s\": references=%zu (-1)", instance->loaded_fonts[at].key, value->references);
    // A font whose count reaches 0 stays cached; it is freed only once the map is over its limit.
    font_registry_evict(instance);
    font_registry_unlock(instance);
}

// Counts only fonts loaded from storage, never baked ones; it can exceed the cache size while
// every entry is in use.
size_t font_registry_get_loaded_count(FontRegistry* instance) {
    kivo_check(instance);
    font_registry_lock(instance);
    size_t count = (size_t)shlen(instance->loaded_fonts);
    font_registry_unlock(instance);
    return count;
}

// Returns NULL for a path that is not loaded, which includes every baked path.
const FontRegistryLoadedFontValue* font_registry_peek(FontRegistry* instance, const char* font_path) {
    kivo_check(instance);
    font_registry_lock(instance);
    ptrdiff_t at = shgeti(instance->loaded_fonts, font_path);
    const FontRegistryLoadedFontValue* value = at >= 0 ? &instance->loaded_fonts[at].value : NULL;
    font_registry_unlock(instance);
    return value;
}
