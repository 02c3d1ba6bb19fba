// GUI service on the simulated board with test doubles of the display
// services: the layers and their roots, the order in which input is offered
// across layers, displays, widgets and callbacks, the queue of 16, the log
// bridge, and the frames the displays receive.

#include <gui/gui_i.h>
#include <gui/widget.h>
#include <font_registry/font_registry.h>

#include "display_double.h"
#include "gui_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What was offered input, in order: "w:NAME" a widget's class hook,
// "cb:NAME" a layer callback.
std::vector<std::string> trace;

struct Consumer {
    std::string name;
    bool consumes;
};

// A widget class whose input hook records the widget and answers for it.
bool test_widget_input(Widget* widget, const InputEvent* event) {
    (void)event;
    Consumer* c = (Consumer*)lv_obj_get_user_data((lv_obj_t*)widget);
    trace.push_back("w:" + c->name);
    return c->consumes;
}

const WidgetClassData test_widget_data = {test_widget_input, {nullptr, nullptr}};

const lv_obj_class_t test_widget_class = {
    .base_class = &widget_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = (void*)&test_widget_data,
    .name = "test-widget",
    .width_def = 0,
    .height_def = 0,
    .editable = 0,
    .group_def = 0,
    .instance_size = 0,
    .theme_inheritable = 0,
};

lv_obj_t* add_widget(Gui* gui, GuiLayerId layer, GuiDisplayId display, Consumer* c) {
    lv_obj_t* parent = (lv_obj_t*)gui_layer_get_root_widget(gui_get_layer(gui, layer), display);
    lv_obj_t* obj = lv_obj_class_create_obj(&test_widget_class, parent);
    lv_obj_class_init_obj(obj);
    lv_obj_set_user_data(obj, c);
    return obj;
}

std::vector<uint32_t> sequence; // sequence numbers of the events callbacks saw

template <int N>
bool callback(const InputEvent* event, void* context) {
    sequence.push_back(event->sequence_number);
    Consumer* c = (Consumer*)context;
    trace.push_back("cb:" + c->name);
    return c->consumes;
}

// One routing case: widgets and callbacks placed on layers, one event sent.
struct Placement {
    const char* kind; // "w" widget, "cb" callback (added in this order)
    GuiLayerId layer;
    GuiDisplayId display; // widgets only
    const char* name;
    bool consumes;
};

struct RoutingCase {
    const char* name;
    std::vector<Placement> placements;
    std::vector<std::string> offered;
};

const GuiLayerId S = GuiLayerIdSystem, T = GuiLayerIdTop, M = GuiLayerIdMain, B = GuiLayerIdBottom;
const GuiDisplayId F = GuiDisplayIdFront, K = GuiDisplayIdBack;

const RoutingCase routing_cases[] = {
    {"NobodyConsumesEveryLayerInOrderThenDropped",
     {{"cb", B, F, "bottom", false}, {"cb", M, F, "main", false}, {"cb", T, F, "top", false},
      {"cb", S, F, "system", false}},
     {"cb:system", "cb:top", "cb:main", "cb:bottom"}},
    {"SystemWidgetStopsTopButBothDisplaysAreAsked",
     {{"w", S, K, "sys-back", false}, {"w", S, F, "sys-front", true}, {"cb", S, F, "sys-cb", true},
      {"cb", T, F, "top", true}},
     {"w:sys-front", "w:sys-back"}},
    {"WidgetsFirstThenEveryCallbackLatestFirst",
     {{"w", M, K, "main-back", false}, {"cb", M, F, "first", true}, {"cb", M, F, "second", false},
      {"cb", B, F, "bottom", true}},
     {"w:main-back", "cb:second", "cb:first"}},
    {"ChildOrderOnFrontThenBack",
     {{"w", T, K, "t3", false}, {"w", T, F, "t1", false}, {"w", T, F, "t2", false}, {"cb", B, F, "bottom", true}},
     {"w:t1", "w:t2", "w:t3", "cb:bottom"}},
    {"EmptyLayersFallThrough", {{"w", B, K, "deep", true}}, {"w:deep"}},
};

