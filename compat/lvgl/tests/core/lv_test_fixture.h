// A started library with a counted clock for each test; the library's heap
// must be back where it started after lv_deinit (nothing leaked).
#pragma once

#include <gtest/gtest.h>

#include "lv_host_heap.h"
#include "lv_test_support.h"

class LvglTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap_before_ = lv_host_heap_bytes_in_use();
        lvtest::now_ms = 1000;
        // the clock first: timers made by lv_init start from it
        lv_tick_set_cb([]() -> uint32_t { return lvtest::now_ms; });
        lv_init();
    }
    void TearDown() override
    {
        for(auto* d : displays_) lvtest::destroy_display(d);
        lv_deinit();
        EXPECT_EQ(lv_host_heap_bytes_in_use(), heap_before_) << "the library leaked memory";
    }
    lvtest::Display* display(int32_t w, int32_t h, lv_color_format_t cf)
    {
        displays_.push_back(lvtest::make_display(w, h, cf));
        return displays_.back();
    }
    size_t heap_before_ = 0;
    std::vector<lvtest::Display*> displays_;
};
