#pragma once

// The library object classes of the GUI's widget modules, in one place: the
// display themes style objects by their exact class, and the modules derive
// from each other. Each module's own header has its functions.

#include <lvgl.h>

#include "../widget.h"

extern const lv_obj_class_t widget_class; // "widget", widget.h
extern const lv_obj_class_t flex_box_class; // "widget-flex-box"
extern const lv_obj_class_t flex_layout_class; // "widget-flex-layout"
extern const lv_obj_class_t label_class; // "widget-label"
extern const lv_obj_class_t image_class; // "widget-image"
extern const lv_obj_class_t progress_bar_class; // "widget-progress-bar"
extern const lv_obj_class_t progress_bar_fill_class; // "widget-progress-bar-fill"
extern const lv_obj_class_t overlap_fader_class; // "overlap-fader"
extern const lv_obj_class_t anim_player_class; // "widget-anim-play"
extern const lv_obj_class_t anim_title_card_class; // "widget-anim-title-card"
extern const lv_obj_class_t anim_title_card_label_class; // "anim-title-card-label"
extern const lv_obj_class_t dialog_class; // "widget-dialog"
extern const lv_obj_class_t dialog_text_class; // "dialog-text"
extern const lv_obj_class_t dialog_text_sub_class; // "dialog-text-sub"
extern const lv_obj_class_t dialog_option_class; // "dialog-option"
extern const lv_obj_class_t dialog_cursor_class; // "dialog-cursor"
extern const lv_obj_class_t qr_code_class; // "widget-qr_code"
extern const lv_obj_class_t qr_code_qr_class; // "qr_code-qr"
extern const lv_obj_class_t title_card_class; // "title-card-container"
extern const lv_obj_class_t title_card_label_class; // "title-card-label"
extern const lv_obj_class_t submenu_class; // "widget-submenu"
extern const lv_obj_class_t submenu_item_class; // "submenu-item"
extern const lv_obj_class_t submenu_cursor_class; // "submenu-cursor"
extern const lv_obj_class_t var_item_list_class; // "widget-var-item-list"
extern const lv_obj_class_t var_item_class; // "var-item"
extern const lv_obj_class_t var_item_editor_class; // "var-item-editor"
extern const lv_obj_class_t var_item_cursor_class; // "var-item-cursor"
extern const lv_obj_class_t var_item_arrow_class; // "var-item-arrow"
extern const lv_obj_class_t menu_class; // "widget-menu"
extern const lv_obj_class_t menu_item_class; // "menu-item"
extern const lv_obj_class_t menu_icon_class; // "menu-icon"
extern const lv_obj_class_t menu_icon_animated_class; // "menu-icon-animated"
extern const lv_obj_class_t menu_sublabel_class; // "menu-sublabel"
extern const lv_obj_class_t menu_arrow_class; // "menu-arrow"
