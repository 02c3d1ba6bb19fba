// Helpers shared by the two themes.
#pragma once

#include <lvgl.h>

#include <font_registry/font_registry.h>

#include <string.h>

// The object's exact class is the library's `cls` (a subclass does not match).
static inline bool lv_theme_class_is(const lv_obj_t* obj, const lv_obj_class_t* cls) {
    return obj->class_p == cls;
}

// The object's exact class is named `name` (the GUI's widget classes).
static inline bool lv_theme_class_named(const lv_obj_t* obj, const char* name) {
    const char* class_name = obj->class_p->name;
    return class_name != nullptr && strcmp(class_name, name) == 0;
}

static inline const lv_font_t* lv_theme_load_font(FontRegistry* registry, const char* path) {
    return font_registry_load_font(registry, path);
}
