// Simple layers (layered opacity and blend modes applied to an object with
// its children), event callbacks that remove themselves while an event is
// dispatched, the scroll animation handed to LV_EVENT_SCROLL_BEGIN, and the
// label's scroll speed from anim_duration.
#include <string>
#include <vector>

#include "lv_test_fixture.h"

namespace {

// colour of one RGB888 frame pixel as 0xRRGGBB
uint32_t pixel(const lvtest::Display* d, int32_t x, int32_t y)
{
    const uint8_t* p = &d->buf[(static_cast<size_t>(y) * d->w + x) * 3];
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

lv_obj_t* box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color)
{
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    return o;
}

using LvglLayers = LvglTest;

// A red 40 x 10 parent holding a blue 20 x 10 child at its left, over a black
// screen. With layered opacity 50 % the pair is drawn first and then faded:
// the child's pixels are half blue with no red from the parent below it (per
// object opacity would show the red through).
TEST_F(LvglLayers, LayeredOpacityFadesTheObjectWithItsChildren)
{
    lvtest::Display* d = display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    lv_obj_t* parent = box(scr, 10, 2, 40, 10, 0xFF0000);
    box(parent, 0, 0, 20, 10, 0x0000FF);
    lv_obj_set_style_opa_layered(parent, LV_OPA_50, 0);
    lvtest::render(d);
    EXPECT_EQ(pixel(d, 15, 5), 0x00007Fu);
    EXPECT_EQ(pixel(d, 40, 5), 0x7F0000u);
    EXPECT_EQ(pixel(d, 5, 5), 0x000000u);

    // fully transparent: nothing of either is drawn
    lv_obj_set_style_opa_layered(parent, LV_OPA_TRANSP, 0);
    lvtest::render(d);
    EXPECT_EQ(pixel(d, 15, 5), 0x000000u);
    EXPECT_EQ(pixel(d, 40, 5), 0x000000u);

    // opaque again: drawn as an ordinary object
    lv_obj_set_style_opa_layered(parent, LV_OPA_COVER, 0);
    lvtest::render(d);
    EXPECT_EQ(pixel(d, 15, 5), 0x0000FFu);
    EXPECT_EQ(pixel(d, 40, 5), 0xFF0000u);
}

// An additive parent (dark red) with a child (dark green) over a dark blue
// screen: the child is drawn normally over its parent inside the layer, then
// the layer adds to the screen. Outside the parent the screen is unchanged.
TEST_F(LvglLayers, BlendModeAppliesToTheObjectWithItsChildren)
{
    lvtest::Display* d = display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x000040), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    lv_obj_t* parent = box(scr, 10, 2, 40, 10, 0x400000);
    box(parent, 0, 0, 20, 10, 0x004000);
    lv_obj_set_style_blend_mode(parent, LV_BLEND_MODE_ADDITIVE, 0);
    lvtest::render(d);
    EXPECT_EQ(pixel(d, 15, 5), 0x004040u); // child over parent, added to the screen
    EXPECT_EQ(pixel(d, 40, 5), 0x400040u); // parent added to the screen
    EXPECT_EQ(pixel(d, 5, 5), 0x000040u);

    // subtractive, and both at once with half opacity
    lv_obj_set_style_blend_mode(parent, LV_BLEND_MODE_SUBTRACTIVE, 0);
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x606060), 0);
    lvtest::render(d);
    EXPECT_EQ(pixel(d, 15, 5), 0x602060u);
    EXPECT_EQ(pixel(d, 40, 5), 0x206060u);
    lv_obj_set_style_opa_layered(parent, LV_OPA_50, 0);
    lvtest::render(d);
    EXPECT_EQ(pixel(d, 15, 5), 0x604060u);
}

using LvglEvents = LvglTest;

std::string event_trace;

