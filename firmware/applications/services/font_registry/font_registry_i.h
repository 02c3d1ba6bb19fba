#pragma once

// Inside the font registry (its tests read the cache through this).

#include "font_registry.h"

#include <kivo.h>
#include <storage/storage.h>

// Fonts kept loaded: beyond this many, the least recently acquired unused
// one is evicted (all in use: the cache grows).
#define FONT_REGISTRY_CACHE_SIZE 8

typedef struct {
    lv_font_t* loaded_data; // made by lv_binfont_create
    size_t references; // users holding it; 0: cached only
    size_t last_access; // access_counter when it was last acquired
    size_t estimated_memory_size; // bytes of its file; 0 when unknown (not used by the eviction)
} FontRegistryLoadedFontValue;

// A map entry (stb_ds string hash map; the map owns the key).
typedef struct {
    char* key; // the font's path
    FontRegistryLoadedFontValue value;
} FontRegistryLoadedFont;

typedef struct {
    const char* simulated_path;
    const lv_font_t* font;
} FontRegistryBaked;

struct FontRegistry {
    Storage* storage; // the record "storage"
    KivoMutex* mutex; // normal; guards the map and the counter
    FontRegistryLoadedFont* loaded_fonts; // fonts loaded from files
    size_t access_counter; // counts acquisitions of file fonts
};

// The registry, without publishing it (font_registry_startup publishes it).
FontRegistry* font_registry_alloc(void);

// Number of fonts loaded from files (cached or in use).
size_t font_registry_get_loaded_count(FontRegistry* instance);

// The map entry of `font_path`, or null. The caller holds no lock: for tests.
const FontRegistryLoadedFontValue* font_registry_peek(FontRegistry* instance, const char* font_path);
