/*
 * Builds a full-size card whose flex row centres an icon player and a white title label. A third
 * player, the wave, lies over the row outside the layout and is blended additively. The wave's
 * frame callback ties the parts together: each wave frame sets the vertical offset of the title
 * and icon from a 30-entry table, and the final frame hides and pauses the wave. The wave file is
 * loaded once in the constructor and left paused. run_background_anim shows the wave and plays its
 * default section once, while the icon loops whichever section run_icon_anim names.
 */
#include "anim_title_card.h"

#include "widget_classes.h"

#include <kivo.h>

struct AnimTitleCard {
    lv_obj_t base; // "widget": a centred row
    AnimPlayer* background_anim; // the wave, outside the layout, hidden until run
    AnimPlayer* icon_anim; // first in the row
    lv_obj_t* title_label; // second in the row, white
};

// Vertical offset of the title and icon, by the wave's display frame.
static const int8_t card_offset_animation[30] = {
    0, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};

const lv_obj_class_t anim_title_card_label_class = {
    .base_class = &lv_label_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "anim-title-card-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = 0,
};

void anim_title_card_frame(AnimPlayer* player, const AnimFileFrameInfo* info, void* context) {
    kivo_check(player);
    kivo_check(context);
    AnimTitleCard* card = (AnimTitleCard*)context;
    // An errored frame leaves the offsets and the wave's visibility as they were.
    if(info->flags & AnimFileFrameFlagError) return;
    // Frames past the table get no offset. For example, wave frame 6 moves the title and icon down
    // by 2 pixels, and frame 12 returns them to 0.
    int32_t offset = info->index <= 29 ? card_offset_animation[info->index] : 0;
    lv_obj_set_style_translate_y(card->title_label, offset, LV_PART_MAIN);
    lv_obj_set_style_translate_y((lv_obj_t*)card->icon_anim, offset, LV_PART_MAIN);
    if(info->flags & AnimFileFrameFlagFinished) {
        widget_set_visible(anim_player_get_base(card->background_anim), false);
        anim_player_pause(card->background_anim);
    }
}

static void anim_title_card_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    AnimTitleCard* card = (AnimTitleCard*)obj;
    lv_obj_set_layout(obj, LV_LAYOUT_FLEX);
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);

    // The icon player is created before the label, so it comes first in the row.
    card->icon_anim = anim_player_alloc((Widget*)obj);
    card->title_label = lv_obj_class_create_obj(&anim_title_card_label_class, obj);
    lv_obj_class_init_obj(card->title_label);
    lv_obj_set_style_text_color(card->title_label, lv_color_white(), LV_PART_MAIN);

    // Created after the icon and title so it is drawn over them. Ignoring the layout keeps it from
    // taking a slot in the row.
    card->background_anim = anim_player_alloc((Widget*)obj);
    Widget* wave = anim_player_get_base(card->background_anim);
    widget_set_ignore_layout(wave, true);
    widget_set_visible(wave, false);
    widget_set_blend_mode(wave, WidgetBlendModeAdditive);
    // The card is passed as the context, which is how the callback reaches the title label and
    // icon.
    anim_player_set_frame_callback(card->background_anim, anim_title_card_frame, card);
    // set_source starts a loaded file at once, so the wave is paused straight away and stays still
    // until run_background_anim. If the load fails, the wave stays hidden and later runs return
    // false.
    if(anim_player_set_source(card->background_anim, ANIM_TITLE_CARD_WAVE_PATH))
        anim_player_pause(card->background_anim);
}

// No destructor is needed: the three children are deleted with the card, and each player's own
// destructor frees its file.
const lv_obj_class_t anim_title_card_class = {
    .base_class = &widget_class,
    .constructor_cb = anim_title_card_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-anim-title-card",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(AnimTitleCard),
    .theme_inheritable = 0,
};

AnimTitleCard* anim_title_card_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&anim_title_card_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (AnimTitleCard*)obj;
}

void anim_title_card_free(AnimTitleCard* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* anim_title_card_get_base(AnimTitleCard* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

void anim_title_card_set_title(AnimTitleCard* instance, const char* title) {
    kivo_check(instance);
    kivo_check(title);
    lv_label_set_text(instance->title_label, title);
}

bool anim_title_card_set_icon(AnimTitleCard* instance, const char* icon_path) {
    kivo_check(instance);
    kivo_check(icon_path);
    return anim_player_set_source(instance->icon_anim, icon_path);
}

bool anim_title_card_run_background_anim(AnimTitleCard* instance) {
    kivo_check(instance);
    // AnimFilePlayFlagNone rather than Loop, so the wave plays through once and its final frame
    // reaches anim_title_card_frame, which hides it again.
    if(!anim_player_set_section(instance->background_anim, AnimFilePlayFlagNone, "default")) return false;
    widget_set_visible(anim_player_get_base(instance->background_anim), true);
    return anim_player_start(instance->background_anim);
}

bool anim_title_card_run_icon_anim(AnimTitleCard* instance, const char* name) {
    kivo_check(instance);
    kivo_check(name);
    // With the loop flag, the icon keeps cycling the named section until another one is requested.
    if(!anim_player_set_section(instance->icon_anim, AnimFilePlayFlagLoop, name)) return false;
    return anim_player_start(instance->icon_anim);
}

// The animation's exec callback. It moves the title sideways by value pixels through translate,
// which leaves the row layout untouched.
static void anim_title_card_title_x(void* var, int32_t value) {
    lv_obj_set_style_translate_x((lv_obj_t*)var, value, LV_PART_MAIN);
}

void anim_title_card_run_title_anim(AnimTitleCard* instance, int32_t start, int32_t stop, uint32_t duration) {
    kivo_check(instance);
    // Any slide already running on the same label with the same callback is deleted first, so two
    // animations never write its x offset at once.
    lv_anim_delete(instance->title_label, anim_title_card_title_x);
    lv_anim_t anim;
    lv_anim_init(&anim);
    lv_anim_set_var(&anim, instance->title_label);
    lv_anim_set_exec_cb(&anim, anim_title_card_title_x);
    lv_anim_set_values(&anim, start, stop);
    lv_anim_set_duration(&anim, duration);
    lv_anim_start(&anim);
}
