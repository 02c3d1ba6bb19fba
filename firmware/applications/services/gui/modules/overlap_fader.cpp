/*
 * Draws a floating black gradient widget beside a target. overlap_fader_align_to takes the side's
 * row from overlap_fader_sides, fills the gradient descriptor held in the widget and aligns once.
 * It then hooks the nearest ancestor of the target that has a layout; the first layout-changed
 * event there aligns again and removes the hook. The widget keeps at most one hook, recorded in
 * layout_parent, and drops it before each new setup and in the destructor.
 */
#include "overlap_fader.h"

#include "widget_classes.h"

#include <kivo.h>

struct OverlapFader {
    lv_obj_t base; // "widget"
    lv_obj_t* target; // placed next to it, or NULL
    lv_obj_t* layout_parent; // the ancestor whose layout change is hooked, or NULL
    lv_grad_dsc_t gradient_dscriptor; // two black stops
    lv_align_t alignment; // outside the target
};

// For each side the opaque stop is the one against the target; e.g. Left has transparent at 0, the
// far left, and cover at 255, next to the target.
typedef struct {
    lv_align_t alignment;
    lv_grad_dir_t direction;
    lv_opa_t start_opa; // at position 0
    lv_opa_t end_opa; // at position 255
} OverlapFaderSideRow;

// one row a side, in OverlapFaderSide order
static const OverlapFaderSideRow overlap_fader_sides[] = {
    {LV_ALIGN_OUT_LEFT_MID, LV_GRAD_DIR_HOR, LV_OPA_TRANSP, LV_OPA_COVER},
    {LV_ALIGN_OUT_RIGHT_MID, LV_GRAD_DIR_HOR, LV_OPA_COVER, LV_OPA_TRANSP},
    {LV_ALIGN_OUT_TOP_MID, LV_GRAD_DIR_VER, LV_OPA_TRANSP, LV_OPA_COVER},
    {LV_ALIGN_OUT_BOTTOM_MID, LV_GRAD_DIR_VER, LV_OPA_COVER, LV_OPA_TRANSP},
};

static void overlap_fader_layout_changed(lv_event_t* e);

static void overlap_fader_unhook(OverlapFader* fader) {
    if(fader->layout_parent == NULL) return;
    // Removed by both callback and user data, so only this fader's hook goes even when several
    // faders share the ancestor.
    lv_obj_remove_event_cb_with_user_data(fader->layout_parent, overlap_fader_layout_changed, fader);
    fader->layout_parent = NULL;
}

// once: the layout has placed the target
static void overlap_fader_layout_changed(lv_event_t* e) {
    OverlapFader* fader = (OverlapFader*)lv_event_get_user_data(e);
    // With no target only the hook is removed.
    if(fader->target) lv_obj_align_to((lv_obj_t*)fader, fader->target, fader->alignment, 0, 0);
    overlap_fader_unhook(fader);
}

static void overlap_fader_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    // FLOATING keeps the fader out of its parent's layout, so only the align calls place it.
    lv_obj_add_flag(obj, LV_OBJ_FLAG_FLOATING);
    // A fully opaque background lets the gradient stops' opacities decide what shows.
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
}

static void overlap_fader_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    // Removing the hook here stops the ancestor from calling back into a deleted fader.
    overlap_fader_unhook((OverlapFader*)obj);
}

const lv_obj_class_t overlap_fader_class = {
    .base_class = &widget_class,
    .constructor_cb = overlap_fader_constructor,
    .destructor_cb = overlap_fader_destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "overlap-fader",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(OverlapFader),
    .theme_inheritable = 0,
};

OverlapFader* overlap_fader_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&overlap_fader_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (OverlapFader*)obj;
}

void overlap_fader_free(OverlapFader* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* overlap_fader_get_base(OverlapFader* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

void overlap_fader_align_to(OverlapFader* instance, Widget* target, OverlapFaderSide side) {
    kivo_check(instance);
    kivo_check(target);
    kivo_check(side <= OverlapFaderSideBottom);
    lv_obj_t* obj = (lv_obj_t*)instance;
    // Any hook from an earlier target is dropped before this one is set up.
    overlap_fader_unhook(instance);

    const OverlapFaderSideRow* row = &overlap_fader_sides[side];
    instance->target = (lv_obj_t*)target;
    instance->alignment = row->alignment;

    // Kept in the widget, not on the stack, because the style holds a pointer to the descriptor.
    lv_grad_dsc_t* grad = &instance->gradient_dscriptor;
    grad->stops_count = 2;
    grad->stops[0] = (lv_gradient_stop_t){lv_color_black(), row->start_opa, 0};
    grad->stops[1] = (lv_gradient_stop_t){lv_color_black(), row->end_opa, 255};
    grad->dir = row->direction;
    grad->extend = LV_GRAD_EXTEND_PAD;
    lv_obj_set_style_bg_grad(obj, grad, LV_PART_MAIN);

    lv_obj_align_to(obj, instance->target, instance->alignment, 0, 0);

    // a layout above the target may still move it: align again once it ran
    for(lv_obj_t* p = lv_obj_get_parent(instance->target); p; p = lv_obj_get_parent(p)) {
        // Only the nearest ancestor with a layout is hooked; the loop stops there.
        if(lv_obj_get_style_layout(p, LV_PART_MAIN) != LV_LAYOUT_NONE) {
            lv_obj_add_event_cb(p, overlap_fader_layout_changed, LV_EVENT_LAYOUT_CHANGED, instance);
            instance->layout_parent = p;
            break;
        }
    }
}

void overlap_fader_realign(OverlapFader* instance) {
    kivo_check(instance);
    kivo_check(instance->target);
    lv_obj_align_to((lv_obj_t*)instance, instance->target, instance->alignment, 0, 0);
}