GuiInputCallback callbacks[] = {callback<0>, callback<1>, callback<2>, callback<3>, callback<4>};

class GuiRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(GuiRouting, OfferedInOrder) {
    const RoutingCase& rc = GetParam();
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        trace.clear();
        std::vector<Consumer> consumers(rc.placements.size());
        int next_callback = 0;
        gui_lock(gui);
        for(size_t i = 0; i < rc.placements.size(); i++) {
            const Placement& p = rc.placements[i];
            consumers[i] = Consumer{p.name, p.consumes};
            if(std::string(p.kind) == "w")
                add_widget(gui, p.layer, p.display, &consumers[i]);
            else
                gui_layer_add_input_callback(gui_get_layer(gui, p.layer), callbacks[next_callback++], &consumers[i]);
        }
        gui_unlock(gui);
        InputEvent event = {InputKeyOk, InputTypeShort, 1, 7};
        EXPECT_EQ(gui_input_put(gui, &event, 0), KivoStatusOk);
        kivo_delay_ms(20);
        EXPECT_EQ(trace, rc.offered);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    GuiRouting,
    ::testing::ValuesIn(routing_cases),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

TEST(Gui, LayerRootsAndTheBackMainLayerWidth) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        lv_display_t* front = gui->displays[GuiDisplayIdFront].lv_display;
        lv_display_t* back = gui->displays[GuiDisplayIdBack].lv_display;
        auto root = [&](GuiLayerId l, GuiDisplayId d) {
            return (lv_obj_t*)gui_layer_get_root_widget(gui_get_layer(gui, l), d);
        };
        EXPECT_EQ(root(S, F), lv_display_get_layer_sys(front));
        EXPECT_EQ(root(T, K), lv_display_get_layer_top(back));
        EXPECT_EQ(root(B, K), lv_display_get_layer_bottom(back));
        EXPECT_EQ(root(M, F), lv_display_get_screen_active(front));
        lv_obj_t* main_back = root(M, K);
        EXPECT_EQ(lv_obj_get_parent(main_back), lv_display_get_screen_active(back));
        lv_obj_update_layout(main_back);
        EXPECT_EQ(lv_obj_get_width(main_back), 148);
        EXPECT_EQ(lv_obj_get_height(main_back), 80);
        EXPECT_EQ(lv_obj_get_x(main_back), 0);
        EXPECT_EQ(lv_obj_get_y(main_back), 0);
        for(int l = 0; l < GuiLayerIdMax; l++)
            for(int d = 0; d < GuiDisplayIdMax; d++)
                EXPECT_FALSE(lv_obj_has_flag(root((GuiLayerId)l, (GuiDisplayId)d), LV_OBJ_FLAG_SCROLLABLE)) << l << d;
        EXPECT_EQ(lv_display_get_color_format(front), LV_COLOR_FORMAT_RGB888);
        EXPECT_EQ(lv_display_get_color_format(back), LV_COLOR_FORMAT_L8);
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(Gui, SixteenEventsQueueTheSeventeenthWaitsOrFails) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        trace.clear();
        static Consumer c{"sink", true};
        gui_layer_add_input_callback(gui_get_layer(gui, GuiLayerIdBottom), callback<0>, &c);
        // the GUI cannot take events while we hold its lock
        gui_lock(gui);
        for(uint32_t i = 0; i < 16; i++) {
            InputEvent e = {InputKeyDown, InputTypePress, 2, i};
            EXPECT_EQ(gui_input_put(gui, &e, 0), KivoStatusOk) << i;
        }
        InputEvent extra = {InputKeyUp, InputTypePress, 2, 99};
        EXPECT_EQ(gui_input_put(gui, &extra, 0), KivoStatusErrorResource);
        EXPECT_EQ(gui_input_put(gui, &extra, 5), KivoStatusErrorTimeout);
        gui_unlock(gui);
        kivo_delay_ms(20);
        // all sixteen, in order
        EXPECT_EQ(trace, std::vector<std::string>(16, "cb:sink"));
        EXPECT_EQ(sequence, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(Gui, RemovedCallbackIsNotAskedAndRemovingAgainIsHarmless) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        trace.clear();
        static Consumer a{"a", false}, b{"b", false};
        GuiLayer* layer = gui_get_layer(gui, GuiLayerIdTop);
        gui_layer_add_input_callback(layer, callback<0>, &a);
        gui_layer_add_input_callback(layer, callback<1>, &b);
        gui_layer_remove_input_callback(layer, callback<0>);
        gui_layer_remove_input_callback(layer, callback<0>);
        InputEvent e = {InputKeyBack, InputTypeLong, 0, 1};
        gui_input_put(gui, &e, 0);
        kivo_delay_ms(20);
        EXPECT_EQ(trace, std::vector<std::string>{"cb:b"});
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(Gui, LibraryWarningsReachTheLogUnderItsTag) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        EXPECT_EQ(lv_binfont_create("/ext/no/such.font"), nullptr);
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
    // one line, without the library's line feed
    EXPECT_NE(run.log.find("[W][Gui] \033[0m[Warn] lv_binfont_create: Font file /ext/no/such.font: open failed"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("open failed: 3\n\r\n"), std::string::npos);
}

TEST(Gui, BothDisplaysGetFramesOfTheirSize) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        (void)gui;
        kivo_delay_ms(100);
        display_double::Panel front = display_double::front();
        display_double::Panel back = display_double::back();
        EXPECT_GE(front.frames, 1u);
        EXPECT_GE(back.frames, 1u);
        EXPECT_EQ(front.pixels.size(), 72u * 16 * 3);
        EXPECT_EQ(back.pixels.size(), 160u * 80);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// A widget class with a style hook for each display.
std::vector<std::string> styled;
void style_front(Widget*) {
    styled.push_back("front");
}
void style_back(Widget*) {
    styled.push_back("back");
}
const WidgetClassData styled_data = {nullptr, {style_front, style_back}};
const lv_obj_class_t styled_class = {
    .base_class = &test_widget_class, // derived twice from "widget"
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = (void*)&styled_data,
    .name = "test-styled",
    .width_def = 0,
    .height_def = 0,
    .editable = 0,
    .group_def = 0,
    .instance_size = 0,
    .theme_inheritable = 0,
};

TEST(Gui, NewWidgetsGetTheirClasssStyleHookForTheirDisplayOnly) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        styled.clear();
        gui_lock(gui);
        auto make = [&](GuiLayerId layer, GuiDisplayId display) {
            lv_obj_t* parent = (lv_obj_t*)gui_layer_get_root_widget(gui_get_layer(gui, layer), display);
            lv_obj_t* obj = lv_obj_class_create_obj(&styled_class, parent);
            lv_obj_class_init_obj(obj);
            return obj;
        };
        make(GuiLayerIdMain, GuiDisplayIdBack);
        make(GuiLayerIdTop, GuiDisplayIdFront);
        lv_obj_t* nested = make(GuiLayerIdSystem, GuiDisplayIdBack);
        // a child inside a widget is announced too
        lv_obj_t* child = lv_obj_class_create_obj(&styled_class, nested);
        lv_obj_class_init_obj(child);
        // plain library objects are not widgets
        lv_obj_create(nested);
        // the widget base class has no class data: nothing to call
        widget_alloc((Widget*)nested);
        gui_unlock(gui);
        EXPECT_EQ(styled, (std::vector<std::string>{"back", "front", "back", "back"}));
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

lv_obj_t* box(Gui* gui, GuiLayerId layer, GuiDisplayId display, int x, int y, int w, int h, uint32_t colour) {
    lv_obj_t* obj = (lv_obj_t*)widget_alloc(gui_layer_get_root_widget(gui_get_layer(gui, layer), display));
    lv_obj_set_pos(obj, x, y);
    lv_obj_set_size(obj, w, h);
    lv_obj_set_style_bg_color(obj, lv_color_hex(colour), 0);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, 0);
    return obj;
}

// What the panels show of the four layers. Back (grey, 4 bits a pixel on
// the panel): the main layer filled mid grey over its 148 columns, the last
// 12 columns black (the screen); a white top-layer box at (20, 10) 40 x 30;
// a dark system-layer box at (40, 30) 30 x 30 over the white one; the label
// "Layers" at (80, 4) on the main layer, in the 9-pixel font and the grey
// (AAAAAA) the theme gives the main layer's plain root. Front: a red
// main-layer box at (0, 0) 30 x 16, a green top-layer box at (20, 4) 20 x 8
// over it, a blue system-layer box at (30, 6) 20 x 6 over both, and "GUI" in
// white at (52, 5) in the baked 5-pixel font (set on the label: the screen's
// own children get no font from the front theme).
TEST(Gui, LayersStackSystemOverTopOverMainOnBothPanels) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        box(gui, GuiLayerIdMain, GuiDisplayIdBack, 0, 0, LV_PCT(100), LV_PCT(100), 0x808080);
        box(gui, GuiLayerIdTop, GuiDisplayIdBack, 20, 10, 40, 30, 0xFFFFFF);
        box(gui, GuiLayerIdSystem, GuiDisplayIdBack, 40, 30, 30, 30, 0x404040);
        lv_obj_t* label = lv_label_create((lv_obj_t*)gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack));
        lv_label_set_text(label, "Layers");
        lv_obj_set_pos(label, 80, 4);
        box(gui, GuiLayerIdMain, GuiDisplayIdFront, 0, 0, 30, 16, 0xFF0000);
        box(gui, GuiLayerIdTop, GuiDisplayIdFront, 20, 4, 20, 8, 0x00FF00);
        box(gui, GuiLayerIdSystem, GuiDisplayIdFront, 30, 6, 20, 6, 0x0000FF);
        lv_obj_t* front_label = lv_label_create((lv_obj_t*)gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront));
        lv_label_set_text(front_label, "GUI");
        lv_obj_set_style_text_color(front_label, lv_color_white(), 0);
        lv_obj_set_style_text_font(front_label, &lv_font_dova_regular_5, 0);
        lv_obj_set_pos(front_label, 52, 5);
        gui_unlock(gui);
        kivo_delay_ms(50);
        EXPECT_EQ(display_double::compare_with_reference("layers_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("layers_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// The library's timers run from the service's 8 ms tick: a timer due every
// millisecond runs once a tick.
TEST(Gui, LibraryTimersRunEveryEightMilliseconds) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        static uint32_t runs = 0;
        static uint32_t first = 0, last = 0;
        gui_lock(gui);
        lv_timer_t* timer = lv_timer_create(
            [](lv_timer_t*) {
                if(runs++ == 0) first = kivo_get_tick();
                last = kivo_get_tick();
            },
            1,
            nullptr);
        gui_unlock(gui);
        kivo_delay_ms(800);
        gui_lock(gui);
        lv_timer_delete(timer);
        gui_unlock(gui);
        EXPECT_GE(runs, 99u);
        EXPECT_LE(runs, 101u);
        EXPECT_EQ((last - first) % 8, 0u);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Misuse of the interface stops the system.
TEST(GuiMisuse, FatalChecks) {
    struct {
        const char* name;
        std::function<void(Gui*)> body;
        const char* message;
    } cases[] = {
        {"layer id 4", [](Gui* gui) { gui_get_layer(gui, (GuiLayerId)4); }, "kivo_check failed"},
        {"display id 2",
         [](Gui* gui) { gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdTop), (GuiDisplayId)2); },
         "kivo_check failed"},
        {"null gui", [](Gui*) { gui_lock(nullptr); }, "kivo_check failed"},
        {"callback twice",
         [](Gui* gui) {
             GuiLayer* layer = gui_get_layer(gui, GuiLayerIdTop);
             gui_layer_add_input_callback(layer, callback<0>, nullptr);
             gui_layer_add_input_callback(layer, callback<0>, nullptr);
         },
         "Gui: input callback added twice"},
    };
    for(const auto& c : cases) {
        storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) { c.body(gui); });
        EXPECT_FALSE(run.finished()) << c.name;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << c.name << "\n" << run.log;
    }
}

} // namespace
