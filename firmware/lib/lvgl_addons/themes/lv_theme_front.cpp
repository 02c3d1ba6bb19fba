// The front display's theme (72 x 16 LED matrix): 666666 text in the 5-pixel
// font on black, white labels and focused items, menu icons, sublabels and
// arrows invisible unless their item is focused, a dark-grey progress track
// with a green gradient fill.
#include "lv_theme_tarvelo.h"

#include "lv_theme_common.h"

#include <kivo.h>

// The theme record followed by its styles; allocated once, never freed.
typedef struct {
    // Must stay the first member: lv_theme_front_apply casts the lv_theme_t pointer it receives
    // back to LvThemeFront, and lv_theme_front_alloc returns &t->theme.
    lv_theme_t theme;
    // Styles are attached to objects by address, so this storage has to outlive every object the
    // theme styled.
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t transparent;
    lv_style_t transparent_all;
    lv_style_t scrollbar;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_icon_animated;
    lv_style_t menu_sublabel;
    lv_style_t menu_arrow;
    lv_style_t submenu;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t dialog;
    lv_style_t dialog_text;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t margin_right;
    lv_style_t title_card;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
} LvThemeFront;

// Reads the fonts from t->theme, so lv_theme_front_alloc has to fill the font fields before it
// calls this.
static void lv_theme_front_styles_init(LvThemeFront* t) {
    const lv_font_t* font_normal = t->theme.font_normal;

    lv_style_init(&t->screen);
    lv_style_set_bg_opa(&t->screen, LV_OPA_COVER);
    lv_style_set_bg_color(&t->screen, lv_color_black());

    lv_style_init(&t->normal);
    lv_style_set_text_opa(&t->normal, LV_OPA_COVER);
    lv_style_set_text_color(&t->normal, lv_color_hex(0x666666));
    lv_style_set_text_font(&t->normal, font_normal);

    // Sets only colour and opacity, so a focused object keeps the font it already has.
    lv_style_init(&t->focused);
    lv_style_set_text_opa(&t->focused, LV_OPA_COVER);
    lv_style_set_text_color(&t->focused, lv_color_white());

    lv_style_init(&t->disabled);
    lv_style_set_text_opa(&t->disabled, 127);
    lv_style_set_image_opa(&t->disabled, 127);

    // Hides only the object's own background, text and image.
    lv_style_init(&t->transparent);
    lv_style_set_bg_opa(&t->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&t->transparent, LV_OPA_TRANSP);
    lv_style_set_image_opa(&t->transparent, LV_OPA_TRANSP);

    // Whole-object opacity, which also fades everything the object's children draw.
    lv_style_init(&t->transparent_all);
    lv_style_set_opa(&t->transparent_all, LV_OPA_TRANSP);

    lv_style_init(&t->scrollbar);
    lv_style_set_bg_opa(&t->scrollbar, LV_OPA_COVER);
    lv_style_set_bg_color(&t->scrollbar, lv_color_white());
    // A zero width leaves the scrollbar part no area, so scrolled containers show no bar.
    lv_style_set_width(&t->scrollbar, 0);

    lv_style_init(&t->menu_item);
    // A negative margin pulls each menu item up one row onto the previous one, saving rows on the
    // 16-pixel-high matrix.
    lv_style_set_margin_top(&t->menu_item, -1);

    lv_style_init(&t->menu_icon);
    // Used only in the focused state, where it brings back the image that the transparent style
    // hides.
    lv_style_set_image_opa(&t->menu_icon, LV_OPA_COVER);

    lv_style_init(&t->menu_icon_animated);
    // The same reveal for animated icons, at whole-object opacity to undo transparent_all.
    lv_style_set_opa(&t->menu_icon_animated, LV_OPA_COVER);

    lv_style_init(&t->menu_sublabel);
    // Caps a sublabel at 26 of the 72 columns.
    lv_style_set_max_width(&t->menu_sublabel, 26);

    lv_style_init(&t->menu_arrow);
    lv_style_set_pad_left(&t->menu_arrow, 1);
    lv_style_set_text_font(&t->menu_arrow, font_normal);

    lv_style_init(&t->submenu);
    // One pixel between submenu rows.
    lv_style_set_pad_row(&t->submenu, 1);

    lv_style_init(&t->submenu_item);
    // Overlaps each submenu item two rows into the one above it.
    lv_style_set_margin_top(&t->submenu_item, -2);

    lv_style_init(&t->submenu_cursor);
    lv_style_set_pad_left(&t->submenu_cursor, 1);
    lv_style_set_pad_right(&t->submenu_cursor, 1);
    lv_style_set_text_font(&t->submenu_cursor, font_normal);

    lv_style_init(&t->dialog);
    // Lays the dialog's children in one row, spread to both ends and centred vertically.
    lv_style_set_layout(&t->dialog, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&t->dialog, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_main_place(&t->dialog, LV_FLEX_ALIGN_SPACE_BETWEEN);
    lv_style_set_flex_cross_place(&t->dialog, LV_FLEX_ALIGN_CENTER);
    lv_style_set_flex_track_place(&t->dialog, LV_FLEX_ALIGN_CENTER);

    lv_style_init(&t->dialog_text);
    lv_style_set_pad_top(&t->dialog_text, 0);
    lv_style_set_pad_bottom(&t->dialog_text, 0);
    // 60 percent of the dialog's content width, for example 43 pixels of a 72-pixel-wide dialog.
    lv_style_set_width(&t->dialog_text, lv_pct(60));
    // Negative line spacing pulls wrapped lines two rows closer.
    lv_style_set_text_line_space(&t->dialog_text, -2);

    lv_style_init(&t->var_item);
    lv_style_set_margin_top(&t->var_item, -2);
    lv_style_set_text_line_space(&t->var_item, -2);

    lv_style_init(&t->var_item_editor);
    lv_style_set_pad_column(&t->var_item_editor, 1);
    lv_style_set_pad_bottom(&t->var_item_editor, 1);
    lv_style_set_pad_right(&t->var_item_editor, 1);
    lv_style_set_pad_left(&t->var_item_editor, 2);

    lv_style_init(&t->margin_right);
    lv_style_set_margin_right(&t->margin_right, 2);

    lv_style_init(&t->title_card);
    lv_style_set_pad_column(&t->title_card, 2);
    // Title cards use the larger 7-pixel font.
    lv_style_set_text_font(&t->title_card, t->theme.font_large);

    lv_style_init(&t->progress_bar);
    lv_style_set_bg_opa(&t->progress_bar, LV_OPA_COVER);
    lv_style_set_bg_color(&t->progress_bar, lv_color_hex(0x333333));

    lv_style_init(&t->progress_bar_fill);
    lv_style_set_bg_opa(&t->progress_bar_fill, LV_OPA_COVER);
    // A horizontal gradient from dark green on the left to a brighter green on the right.
    lv_style_set_bg_grad_dir(&t->progress_bar_fill, LV_GRAD_DIR_HOR);
    lv_style_set_bg_color(&t->progress_bar_fill, lv_color_hex(0x104224));
    lv_style_set_bg_grad_color(&t->progress_bar_fill, lv_color_hex(0x16A34A));
}

// Runs for each new object of the display. The first matching branch wins and the rest are
// skipped, and an object that matches none gets no theme style.
static void lv_theme_front_apply(lv_theme_t* theme, lv_obj_t* obj) {
    LvThemeFront* t = (LvThemeFront*)theme;

    // Tested first, so any parentless object (a screen) gets the screen style whatever its class.
    if(lv_obj_get_parent(obj) == nullptr) {
        lv_obj_add_style(obj, &t->screen, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(lv_theme_class_is(obj, &lv_obj_class)) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(lv_theme_class_is(obj, &lv_bar_class)) {
        lv_obj_add_style(obj, &t->normal, 0);
        // The indicator part gets the white text style.
        lv_obj_add_style(obj, &t->focused, LV_PART_INDICATOR);
    } else if(lv_theme_class_named(obj, "widget")) {
        lv_obj_add_style(obj, &t->normal, 0);
    } else if(lv_theme_class_named(obj, "widget-label")) {
        lv_obj_add_style(obj, &t->focused, 0);
    } else if(lv_theme_class_named(obj, "widget-menu")) {
        // Scrolling stops with the child nearest the centre centred.
        lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
    } else if(lv_theme_class_named(obj, "menu-item")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->menu_item, 0);
        // A focused-state style beats the default-state grey while the item is focused.
        lv_obj_add_style(obj, &t->focused, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "menu-icon")) {
        // Hidden by default; when focused, the focused-state image opacity overrides the
        // transparent one.
        lv_obj_add_style(obj, &t->menu_icon, LV_STATE_FOCUSED);
        lv_obj_add_style(obj, &t->transparent, 0);
        lv_obj_add_style(obj, &t->margin_right, 0);
        lv_obj_add_style(obj, &t->margin_right, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "menu-icon-animated")) {
        lv_obj_add_style(obj, &t->menu_icon_animated, LV_STATE_FOCUSED);
        lv_obj_add_style(obj, &t->transparent_all, 0);
        lv_obj_add_style(obj, &t->margin_right, 0);
        lv_obj_add_style(obj, &t->margin_right, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "menu-sublabel")) {
        // Sublabels and arrows stay invisible until their item is focused, then draw in white.
        lv_obj_add_style(obj, &t->menu_sublabel, 0);
        lv_obj_add_style(obj, &t->transparent, 0);
        lv_obj_add_style(obj, &t->focused, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "menu-arrow")) {
        lv_obj_add_style(obj, &t->menu_arrow, 0);
        lv_obj_add_style(obj, &t->transparent, 0);
        lv_obj_add_style(obj, &t->focused, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "widget-submenu")) {
        lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->submenu, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(lv_theme_class_named(obj, "submenu-item")) {
        lv_obj_add_style(obj, &t->submenu_item, 0);
        lv_obj_add_style(obj, &t->focused, LV_STATE_FOCUSED);
    } else if(
        lv_theme_class_named(obj, "submenu-cursor") || lv_theme_class_named(obj, "dialog-cursor")) {
        // Shared by submenu and dialog cursors: invisible unless focused, then white, with one
        // pixel of padding on each side.
        lv_obj_add_style(obj, &t->transparent, 0);
        lv_obj_add_style(obj, &t->focused, LV_STATE_FOCUSED);
        lv_obj_add_style(obj, &t->submenu_cursor, 0);
    } else if(lv_theme_class_named(obj, "widget-dialog")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->dialog, 0);
    } else if(lv_theme_class_named(obj, "dialog-text")) {
        // The main dialog text is white and the sub-text grey, both with the same width and
        // spacing.
        lv_obj_add_style(obj, &t->focused, 0);
        lv_obj_add_style(obj, &t->dialog_text, 0);
    } else if(lv_theme_class_named(obj, "dialog-text-sub")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->dialog_text, 0);
    } else if(lv_theme_class_named(obj, "dialog-option")) {
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->focused, LV_STATE_FOCUSED);
    } else if(lv_theme_class_named(obj, "widget-var-item-list")) {
        lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
        lv_obj_add_style(obj, &t->normal, 0);
        lv_obj_add_style(obj, &t->scrollbar, LV_PART_SCROLLBAR);
    } else if(lv_theme_class_named(obj, "var-item")) {
        lv_obj_add_style(obj, &t->var_item, 0);
    } else if(lv_theme_class_named(obj, "var-item-editor")) {
        lv_obj_add_style(obj, &t->normal, 0);
        // The editor turns white while its value is being edited.
        lv_obj_add_style(obj, &t->focused, LV_STATE_EDITED);
        lv_obj_add_style(obj, &t->var_item_editor, 0);
    } else if(lv_theme_class_named(obj, "var-item-cursor")) {
        lv_obj_add_style(obj, &t->transparent, 0);
        // The cursor is hidden by default, grey while editing and white when focused.
        lv_obj_add_style(obj, &t->normal, LV_STATE_EDITED);
        lv_obj_add_style(obj, &t->focused, LV_STATE_FOCUSED);
        lv_obj_add_style(obj, &t->submenu_cursor, 0);
    } else if(lv_theme_class_named(obj, "var-item-arrow")) {
        // Grey text only while disabled.
        lv_obj_add_style(obj, &t->normal, LV_STATE_DISABLED);
    } else if(lv_theme_class_named(obj, "widget-progress-bar")) {
        lv_obj_add_style(obj, &t->progress_bar, 0);
    } else if(lv_theme_class_named(obj, "widget-progress-bar-fill")) {
        lv_obj_add_style(obj, &t->progress_bar_fill, 0);
    } else if(lv_theme_class_named(obj, "widget-anim-title-card")) {
        lv_obj_add_style(obj, &t->title_card, 0);
    }
}

// Order matters: the fonts are loaded before lv_theme_front_styles_init reads them, and the apply
// callback is installed last.
lv_theme_t* lv_theme_front_alloc(lv_display_t* display) {
    kivo_check(display);
    LvThemeFront* t = (LvThemeFront*)malloc(sizeof(LvThemeFront));
    FontRegistry* registry = (FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY);

    t->theme.disp = display;
    t->theme.font_small = lv_theme_load_font(registry, FONT_REGISTRY_PATH_DOVA_REGULAR_5);
    // The normal font and the small font are the same 5-pixel font.
    t->theme.font_normal = t->theme.font_small;
    t->theme.font_large = lv_theme_load_font(registry, FONT_REGISTRY_PATH_DOVA_REGULAR_7);

    lv_theme_front_styles_init(t);
    lv_theme_set_apply_cb(&t->theme, lv_theme_front_apply);
    return &t->theme;
}
