// Figures of the graphics library (make bench):
// - full-frame renders per second of a back-display scene (160 x 80 L8) and a
//   front-display scene (72 x 16 RGB888), each with the ratio to a plain fill
//   of the same frame measured in the same run;
// - heap bytes the library holds for the updater's install scene (a title
//   label, a progress bar and a percentage label on each display).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "lv_host_heap.h"
#include "lvgl.h"

namespace {

// The library's tick source. Nothing here advances it, so library time stays fixed during the
// benchmarks.
uint32_t now_ms = 0;

// A display together with the frame buffer it renders into. buf must stay alive until disp is
// deleted.
struct Disp {
    lv_display_t* disp;
    std::vector<uint8_t> buf;
};

// Reports completion at once with no transfer, so only rendering is timed.
void flush_cb(lv_display_t* disp, const lv_area_t*, uint8_t*)
{
    lv_display_flush_ready(disp);
}

Disp make(int32_t w, int32_t h, lv_color_format_t cf)
{
    Disp d;
    // Whole-frame size: 160 x 80 in L8 is 12800 bytes, and 72 x 16 in RGB888 is 72 * 16 * 3 = 3456
    // bytes.
    d.buf.assign(static_cast<size_t>(w) * h * lv_color_format_get_size(cf), 0);
    d.disp = lv_display_create(w, h);
    lv_display_set_flush_cb(d.disp, flush_cb);
    lv_display_set_color_format(d.disp, cf);
    // Direct mode with one full-frame buffer: the library draws straight into buf.
    lv_display_set_buffers(d.disp, d.buf.data(), nullptr, static_cast<uint32_t>(d.buf.size()),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    // Returning moves the vector, which keeps its heap block, so the pointer given to
    // lv_display_set_buffers stays valid.
    return d;
}

// the install scene: title, progress bar with a gradient fill, percentage
void install_scene(lv_display_t* disp, bool front)
{
    lv_obj_t* scr = lv_display_get_screen_active(disp);
    lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    // A full-screen flex column with a 1-pixel row gap. Its first row holds the growing title and
    // the percentage label, and the bar sits below it.
    lv_obj_t* col = lv_obj_create(scr);
    lv_obj_set_size(col, LV_PCT(100), LV_PCT(100));
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(col, 1, 0);
    lv_obj_t* row = lv_obj_create(col);
    lv_obj_set_size(row, LV_PCT(100), LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_t* title = lv_label_create(row);
    lv_obj_set_style_text_color(title, lv_color_white(), 0);
    lv_label_set_text(title, "Installing update");
    lv_obj_set_flex_grow(title, 1);
    lv_obj_t* pct = lv_label_create(row);
    lv_obj_set_style_text_color(pct, lv_color_white(), 0);
    lv_label_set_text(pct, "42%");
    lv_obj_t* bar = lv_bar_create(col);
    // The bar is 4 pixels tall on the front display and 6 on the back one.
    lv_obj_set_size(bar, LV_PCT(100), front ? 4 : 6);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x333333), 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(bar, 3, 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x104224), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x16A34A), LV_PART_INDICATOR);
    // The indicator part gets a horizontal gradient from 0x104224 to 0x16A34A over its 42% width.
    lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
    lv_bar_set_value(bar, 42, LV_ANIM_OFF);
}

// seconds per call of `fn`, averaged over enough calls
template <typename F>
double seconds_per_call(F fn)
{
    using clock = std::chrono::steady_clock;
    // Repeats fn until at least 200 ms have passed, then returns the mean. fn always runs at least
    // once, so n is never zero.
    int n = 0;
    auto start = clock::now();
    auto end = start;
    do {
        fn();
        n++;
        end = clock::now();
    } while(end - start < std::chrono::milliseconds(200));
    return std::chrono::duration<double>(end - start).count() / n;
}

void render_scene(benchmark::State& state, int32_t w, int32_t h, lv_color_format_t cf, bool front)
{
    // Sets the tick callback, then initialises and later deinitialises the library, so each
    // benchmark starts from a fresh library.
    lv_tick_set_cb([]() { return now_ms; });
    lv_init();
    Disp d = make(w, h, cf);
    install_scene(d.disp, front);
    lv_obj_t* scr = lv_display_get_screen_active(d.disp);
    auto frame = [&] {
        lv_obj_invalidate(scr);
        lv_refr_now(d.disp);
    };
    // One frame before any timing, so layout and the first render are not counted.
    frame();
    // baseline: filling the same frame with one value
    uint8_t v = 0;
    // Changing the fill value and calling DoNotOptimize keep the stores from being dropped or
    // merged.
    double fill = seconds_per_call([&] {
        std::memset(d.buf.data(), v++, d.buf.size());
        benchmark::DoNotOptimize(d.buf.data());
    });
    for(auto _ : state) frame();
    // Rendering is timed again with the same helper as the fill, so x_fill_time compares like with
    // like: 50 µs per render against 2 µs per fill gives 25.
    double render = seconds_per_call(frame);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
    state.counters["fill_frames_per_s"] = 1.0 / fill;
    state.counters["x_fill_time"] = render / fill;
    lv_display_delete(d.disp);
    lv_deinit();
}

void BM_BackSceneL8_160x80(benchmark::State& state)
{
    render_scene(state, 160, 80, LV_COLOR_FORMAT_L8, false);
}
BENCHMARK(BM_BackSceneL8_160x80)->Unit(benchmark::kMicrosecond);

void BM_FrontSceneRGB888_72x16(benchmark::State& state)
{
    render_scene(state, 72, 16, LV_COLOR_FORMAT_RGB888, true);
}
BENCHMARK(BM_FrontSceneRGB888_72x16)->Unit(benchmark::kMicrosecond);

// before_init is taken before lv_init and before_scene after both displays exist and have rendered
// once. scene_heap_* therefore counts the scene alone, and library_heap_bytes counts the library,
// the displays and the scene.
void BM_InstallSceneHeap(benchmark::State& state)
{
    for(auto _ : state) {
        size_t before_init = lv_host_heap_bytes_in_use();
        lv_init();
        Disp front = make(72, 16, LV_COLOR_FORMAT_RGB888);
        Disp back = make(160, 80, LV_COLOR_FORMAT_L8);
        lv_refr_now(nullptr);
        size_t before_scene = lv_host_heap_bytes_in_use();
        size_t blocks_before = lv_host_heap_blocks_in_use();
        install_scene(front.disp, true);
        install_scene(back.disp, false);
        // Renders the scene before reading the heap, so allocations made while drawing are counted
        // too.
        lv_refr_now(nullptr);
        state.counters["scene_heap_bytes"] = static_cast<double>(lv_host_heap_bytes_in_use() - before_scene);
        state.counters["scene_heap_blocks"] = static_cast<double>(lv_host_heap_blocks_in_use() - blocks_before);
        state.counters["library_heap_bytes"] = static_cast<double>(lv_host_heap_bytes_in_use() - before_init);
        lv_display_delete(front.disp);
        lv_display_delete(back.disp);
        lv_deinit();
    }
}
BENCHMARK(BM_InstallSceneHeap)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
