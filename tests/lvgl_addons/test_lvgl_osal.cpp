// The graphics library's operating-system layer over the runtime: the wake-up
// primitive (a signal before the wait is kept, at most one), the priority map,
// mutexes from threads and interrupts, the fatal paths, and the library's own
// draw thread started through it.

#include "runtime_harness.h"

#include <lvgl.h>

#include <FreeRTOS.h>
#include <task.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LvglOsal, SignalBeforeWaitIsKeptButOnlyOnce) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static lv_thread_sync_t sync;
        ASSERT_EQ(lv_thread_sync_init(&sync), LV_RESULT_OK);

        // two signals with nobody waiting: the first wait returns at once
        EXPECT_EQ(lv_thread_sync_signal(&sync), LV_RESULT_OK);
        EXPECT_EQ(lv_thread_sync_signal(&sync), LV_RESULT_OK);
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_EQ(kivo_get_tick(), start);

        // the second signal was not remembered: this wait lasts until a
        // thread signals 20 ms later
        KivoThread* signaller = kivo_thread_alloc_ex("Signaller", 2048, [](void*) -> int32_t {
            kivo_delay_ms(20);
            lv_thread_sync_signal(&sync);
            return 0;
        }, nullptr);
        kivo_thread_start(signaller);
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_GE(kivo_get_tick() - start, 20U);
        kivo_thread_join(signaller);
        kivo_thread_free(signaller);

        // a signal from an interrupt wakes the waiter too
        start = kivo_get_tick();
        runtime_harness_irq_after(7, [] { lv_thread_sync_signal_isr(&sync); });
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_GE(kivo_get_tick() - start, 7U);
        EXPECT_EQ(lv_thread_sync_delete(&sync), LV_RESULT_OK);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

TEST(LvglOsal, ThreadsRunAtTheMappedPriority) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        const struct {
            lv_thread_prio_t prio;
            UBaseType_t runtime_priority;
        } cases[] = {
            {LV_THREAD_PRIO_LOWEST, 14},
            {LV_THREAD_PRIO_LOW, 15},
            {LV_THREAD_PRIO_MID, 16},
            {LV_THREAD_PRIO_HIGH, 17},
            {LV_THREAD_PRIO_HIGHEST, 18},
        };
        static lv_thread_sync_t done;
        static UBaseType_t seen_priority;
        static std::string seen_name;
        lv_thread_sync_init(&done);
        for(const auto& c : cases) {
            static lv_thread_t thread; // the library keeps its thread records for ever
            seen_priority = 0;
            static int marker;
            ASSERT_EQ(lv_thread_init(&thread, "LvTest", c.prio, [](void* user_data) {
                EXPECT_EQ(user_data, &marker);
                seen_priority = uxTaskPriorityGet(nullptr);
                seen_name = pcTaskGetName(nullptr);
                lv_thread_sync_signal(&done);
            }, 1024, &marker), LV_RESULT_OK);
            lv_thread_sync_wait(&done);
            EXPECT_EQ(seen_priority, c.runtime_priority) << "library priority " << (int)c.prio;
            EXPECT_EQ(seen_name, "LvTest");
        }
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

TEST(LvglOsal, MutexFromThreadsAndInterrupts) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static lv_mutex_t mutex;
        ASSERT_EQ(lv_mutex_init(&mutex), LV_RESULT_OK);
        EXPECT_EQ(lv_mutex_lock(&mutex), LV_RESULT_OK);
        // an interrupt never takes it, held or not
        runtime_harness_in_isr([] { EXPECT_EQ(lv_mutex_lock_isr(&mutex), LV_RESULT_INVALID); });
        // another thread's try fails while it is held
        KivoThread* other = kivo_thread_alloc_ex("Other", 2048, [](void*) -> int32_t {
            return lv_mutex_lock_isr(&mutex) == LV_RESULT_OK ? 1 : 0;
        }, nullptr);
        kivo_thread_start(other);
        kivo_thread_join(other);
        EXPECT_EQ(kivo_thread_get_return_code(other), 0);
        kivo_thread_free(other);

        // releasing a normal mutex twice is refused
        EXPECT_EQ(lv_mutex_unlock(&mutex), LV_RESULT_OK);
        EXPECT_EQ(lv_mutex_unlock(&mutex), LV_RESULT_INVALID);
        EXPECT_EQ(lv_mutex_lock_isr(&mutex), LV_RESULT_OK);
        EXPECT_EQ(lv_mutex_unlock(&mutex), LV_RESULT_OK);
        EXPECT_EQ(lv_mutex_delete(&mutex), LV_RESULT_OK);
        EXPECT_EQ(mutex.mutex, nullptr);

        // the library's global lock is such a mutex
        lv_init();
        lv_lock();
        runtime_harness_in_isr([] { EXPECT_EQ(lv_lock_isr(), LV_RESULT_INVALID); });
        lv_unlock();
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

TEST(LvglOsal, TheDrawThreadIsSwdrawAtHighPriority) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        lv_init();
        TaskHandle_t draw = xTaskGetHandle("swdraw");
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(uxTaskPriorityGet(draw), 17U);

        // a frame rendered on it reaches the flush callback
        static uint8_t pixels[16 * 8 * 3];
        static int flushes;
        lv_display_t* display = lv_display_create(16, 8);
        lv_display_set_color_format(display, LV_COLOR_FORMAT_RGB888);
        lv_display_set_buffers(display, pixels, nullptr, sizeof(pixels), LV_DISPLAY_RENDER_MODE_DIRECT);
        lv_display_set_flush_cb(display, [](lv_display_t* disp, const lv_area_t*, uint8_t*) {
            flushes++;
            lv_display_flush_ready(disp);
        });
        lv_obj_set_style_bg_color(lv_screen_active(), lv_color_hex(0x123456), 0);
        lv_obj_set_style_bg_opa(lv_screen_active(), LV_OPA_COVER, 0);
        lv_refr_now(display);
        EXPECT_EQ(flushes, 1);
        // RGB888 is blue, green, red in memory
        EXPECT_EQ(pixels[0], 0x56);
        EXPECT_EQ(pixels[1], 0x34);
        EXPECT_EQ(pixels[2], 0x12);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

TEST(LvglOsal, FatalPaths) {
    const struct {
        const char* name;
        void (*body)();
        const char* message;
    } cases[] = {
        {"thread delete", [] {
             static lv_thread_t thread;
             lv_thread_delete(&thread);
         }, "KivoOsal: Cannot delete threads"},
        {"thread without body", [] {
             static lv_thread_t thread;
             lv_thread_init(&thread, "x", LV_THREAD_PRIO_MID, nullptr, 1024, nullptr);
         }, "kivo_check failed"},
        {"library assertion", [] {
             void* p = nullptr;
             LV_ASSERT_NULL(p);
         }, "LVGL Assert"},
    };
    for(const auto& c : cases) {
        std::string output = runtime_harness_output_of(c.body);
        EXPECT_NE(output.find(std::string(RUNTIME_HARNESS_CRASH) + c.message), std::string::npos)
            << c.name << ":\n" << output;
    }
}

} // namespace
