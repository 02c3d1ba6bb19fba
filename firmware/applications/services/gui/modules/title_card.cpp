/*
 * Builds a title card: a plain library object, not scrollable, holding an image and then a label,
 * with the row layout left to the theme of its class name. Allocation builds both children under
 * the parent. The icon setter swaps the image source and falls back to a built-in error picture,
 * and the title setter replaces the label's text.
 */
#include "title_card.h"

#include "widget_classes.h"

#include <internal_assets.h>
#include <kivo.h>

struct TitleCard {
    lv_obj_t base; // "title-card-container": a row from its theme
    lv_obj_t* icon_image;
    lv_obj_t* title_label; // "title-card-label"
};

const lv_obj_class_t title_card_label_class = {
    .base_class = &lv_label_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "title-card-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = 0,
};

static void title_card_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    TitleCard* card = (TitleCard*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    card->icon_image = lv_image_create(obj);
    card->title_label = lv_obj_class_create_obj(&title_card_label_class, obj);
    lv_obj_class_init_obj(card->title_label);
    // Starting from an empty text keeps the label from showing the library's default text before a
    // title is set.
    lv_label_set_text(card->title_label, "");
}

const lv_obj_class_t title_card_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = title_card_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "title-card-container",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(TitleCard),
    .theme_inheritable = 0,
};

TitleCard* title_card_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&title_card_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (TitleCard*)obj;
}

void title_card_free(TitleCard* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* title_card_get_base(TitleCard* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

bool title_card_set_icon(TitleCard* instance, const char* file_path) {
    kivo_check(instance);
    kivo_check(file_path);
    // Clearing the source first means a path the image does not accept leaves the source NULL
    // rather than the previous picture, and the check below detects exactly that.
    lv_image_set_src(instance->icon_image, NULL);
    lv_image_set_src(instance->icon_image, file_path);
    if(lv_image_get_src(instance->icon_image) == NULL) {
        // The built-in fallback keeps something on screen, while the false result tells the caller
        // that the requested file did not load.
        lv_image_set_src(instance->icon_image, &I_load_error_9x9);
        return false;
    }
    return true;
}

void title_card_set_title(TitleCard* instance, const char* title) {
    kivo_check(instance);
    kivo_check(title);
    lv_label_set_text(instance->title_label, title);
}
