/* Themes: the apply callback of the display's theme (after its parent's)
 * styles each new object; theme-inheritable classes get their base class's
 * rules first. */
#include "lv_theme.h"

#include "../core/lv_obj.h"
#include "../display/lv_display.h"

lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj)
{
    // A NULL object falls back to the default display, and with no display there is no theme.
    lv_display_t* disp = obj ? lv_obj_get_display(obj) : lv_display_get_default();
    return disp ? lv_display_get_theme(disp) : NULL;
}

static void apply_theme(lv_theme_t* th, lv_obj_t* obj)
{
    // The parent chain runs first, so this theme's own callback adds its styles after every
    // ancestor's.
    if(th->parent) apply_theme(th->parent, obj);
    if(th->apply_cb) th->apply_cb(th, obj);
}

static void apply_theme_recursion(lv_theme_t* th, lv_obj_t* obj)
{
    // When the class inherits themes, class_p is switched to the base class while the theme runs
    // for it, then restored. For example, an inheritable class C with base B gets the rules for B
    // first and then those for C, and the walk continues up while each class stays inheritable.
    const lv_obj_class_t* original = obj->class_p;
    if(original->base_class && original->theme_inheritable == LV_OBJ_CLASS_THEME_INHERITABLE_TRUE) {
        obj->class_p = original->base_class;
        apply_theme_recursion(th, obj);
        obj->class_p = original;
    }
    apply_theme(th, obj);
}

void lv_theme_apply(lv_obj_t* obj)
{
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    if(th == NULL) return;
    // All existing styles are removed first, so applying a theme again does not stack a second
    // copy of its styles.
    lv_obj_remove_style_all(obj);
    apply_theme_recursion(th, obj);
}

void lv_theme_set_parent(lv_theme_t* new_theme, lv_theme_t* parent)
{
    new_theme->parent = parent;
}

void lv_theme_set_apply_cb(lv_theme_t* theme, lv_theme_apply_cb_t apply_cb)
{
    theme->apply_cb = apply_cb;
}

const lv_font_t* lv_theme_get_font_small(lv_obj_t* obj)
{
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th ? th->font_small : NULL;
}

const lv_font_t* lv_theme_get_font_normal(lv_obj_t* obj)
{
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th ? th->font_normal : NULL;
}

const lv_font_t* lv_theme_get_font_large(lv_obj_t* obj)
{
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th ? th->font_large : NULL;
}

lv_color_t lv_theme_get_color_primary(lv_obj_t* obj)
{
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    // Without a theme, a fixed fallback colour is returned.
    return th ? th->color_primary : lv_color_hex(0x2196F3);
}

lv_color_t lv_theme_get_color_secondary(lv_obj_t* obj)
{
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th ? th->color_secondary : lv_color_hex(0x607D8B);
}
