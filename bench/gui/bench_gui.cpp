// Figures of the GUI service on the simulated board (display services are
// the tests' doubles, which copy or pack each frame as the real ones do):
// - heap bytes the GUI service holds with both displays and an empty scene
//   (its thread stack, the library, both draw buffers, themes, layers), and
//   the same once its theme fonts are in (loaded from the card);
// - full redraws of both displays per wall second, with the ratio to a plain
//   fill of both frame buffers measured in the same run;
// - the time to load each .font file from the card through the font
//   registry (under a fresh name, so nothing is cached): wall microseconds
//   and virtual milliseconds, with the file's size. The SD card stand-in
//   answers at once, so the virtual time stays 0 until the SD host and its
//   timing land.

#include <benchmark/benchmark.h>

#include <string.h>
#include <sys/mman.h>

#include <chrono>
#include <new>
#include <string>

#include <FreeRTOS.h>
#include <portable.h>

#include <font_registry/font_registry_i.h>
#include <gui/gui_i.h>
#include <sim_time.h>

#include "display_double.h"
#include "gui_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* const kFonts[] = {"dova_regular_5", "dova_regular_7", "dova_regular_9", "dova_regular_14", "dova_bold_10"};

struct FontFigure {
    double virtual_ms;
    double wall_us;
    size_t bytes;
};

struct Figures {
    size_t heap_gui;
    double redraw_s; // one full redraw of both displays, wall
    double fill_s; // memset of both frame buffers, wall
    FontFigure fonts[5];
    bool ok;
};

Figures* figures() {
    static Figures* f = nullptr;
    if(!f) {
        void* memory = mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        f = new(memory) Figures();
    }
    return f;
}

template <typename F>
double seconds_per_call(F fn) {
    int n = 0;
    auto start = Clock::now();
    double s = 0;
    do {
        fn();
        n++;
        s = seconds_since(start);
    } while(s < 0.3);
    return s / n;
}

void measure() {
    Figures* f = figures();
    memset(f, 0, sizeof(*f));
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
        // what the heap lost since just before the GUI thread started
        kivo_delay_ms(100);
        f->heap_gui = gui_test::heap_free_before_gui() - xPortGetFreeHeapSize();

        gui_lock(gui);
        lv_display_t* front = gui->displays[GuiDisplayIdFront].lv_display;
        lv_display_t* back = gui->displays[GuiDisplayIdBack].lv_display;
        auto redraw = [&] {
            lv_obj_invalidate(lv_display_get_screen_active(front));
            lv_obj_invalidate(lv_display_get_screen_active(back));
            lv_refr_now(NULL);
        };
        redraw();
        f->redraw_s = seconds_per_call(redraw);
        uint8_t v = 0;
        f->fill_s = seconds_per_call([&] {
            memset(gui->displays[GuiDisplayIdFront].draw_buffer, v, GUI_FRONT_BUFFER_SIZE);
            memset(gui->displays[GuiDisplayIdBack].draw_buffer, v++, 160 * 80);
            benchmark::DoNotOptimize(gui->displays[GuiDisplayIdBack].draw_buffer);
        });
        gui_unlock(gui);

        // fonts: each file under a fresh name, so nothing is cached
        FontRegistry* registry = (FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY);
        for(size_t i = 0; i < 5; i++) {
            std::string src = std::string("/ext/apps_assets/shared/fonts/") + kFonts[i] + ".font";
            std::string data = storage_test::get_file(storage, src.c_str());
            std::string path = std::string("/ext/bench_") + kFonts[i] + ".font";
            storage_test::put_file(storage, path.c_str(), data);
            gui_lock(gui);
            SimTime t0 = sim_time_now();
            auto w0 = Clock::now();
            const lv_font_t* font = font_registry_load_font(registry, path.c_str());
            f->fonts[i].wall_us = seconds_since(w0) * 1e6;
            f->fonts[i].virtual_ms = sim_time_to_seconds(sim_time_now() - t0) * 1e3;
            f->fonts[i].bytes = data.size();
            if(font == &lv_font_dova_regular_5) f->fonts[i].bytes = 0; // fell back: not loaded
            gui_unlock(gui);
        }
        f->ok = true;
    });
    if(!run.finished()) f->ok = false;
}

void BM_GuiService(benchmark::State& state) {
    for(auto _ : state) measure();
    Figures* f = figures();
    if(!f->ok) {
        state.SkipWithError("the run did not finish");
        return;
    }
    state.counters["heap_in_use_with_gui"] = (double)f->heap_gui;
    state.counters["redraws_per_s"] = 1.0 / f->redraw_s;
    state.counters["fill_per_s"] = 1.0 / f->fill_s;
    state.counters["x_fill_time"] = f->redraw_s / f->fill_s;
}
BENCHMARK(BM_GuiService)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FontLoadFromCard(benchmark::State& state) {
    for(auto _ : state) {
    }
    Figures* f = figures();
    const FontFigure& ff = f->fonts[state.range(0)];
    state.SetLabel(kFonts[state.range(0)]);
    state.counters["bytes"] = (double)ff.bytes;
    state.counters["virtual_ms"] = ff.virtual_ms;
    state.counters["wall_us"] = ff.wall_us;
}
BENCHMARK(BM_FontLoadFromCard)->DenseRange(0, 4)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
