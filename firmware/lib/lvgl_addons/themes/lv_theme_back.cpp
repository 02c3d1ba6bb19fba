// The back display's theme (160 x 80 grey OLED): grey text in the 9-pixel
// font on black, white labels, inverted focused menu rows, a 20 %-white
// progress track with a white fill.
#include "lv_theme_tarvelo.h"

#include "lv_theme_common.h"

#include <kivo.h>

// The theme record followed by its styles; allocated once, never freed.
typedef struct {
    // theme must stay the first member: lv_theme_back_alloc returns &t->theme, and
    // lv_theme_back_apply casts that pointer back to LvThemeBack.
    lv_theme_t theme;
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t inverted;
    lv_style_t transparent;
    lv_style_t scrollbar;
    lv_style_t menu;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_arrow;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t dialog;
    lv_style_t dialog_text_main;
    lv_style_t dialog_text_sub;
    lv_style_t dialog_option;
    lv_style_t dialog_cursor;
    lv_style_t title_card_label;
    lv_style_t title_card_container;
    lv_style_t qr_code_card;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
} LvThemeBack;

// padding left and right 3, top 2, bottom 1, column gap 3, radius 4
static void lv_theme_back_item_style(lv_style_t* style) {
    // lv_style_init resets the style first, so one helper can build both submenu_item and var_item
    // with identical values.
    lv_style_init(style);
    lv_style_set_pad_left(style, 3);
    lv_style_set_pad_right(style, 3);
    lv_style_set_pad_top(style, 2);
    lv_style_set_pad_bottom(style, 1);
    lv_style_set_pad_column(style, 3);
    lv_style_set_radius(style, 4);
}