TEST_F(LvglEvents, ACallbackRemovingItselfDoesNotSkipTheNextOne)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    event_trace.clear();
    // A removes itself (found by its user data)
    lv_event_cb_t self_removing = [](lv_event_t* e) {
        event_trace += "A";
        lv_obj_t* obj = lv_event_get_current_target_obj(e);
        for(uint32_t i = 0; i < lv_obj_get_event_count(obj); i++) {
            lv_event_dsc_t* dsc = lv_obj_get_event_dsc(obj, i);
            if(lv_event_dsc_get_user_data(dsc) == (void*)"A") lv_obj_remove_event(obj, i);
        }
    };
    lv_obj_add_event_cb(o, self_removing, LV_EVENT_VALUE_CHANGED, (void*)"A");
    lv_obj_add_event_cb(o, [](lv_event_t*) { event_trace += "B"; }, LV_EVENT_VALUE_CHANGED, nullptr);
    // C removes D, which comes after it: D does not run
    lv_event_cb_t d_cb = [](lv_event_t*) { event_trace += "D"; };
    static lv_event_cb_t d_cb_static;
    d_cb_static = d_cb;
    lv_obj_add_event_cb(o, [](lv_event_t* e) {
        event_trace += "C";
        lv_obj_remove_event_cb(lv_event_get_current_target_obj(e), d_cb_static);
    }, LV_EVENT_VALUE_CHANGED, nullptr);
    lv_obj_add_event_cb(o, d_cb, LV_EVENT_VALUE_CHANGED, nullptr);
    lv_obj_add_event_cb(o, [](lv_event_t*) { event_trace += "E"; }, LV_EVENT_VALUE_CHANGED, nullptr);

    lv_obj_send_event(o, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(event_trace, "ABCE");
    EXPECT_EQ(lv_obj_get_event_count(o), 3u); // B, C, E: the removed ones are gone after the dispatch
    event_trace.clear();
    lv_obj_send_event(o, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(event_trace, "BCE");
}

TEST_F(LvglEvents, RemovalDuringANestedDispatchWaitsForTheOuterOne)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    event_trace.clear();
    // on CLICKED, the first callback sends VALUE_CHANGED to the same object,
    // whose callback removes itself; the outer walk goes on to the last one
    lv_obj_add_event_cb(o, [](lv_event_t* e) {
        event_trace += "outer ";
        lv_obj_send_event(lv_event_get_current_target_obj(e), LV_EVENT_VALUE_CHANGED, nullptr);
    }, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(o, [](lv_event_t* e) {
        event_trace += "inner ";
        lv_obj_remove_event(lv_event_get_current_target_obj(e), 1);
    }, LV_EVENT_VALUE_CHANGED, nullptr);
    lv_obj_add_event_cb(o, [](lv_event_t*) { event_trace += "last"; }, LV_EVENT_CLICKED, nullptr);
    lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(event_trace, "outer inner last");
    EXPECT_EQ(lv_obj_get_event_count(o), 2u);

    // a callback that deletes its object ends the dispatch without touching it
    event_trace.clear();
    lv_obj_t* doomed = lv_obj_create(lv_screen_active());
    lv_obj_add_event_cb(doomed, [](lv_event_t* e) {
        event_trace += "delete ";
        lv_obj_delete(lv_event_get_current_target_obj(e));
    }, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(doomed, [](lv_event_t*) { event_trace += "after"; }, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(lv_obj_send_event(doomed, LV_EVENT_CLICKED, nullptr), LV_RESULT_INVALID);
    EXPECT_EQ(event_trace, "delete ");
}

TEST_F(LvglEvents, ScrollBeginHandsOverTheScrollAnimation)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* list = lv_obj_create(lv_screen_active());
    lv_obj_set_size(list, 40, 20);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    for(int i = 0; i < 5; i++) lv_obj_set_size(lv_obj_create(list), 40, 10);
    lv_obj_update_layout(list);

    static int with_anim, without_anim;
    with_anim = without_anim = 0;
    // the application shortens every animated scroll to nothing
    lv_obj_add_event_cb(list, [](lv_event_t* e) {
        lv_anim_t* a = lv_event_get_scroll_anim(e);
        if(a) {
            with_anim++;
            lv_anim_set_duration(a, 0);
        }
        else {
            without_anim++;
        }
    }, LV_EVENT_SCROLL_BEGIN, nullptr);

    lv_obj_scroll_by(list, 0, -12, LV_ANIM_ON);
    EXPECT_EQ(with_anim, 1);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 12); // at once: the duration was set to 0
    lv_obj_scroll_by(list, 0, -5, LV_ANIM_OFF);
    EXPECT_EQ(without_anim, 1);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 17);

    // not a scroll event: none
    static lv_anim_t* other;
    other = (lv_anim_t*)1;
    lv_obj_add_event_cb(list, [](lv_event_t* e) { other = lv_event_get_scroll_anim(e); }, LV_EVENT_CLICKED, nullptr);
    lv_obj_send_event(list, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(other, nullptr);
}

TEST_F(LvglEvents, LabelScrollSpeedComesFromAnimDuration)
{
    display(160, 80, LV_COLOR_FORMAT_RGB888);
    // the same long text circularly scrolled, at the default speed (a third
    // of 130 dpi: 43 px/s) and at 100 px/s from the style
    auto make = [](uint32_t speed) {
        lv_obj_t* l = lv_label_create(lv_screen_active());
        lv_obj_set_width(l, 40);
        if(speed) lv_obj_set_style_anim_duration(l, speed, 0);
        lv_label_set_long_mode(l, LV_LABEL_LONG_SCROLL_CIRCULAR);
        lv_label_set_text(l, "A text much longer than forty pixels");
        lv_obj_update_layout(l);
        return l;
    };
    lv_obj_t* slow = make(0);
    lv_obj_t* fast = make(100);
    lvtest::advance(500);
    int32_t slow_x = ((lv_label_t*)slow)->offset.x;
    int32_t fast_x = ((lv_label_t*)fast)->offset.x;
    EXPECT_NEAR(fast_x, -50, 1);
    EXPECT_NEAR(slow_x, -21, 1);
}

} // namespace
