/*
 * Wraps the library's image object in a content-sized widget whose only child is the inner image,
 * and every source setter goes through it. image_set_source clears the old source, sets the new
 * one and falls back to the built-in load-error picture when the library keeps no source.
 * image_set_source_no_cache first drops the library's cached decode and header for a file path,
 * then does the same.
 */
#include "image.h"

#include "widget_classes.h"

#include <internal_assets.h>
#include <kivo.h>

struct Image {
    lv_obj_t base; // "widget"
    lv_obj_t* image; // the library image, the only child
};

static void image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    ((Image*)obj)->image = lv_image_create(obj);
}

const lv_obj_class_t image_class = {
    .base_class = &widget_class,
    .constructor_cb = image_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(Image),
    .theme_inheritable = 0,
};

Image* image_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&image_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (Image*)obj;
}

void image_free(Image* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* image_get_base(Image* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

bool image_set_source(Image* instance, const char* file_path) {
    kivo_check(instance);
    kivo_check(file_path);
    // The source is cleared first, so a path the library rejects leaves the source NULL rather
    // than the previous picture, which the check below relies on.
    lv_image_set_src(instance->image, NULL);
    lv_image_set_src(instance->image, file_path);
    // no source: the library could not read the picture's header
    if(lv_image_get_src(instance->image) == NULL) {
        lv_image_set_src(instance->image, &I_load_error_9x9);
        return false;
    }
    return true;
}

bool image_set_source_no_cache(Image* instance, const char* file_path) {
    kivo_check(instance);
    kivo_check(file_path);
    // Only file sources have cache entries keyed by path to drop; a built-in descriptor goes
    // straight to image_set_source.
    if(lv_image_src_get_type(file_path) == LV_IMAGE_SRC_FILE) {
        lv_image_cache_drop(file_path);
        lv_image_header_cache_drop(file_path);
    }
    return image_set_source(instance, file_path);
}