// The styles use the theme's font_normal, so the theme fonts must be loaded before this runs.
// font_7 is used only for the two dialog text styles and font_14 only for the title card label.
static void lv_theme_back_styles_init(LvThemeBack* t, const lv_font_t* font_7, const lv_font_t* font_14) {
    const lv_font_t* font_normal = t->theme.font_normal;

    lv_style_init(&t->screen);
    lv_style_set_bg_opa(&t->screen, LV_OPA_COVER);
    lv_style_set_bg_color(&t->screen, lv_color_black());

    lv_style_init(&t->normal);
    lv_style_set_text_opa(&t->normal, LV_OPA_COVER);
    // Text shades run 0xAAAAAA for normal, white for focused and 0x444444 for disabled.
    lv_style_set_text_color(&t->normal, lv_color_hex(0xAAAAAA));
    lv_style_set_text_font(&t->normal, font_normal);

    lv_style_init(&t->focused);
    lv_style_set_text_opa(&t->focused, LV_OPA_COVER);
    lv_style_set_text_color(&t->focused, lv_color_white());

    lv_style_init(&t->disabled);
    lv_style_set_text_opa(&t->disabled, LV_OPA_COVER);
    lv_style_set_text_color(&t->disabled, lv_color_hex(0x444444));

    lv_style_init(&t->inverted);
    lv_style_set_bg_opa(&t->inverted, LV_OPA_COVER);
    lv_style_set_bg_color(&t->inverted, lv_color_white());
    lv_style_set_text_opa(&t->inverted, LV_OPA_COVER);
    lv_style_set_text_color(&t->inverted, lv_color_black());
    // No recolour opacity is set in this style. On a menu icon the menu_icon style supplies full
    // opacity, so a focused icon is recoloured black instead of 0xAAAAAA grey and stands out on
    // the white background.
    lv_style_set_image_recolor(&t->inverted, lv_color_black());

    lv_style_init(&t->transparent);
    lv_style_set_bg_opa(&t->transparent, LV_OPA_TRANSP);
    // Objects given this style show no background and no text until they are focused, because
    // inverted then sets both opacities back to cover.
    lv_style_set_text_opa(&t->transparent, LV_OPA_TRANSP);

    lv_style_init(&t->scrollbar);
    lv_style_set_bg_opa(&t->scrollbar, LV_OPA_COVER);
    lv_style_set_bg_color(&t->scrollbar, lv_color_white());
    // Every object with a scrollbar part gets a solid white bar 3 pixels wide.
    lv_style_set_width(&t->scrollbar, 3);

    lv_style_init(&t->menu);
    lv_style_set_pad_left(&t->menu, 2);
    lv_style_set_pad_top(&t->menu, 2);
    lv_style_set_pad_right(&t->menu, 8);
    lv_style_set_pad_row(&t->menu, 2);

    lv_style_init(&t->menu_item);
    lv_style_set_pad_left(&t->menu_item, 3);
    lv_style_set_pad_right(&t->menu_item, 3);
    lv_style_set_pad_top(&t->menu_item, 2);
    lv_style_set_pad_bottom(&t->menu_item, 1);
    lv_style_set_radius(&t->menu_item, 4);
    // This style has the same padding and radius as the shared item style but no column gap, and
    // it centres children on the cross axis.
    lv_style_set_flex_cross_place(&t->menu_item, LV_FLEX_ALIGN_CENTER);

    lv_style_init(&t->menu_icon);
    lv_style_set_margin_right(&t->menu_icon, 6);
    lv_style_set_image_recolor(&t->menu_icon, lv_color_hex(0xAAAAAA));
    lv_style_set_image_recolor_opa(&t->menu_icon, LV_OPA_COVER);

    lv_style_init(&t->menu_arrow);
    lv_style_set_pad_left(&t->menu_arrow, 1);
    lv_style_set_text_font(&t->menu_arrow, font_normal);

    lv_theme_back_item_style(&t->submenu_item);
    lv_theme_back_item_style(&t->var_item);

    lv_style_init(&t->submenu_cursor);
    // With zero width, a -3 right margin and the item's column gap of 3, the next child starts at
    // the cursor's own x (0 - 3 + 3), so an unfocused cursor takes no room.
    lv_style_set_width(&t->submenu_cursor, 0);
    lv_style_set_margin_right(&t->submenu_cursor, -3);

    lv_style_init(&t->var_item_editor);
    lv_style_set_pad_column(&t->var_item_editor, 4);
    // These margins are the opposite of the item padding (3, 3, 2, 1), which the editor also
    // carries, so it reaches out over a parent with that padding.
    lv_style_set_margin_left(&t->var_item_editor, -3);
    lv_style_set_margin_right(&t->var_item_editor, -3);
    lv_style_set_margin_top(&t->var_item_editor, -2);
    lv_style_set_margin_bottom(&t->var_item_editor, -1);

    lv_style_init(&t->dialog);
    lv_style_set_layout(&t->dialog, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&t->dialog, LV_FLEX_FLOW_COLUMN);
    lv_style_set_flex_main_place(&t->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_cross_place(&t->dialog, LV_FLEX_ALIGN_START);
    // Dialog children stack in a column, packed to the top and to the left.
    lv_style_set_flex_track_place(&t->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_pad_left(&t->dialog, 2);
    lv_style_set_pad_top(&t->dialog, 2);
    lv_style_set_pad_right(&t->dialog, 2);
    lv_style_set_pad_row(&t->dialog, 2);

    lv_style_init(&t->dialog_text_main);
    // The main text takes any height left over in the column, and the sub text keeps its own
    // height.
    lv_style_set_flex_grow(&t->dialog_text_main, 1);
    lv_style_set_text_font(&t->dialog_text_main, font_7);
    lv_style_set_margin_bottom(&t->dialog_text_main, 2);

    lv_style_init(&t->dialog_text_sub);
    lv_style_set_flex_grow(&t->dialog_text_sub, 0);
    // Sub text wraps at 60 % of the parent's width.
    lv_style_set_max_width(&t->dialog_text_sub, lv_pct(60));
    lv_style_set_text_font(&t->dialog_text_sub, font_7);

    lv_style_init(&t->dialog_option);
    // Each option spans the full width, so its inverted background covers the whole row when
    // focused.
    lv_style_set_width(&t->dialog_option, lv_pct(100));

    lv_style_init(&t->dialog_cursor);
    lv_style_set_width(&t->dialog_cursor, LV_SIZE_CONTENT);
    // On a focused dialog cursor this overrides submenu_cursor's zero width and -3 margin, making
    // the cursor visible with 3 pixels of left padding.
    lv_style_set_margin_right(&t->dialog_cursor, 0);
    lv_style_set_pad_left(&t->dialog_cursor, 3);

    lv_style_init(&t->title_card_label);
    lv_style_set_text_color(&t->title_card_label, lv_color_white());
    lv_style_set_text_font(&t->title_card_label, font_14);

    lv_style_init(&t->title_card_container);
    lv_style_set_layout(&t->title_card_container, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&t->title_card_container, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_cross_place(&t->title_card_container, LV_FLEX_ALIGN_CENTER);
    lv_style_set_pad_column(&t->title_card_container, 6);

    lv_style_init(&t->qr_code_card);
    lv_style_set_radius(&t->qr_code_card, 4);
    lv_style_set_pad_all(&t->qr_code_card, 4);
    lv_style_set_bg_opa(&t->qr_code_card, LV_OPA_COVER);
    lv_style_set_bg_color(&t->qr_code_card, lv_color_white());

    // the library's default background colour is white: a 20 % white track
    lv_style_init(&t->progress_bar);
    // 51 out of 255 is 20 % opacity.
    lv_style_set_bg_opa(&t->progress_bar, 51);
    lv_style_set_radius(&t->progress_bar, 3);

    lv_style_init(&t->progress_bar_fill);
    lv_style_set_bg_opa(&t->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_bg_color(&t->progress_bar_fill, lv_color_white());
    lv_style_set_radius(&t->progress_bar_fill, 3);
}

static void lv_theme_back_apply(lv_theme_t* theme, lv_obj_t* obj) {
    LvThemeBack* t = (LvThemeBack*)theme;

    // The first matching branch wins, and an object that matches none gets no style from this
    // theme. Objects with no parent are screens.
    if(lv_obj_get_parent(obj) == nullptr) {
        lv_obj_add_style(obj, &t->screen, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(lv_theme_class_is(obj, &lv_obj_class) || lv_theme_class_named(obj, "widget")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(lv_theme_class_is(obj, &lv_bar_class)) {
        lv_obj_add_style(obj, &t->normal, 0);
        // The bar's indicator part gets the focused style, which sets white text at full opacity.
        lv_obj_add_style(obj, &t->focused, LV_PART_INDICATOR);
    } else if(lv_theme_class_named(obj, "widget-label")) {
        lv_obj_add_style(obj, &t->focused, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(
        lv_theme_class_named(obj, "widget-menu") || lv_theme_class_named(obj, "widget-submenu") ||
        lv_theme_class_named(obj, "widget-var-item-list")) {
        lv_obj_add_style(obj, &t->menu, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(lv_theme_class_named(obj, "menu-item")) {
        lv_obj_add_style(obj, &t->normal, 0);
        // A focused row turns white with black text.
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
        lv_obj_add_style(obj, &t->menu_item, 0);
    } else if(lv_theme_class_named(obj, "menu-icon")) {
        lv_obj_add_style(obj, &t->menu_icon, 0);
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "menu-sublabel")) {
        lv_obj_add_style(obj, &t->transparent, 0);
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "menu-arrow")) {
        lv_obj_add_style(obj, &t->menu_arrow, 0);
        lv_obj_add_style(obj, &t->transparent, 0);
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "submenu-item")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
        lv_obj_add_style(obj, &t->submenu_item, 0);
    } else if(
        lv_theme_class_named(obj, "submenu-cursor") || lv_theme_class_named(obj, "var-item-cursor")) {
        lv_obj_add_style(obj, &t->submenu_cursor, 0);
    } else if(lv_theme_class_named(obj, "var-item")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
        lv_obj_add_style(obj, &t->var_item, 0);
    } else if(lv_theme_class_named(obj, "var-item-editor")) {
        lv_obj_add_style(obj, &t->var_item, 0);
        lv_obj_add_style(obj, &t->var_item_editor, 0);
        // The editor inverts when it is being edited rather than when it is focused.
        lv_obj_add_style(obj, &t->inverted, LV_STATE_EDITED);
    } else if(lv_theme_class_named(obj, "var-item-arrow")) {
        // In the disabled state the arrow's text falls to 0xAAAAAA grey. menu_arrow is also added
        // for that state, so its left padding and font still apply there.
        lv_obj_add_style(obj, &t->normal, LV_STATE_DISABLED);
        lv_obj_add_style(obj, &t->menu_arrow, 0);
        lv_obj_add_style(obj, &t->menu_arrow, LV_STATE_DISABLED);
    } else if(lv_theme_class_named(obj, "widget-dialog")) {
        lv_obj_add_style(obj, &t->dialog, 0);
    } else if(lv_theme_class_named(obj, "dialog-text")) {
        lv_obj_add_style(obj, &t->normal, 0);
        // focused is added after normal, so its white text colour wins over normal's grey.
        lv_obj_add_style(obj, &t->focused, 0);
        lv_obj_add_style(obj, &t->dialog_text_main, 0);
    } else if(lv_theme_class_named(obj, "dialog-text-sub")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->dialog_text_sub, 0);
    } else if(lv_theme_class_named(obj, "dialog-option")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
        // Options reuse the submenu item padding and radius, then add full width.
        lv_obj_add_style(obj, &t->submenu_item, 0);
        lv_obj_add_style(obj, &t->dialog_option, 0);
    } else if(lv_theme_class_named(obj, "dialog-cursor")) {
        lv_obj_add_style(obj, &t->submenu_cursor, 0);
        lv_obj_add_style(obj, &t->inverted, LV_STATE_FOCUSED);
        // Unfocused, the cursor keeps submenu_cursor's zero width; focused, it is inverted and
        // sized to its content.
        lv_obj_add_style(obj, &t->dialog_cursor, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "widget-progress-bar")) {
        lv_obj_add_style(obj, &t->progress_bar, 0);
    } else if(lv_theme_class_named(obj, "widget-progress-bar-fill")) {
        lv_obj_add_style(obj, &t->progress_bar_fill, 0);
    } else if(lv_theme_class_named(obj, "title-card-label")) {
        lv_obj_add_style(obj, &t->title_card_label, 0);
    } else if(lv_theme_class_named(obj, "title-card-container")) {
        lv_obj_add_style(obj, &t->title_card_container, 0);
    } else if(lv_theme_class_named(obj, "widget-qr_code")) {
        lv_obj_add_style(obj, &t->qr_code_card, 0);
    }
}

lv_theme_t* lv_theme_back_alloc(lv_display_t* display) {
    kivo_check(display);
    // The theme is allocated once and never freed here.
    LvThemeBack* t = (LvThemeBack*)malloc(sizeof(LvThemeBack));
    // The font registry record is opened here and not closed.
    FontRegistry* registry = (FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY);

    t->theme.disp = display;
    // The library's small, normal and large fonts are regular 5, regular 9 and bold 10.
    t->theme.font_small = lv_theme_load_font(registry, FONT_REGISTRY_PATH_DOVA_REGULAR_5);
    t->theme.font_normal = lv_theme_load_font(registry, FONT_REGISTRY_PATH_DOVA_REGULAR_9);
    t->theme.font_large = lv_theme_load_font(registry, FONT_REGISTRY_PATH_DOVA_BOLD_10);
    const lv_font_t* font_7 = lv_theme_load_font(registry, FONT_REGISTRY_PATH_DOVA_REGULAR_7);
    const lv_font_t* font_14 = lv_theme_load_font(registry, FONT_REGISTRY_PATH_DOVA_REGULAR_14);

    // Styles are built after the fonts because they read font_normal from the theme.
    lv_theme_back_styles_init(t, font_7, font_14);
    // The library calls lv_theme_back_apply for objects created while this theme is in use.
    lv_theme_set_apply_cb(&t->theme, lv_theme_back_apply);
    // This pointer equals t, because theme is the first member.
    return &t->theme;
}
