// The library over an operating-system layer: lv_init starts the software
// draw thread "swdraw" (high priority, the configured stack), frames are
// rendered there (the refresher wakes it and waits for it through the
// layer's thread-sync calls) with the same pixels as without threads, the
// timer handler takes the global lock, and lv_deinit stops the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../core/lv_test_support.h"
#include "lv_host_heap.h"
#include "lv_test_os_log.h"

namespace {

TEST(LvglOs, DrawThreadRendersTheSameFrameAsWithoutThreads)
{
    size_t heap_before = lv_host_heap_bytes_in_use();
    lvtest::now_ms = 1000;
    lv_tick_set_cb([]() -> uint32_t { return lvtest::now_ms; });
    os_log.threads.clear();
    lv_init();
    ASSERT_EQ(os_log.threads.size(), 1u);
    EXPECT_EQ(os_log.threads[0].name, "swdraw");
    EXPECT_EQ(os_log.threads[0].prio, LV_THREAD_PRIO_HIGH);
    EXPECT_EQ(os_log.threads[0].stack, 4096u);

    for(lv_color_format_t cf : {LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_L8}) {
        lvtest::Display* d = lvtest::make_display(160, 80, cf);
        lv_display_set_default(d->disp);
        lv_obj_t* scr = lv_display_get_screen_active(d->disp);
        lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        // the flex scene of the plain tests
        auto box = [](lv_obj_t* parent, int32_t w, int32_t h, uint32_t color) {
            lv_obj_t* o = lv_obj_create(parent);
            lv_obj_set_size(o, w, h);
            lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
            lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
            return o;
        };
        auto container = [&](int32_t x, int32_t y, int32_t w, int32_t h, lv_flex_flow_t flow) {
            lv_obj_t* c = box(scr, w, h, 0x202040);
            lv_obj_set_pos(c, x, y);
            lv_obj_set_style_pad_all(c, 2, 0);
            lv_obj_set_style_pad_gap(c, 2, 0);
            lv_obj_set_flex_flow(c, flow);
            return c;
        };
        lv_obj_t* grow = container(2, 2, 100, 14, LV_FLEX_FLOW_ROW);
        box(grow, 10, 10, 0xFF0000);
        lv_obj_set_flex_grow(box(grow, 10, 10, 0x00FF00), 1);
        box(grow, 10, 10, 0x0000FF);
        lv_obj_t* evenly = container(2, 20, 100, 14, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(evenly, LV_FLEX_ALIGN_SPACE_EVENLY, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
        for(uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu}) box(evenly, 10, 6, c);
        lv_obj_t* between = container(2, 38, 100, 14, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(between, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START);
        for(uint32_t c : {0xFFFF00u, 0x00FFFFu, 0xFF00FFu}) box(between, 10, 6, c);
        lv_obj_t* column = container(108, 2, 50, 76, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_flex_align(column, LV_FLEX_ALIGN_SPACE_AROUND, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
        box(column, 30, 8, 0xFF8000);
        box(column, 20, 8, 0x80FF00);
        box(column, 10, 8, 0x0080FF);

        int signals = os_log.signals;
        int locks = os_log.locks;
        // the refresh timer is due after 16 ms; the handler takes the global lock
        lvtest::advance(16);
        EXPECT_EQ(d->flushes, 1);
        EXPECT_GT(os_log.locks, locks);
        // one wake-up of the draw thread and one of the refresher per invalid area
        EXPECT_GE(os_log.signals - signals, 2);
        std::string name = std::string("flex_") + (cf == LV_COLOR_FORMAT_L8 ? "l8" : "rgb888");
        EXPECT_EQ(lvtest::compare_with_reference(name, d), "") << name;
        lvtest::destroy_display(d);
    }
    lv_deinit();
    EXPECT_EQ(lv_host_heap_bytes_in_use(), heap_before);
}

TEST(LvglOs, GlobalLockSerialisesAnotherThread)
{
    lv_init();
    lv_lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lv_lock();
        entered = true;
        lv_unlock();
    });
    // give the other thread a chance; it must stay out while we hold the lock
    for(int i = 0; i < 1000 && !entered; i++) std::this_thread::yield();
    EXPECT_FALSE(entered);
    lv_unlock();
    other.join();
    EXPECT_TRUE(entered);
    lv_deinit();
}

} // namespace
