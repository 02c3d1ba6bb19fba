// The two display themes: which font each path gives, the styles each class
// gets on each display (exact class, states and parts), and what a person
// would notice: grey 9-pixel text and white labels on the back, 666666
// 5-pixel text and white labels on the front, the progress bars, the front
// menu parts that show only when their item is focused.
//
// The font registry is a test double here: each path gives a distinct font
// record (a copy of the library's default font), so the test can tell which
// path a style's font came from.

#include "runtime_harness.h"

#include <font_registry/font_registry.h>
#include <themes/lv_theme_tarvelo.h>

#include <lvgl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

// --- font registry double ----------------------------------------------------

struct FontRegistry {
    // The registry is only handled by pointer, so the double needs no state; this field just gives
    // the struct a member.
    int unused;
};
// Its address is published as the font registry record in make_displays, and the load function
// checks that every call gets it.
static FontRegistry registry_double;
// One font record per path; std::map nodes never move, so the pointers handed out stay valid as
// more paths are added.
static std::map<std::string, lv_font_t> fonts_by_path;
// Counts calls per path, so a test can check how often each font was asked for.
static std::map<std::string, int> loads_by_path;

// The first load of a path copies the library's default font into a new record, and later loads of
// that path return that same record. Comparing pointers therefore tells which path a style's font
// came from.
const lv_font_t* font_registry_load_font(FontRegistry* instance, const char* font_path) {
    EXPECT_EQ(instance, &registry_double);
    loads_by_path[font_path]++;
    auto it = fonts_by_path.find(font_path);
    if(it == fonts_by_path.end()) it = fonts_by_path.emplace(font_path, *lv_font_default()).first;
    return &it->second;
}

// Any unload fails the test, since a theme must hold its fonts for its whole life.
void font_registry_unload_font(FontRegistry*, const lv_font_t*) {
    ADD_FAILURE() << "the themes keep their fonts for ever";
}

// Throws std::out_of_range for a path that was never loaded, so the check fails loudly instead of
// comparing against a fresh record.
static const lv_font_t* font_of(const char* path) {
    return &fonts_by_path.at(path);
}

namespace {

// --- stand-ins of the GUI's widget classes (only their names matter) ---------

std::map<std::string, lv_obj_class_t> classes;

// Makes each named class once and returns the same record on later calls, since the themes tell
// classes apart by name and objects keep a pointer to their class. The listed label names derive
// from the library's label with its instance size, so label code can run on them; all other names
// are plain objects.
const lv_obj_class_t* class_named(const std::string& name) {
    auto it = classes.find(name);
    if(it != classes.end()) return &it->second;
    lv_obj_class_t cls{};
    bool label = name == "widget-label" || name == "dialog-text" || name == "dialog-text-sub" ||
                 name == "title-card-label" || name == "menu-sublabel" || name == "menu-arrow";
    cls.base_class = label ? &lv_label_class : &lv_obj_class;
    cls.instance_size = label ? sizeof(lv_label_t) : sizeof(lv_obj_t);
    cls.editable = LV_OBJ_CLASS_EDITABLE_INHERIT;
    cls.group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT;
    cls.theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE;
    classes[name] = cls;
    // The name is set after storing, from the map's own key, so it points at a string that lives
    // as long as the map rather than at the argument.
    lv_obj_class_t* stored = &classes[name];
    stored->name = classes.find(name)->first.c_str();
    return stored;
}

// The object is made in two steps; init is where the class constructors run and the display's
// theme is applied, so its styles are in place when this returns.
lv_obj_t* create(const std::string& name, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(class_named(name), parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

struct Displays {
    lv_display_t* back;
    lv_display_t* front;
    lv_theme_t* back_theme;
    lv_theme_t* front_theme;
};

// One byte a pixel for L8 at 160 x 80 and three for RGB888 at 72 x 16, matching the buffer sizes
// given to the displays in direct mode.
uint8_t back_pixels[160 * 80];
uint8_t front_pixels[72 * 16 * 3];

// The registry record has to exist before the themes are made, since making a theme loads its
// fonts through the registry; lv_init comes first because displays and themes need the library set
// up.
Displays make_displays() {
    lv_init();
    kivo_record_create(RECORD_FONT_REGISTRY, &registry_double);
    Displays d;
    d.back = lv_display_create(160, 80);
    lv_display_set_color_format(d.back, LV_COLOR_FORMAT_L8);
    lv_display_set_buffers(d.back, back_pixels, nullptr, sizeof(back_pixels), LV_DISPLAY_RENDER_MODE_DIRECT);
    d.front = lv_display_create(72, 16);
    lv_display_set_color_format(d.front, LV_COLOR_FORMAT_RGB888);
    lv_display_set_buffers(d.front, front_pixels, nullptr, sizeof(front_pixels), LV_DISPLAY_RENDER_MODE_DIRECT);
    // Each theme is made for its own display and then set on it, so objects later made on that
    // display's screens get its styles.
    d.back_theme = lv_theme_back_alloc(d.back);
    d.front_theme = lv_theme_front_alloc(d.front);
    lv_display_set_theme(d.back, d.back_theme);
    lv_display_set_theme(d.front, d.front_theme);
    return d;
}

// A style property of the object in its current state, as an integer
// (colours as 0xRRGGBB).
int64_t prop(lv_obj_t* obj, lv_style_prop_t p, lv_part_t part = LV_PART_MAIN) {
    // Goes through the library's style lookup for the given part and the object's current state,
    // so a state added before the call changes the result. A property no style sets gives the
    // library's default, such as 0x000000 for a plain label's text colour.
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, p);
    if(p == LV_STYLE_TEXT_COLOR || p == LV_STYLE_BG_COLOR || p == LV_STYLE_BG_GRAD_COLOR ||
       p == LV_STYLE_IMAGE_RECOLOR)
        return lv_color_to_int(v.color);
    return v.num;
}

// The back theme's normal font is the 9-pixel one and the front's is the 5-pixel one; the pointer
// checks rely on the double giving one record per path.
TEST(LvglThemes, FontsComeFromTheRegistryByPath) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        Displays d = make_displays();
        EXPECT_EQ(d.back_theme->font_small, font_of(FONT_REGISTRY_PATH_DOVA_REGULAR_5));
        EXPECT_EQ(d.back_theme->font_normal, font_of(FONT_REGISTRY_PATH_DOVA_REGULAR_9));
        EXPECT_EQ(d.back_theme->font_large, font_of(FONT_REGISTRY_PATH_DOVA_BOLD_10));
        EXPECT_EQ(d.front_theme->font_small, font_of(FONT_REGISTRY_PATH_DOVA_REGULAR_5));
        EXPECT_EQ(d.front_theme->font_normal, font_of(FONT_REGISTRY_PATH_DOVA_REGULAR_5));
        EXPECT_EQ(d.front_theme->font_large, font_of(FONT_REGISTRY_PATH_DOVA_REGULAR_7));
        // every font the styles name, loaded once per theme
        EXPECT_EQ(loads_by_path[FONT_REGISTRY_PATH_DOVA_REGULAR_14], 1);
        EXPECT_EQ(loads_by_path[FONT_REGISTRY_PATH_DOVA_REGULAR_7], 2);
        EXPECT_EQ(loads_by_path[FONT_REGISTRY_PATH_DOVA_REGULAR_5], 2);
        EXPECT_EQ(d.back_theme->disp, d.back);
        EXPECT_EQ(d.front_theme->disp, d.front);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

// Both screens are black; a plain object and a "widget" object share their theme's text colour and
// font, while a widget label inside either is white in that same font.
TEST(LvglThemes, LabelsAreWhiteInTheirWidgetsFont) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        Displays d = make_displays();
        const struct {
            lv_display_t* disp;
            uint32_t widget_text;
            const char* font_path;
        } cases[] = {
            {d.back, 0xAAAAAA, FONT_REGISTRY_PATH_DOVA_REGULAR_9},
            {d.front, 0x666666, FONT_REGISTRY_PATH_DOVA_REGULAR_5},
        };
        for(const auto& c : cases) {
            lv_obj_t* scr = lv_display_get_screen_active(c.disp);
            EXPECT_EQ(prop(scr, LV_STYLE_BG_COLOR), 0x000000);
            EXPECT_EQ(prop(scr, LV_STYLE_BG_OPA), LV_OPA_COVER);
            for(const char* widget_class : {"plain", "widget"}) {
                // A plain library object and a named widget class are expected to get the same
                // theme text styles.
                lv_obj_t* widget = std::string(widget_class) == "plain" ? lv_obj_create(scr) : create("widget", scr);
                EXPECT_EQ(prop(widget, LV_STYLE_TEXT_COLOR), c.widget_text) << widget_class;
                EXPECT_EQ(lv_obj_get_style_text_font(widget, LV_PART_MAIN), font_of(c.font_path)) << widget_class;
                // a label without local styles: white, in its widget's font
                lv_obj_t* label = create("widget-label", widget);
                // The label's white comes from its own class name, not from its parent.
                EXPECT_EQ(prop(label, LV_STYLE_TEXT_COLOR), 0xFFFFFF);
                EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), font_of(c.font_path));
            }
            // the library's own label is not a widget label: no theme style,
            // no font (the library's default is drawn)
            lv_obj_t* plain_label = lv_label_create(scr);
            // Null means no theme style set a font on it.
            EXPECT_EQ(lv_obj_get_style_text_font(plain_label, LV_PART_MAIN), nullptr);
            // Black is the library's default text colour, showing no theme colour reached this
            // label.
            EXPECT_EQ(prop(plain_label, LV_STYLE_TEXT_COLOR), 0x000000);
        }
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

// Each case builds a fresh object of the class on the chosen display's active screen, adds the
// state, and reads one property of one part. A value of 0 for a class that only the other theme
// knows shows this theme leaves it unstyled.
TEST(LvglThemes, StylesOfEachClassStateAndPart) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        Displays d = make_displays();
        // Short name that keeps the table rows short.
        const lv_style_prop_t W = LV_STYLE_WIDTH;
        struct Case {
            bool back;
            const char* cls; // "bar": the library's bar
            lv_state_t state;
            lv_part_t part;
            lv_style_prop_t p;
            // Colours as 0xRRGGBB and sizes as the library encodes them, so percentages are
            // written with lv_pct; for example the back progress bar's BG_OPA of 51 is 20 % of
            // 255.
            int64_t expected;
        };
        const Case cases[] = {
            // back display
            {true, "screen", 0, LV_PART_SCROLLBAR, W, 3},
            {true, "widget", 0, LV_PART_SCROLLBAR, LV_STYLE_BG_COLOR, 0xFFFFFF},
            {true, "bar", 0, LV_PART_INDICATOR, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {true, "widget-menu", 0, 0, LV_STYLE_PAD_RIGHT, 8},
            {true, "widget-var-item-list", 0, 0, LV_STYLE_PAD_ROW, 2},
            {true, "menu-item", 0, 0, LV_STYLE_TEXT_COLOR, 0xAAAAAA},
            {true, "menu-item", LV_STATE_FOCUSED, 0, LV_STYLE_TEXT_COLOR, 0x000000},
            {true, "menu-item", LV_STATE_FOCUSED, 0, LV_STYLE_BG_COLOR, 0xFFFFFF},
            {true, "menu-item", 0, 0, LV_STYLE_RADIUS, 4},
            {true, "menu-item", 0, 0, LV_STYLE_FLEX_CROSS_PLACE, LV_FLEX_ALIGN_CENTER},
            {true, "menu-icon", 0, 0, LV_STYLE_IMAGE_RECOLOR, 0xAAAAAA},
            {true, "menu-icon", LV_STATE_FOCUSED, 0, LV_STYLE_IMAGE_RECOLOR, 0x000000},
            {true, "menu-icon", 0, 0, LV_STYLE_MARGIN_RIGHT, 6},
            {true, "menu-sublabel", 0, 0, LV_STYLE_TEXT_OPA, 0},
            {true, "menu-sublabel", LV_STATE_FOCUSED, 0, LV_STYLE_TEXT_OPA, 255},
            {true, "menu-arrow", 0, 0, LV_STYLE_PAD_LEFT, 1},
            {true, "submenu-item", 0, 0, LV_STYLE_PAD_COLUMN, 3},
            {true, "submenu-cursor", 0, 0, LV_STYLE_MARGIN_RIGHT, -3},
            {true, "var-item-cursor", 0, 0, LV_STYLE_MARGIN_RIGHT, -3},
            {true, "var-item-editor", 0, 0, LV_STYLE_MARGIN_TOP, -2},
            {true, "var-item-editor", LV_STATE_EDITED, 0, LV_STYLE_BG_OPA, 255},
            {true, "var-item-arrow", LV_STATE_DISABLED, 0, LV_STYLE_TEXT_COLOR, 0xAAAAAA},
            {true, "widget-dialog", 0, 0, LV_STYLE_FLEX_FLOW, LV_FLEX_FLOW_COLUMN},
            {true, "dialog-text", 0, 0, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {true, "dialog-text", 0, 0, LV_STYLE_MARGIN_BOTTOM, 2},
            {true, "dialog-text-sub", 0, 0, LV_STYLE_MAX_WIDTH, lv_pct(60)},
            {true, "dialog-option", 0, 0, W, lv_pct(100)},
            {true, "dialog-cursor", LV_STATE_FOCUSED, 0, W, LV_SIZE_CONTENT},
            {true, "dialog-cursor", 0, 0, LV_STYLE_MARGIN_RIGHT, -3},
            {true, "widget", 0, LV_PART_SCROLLBAR, LV_STYLE_BG_OPA, 255},
            {true, "title-card-label", 0, 0, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {true, "title-card-container", 0, 0, LV_STYLE_PAD_COLUMN, 6},
            {true, "widget-qr_code", 0, 0, LV_STYLE_PAD_TOP, 4},
            {true, "widget-qr_code", 0, 0, LV_STYLE_BG_COLOR, 0xFFFFFF},
            {true, "widget-progress-bar", 0, 0, LV_STYLE_BG_OPA, 51},
            {true, "widget-progress-bar", 0, 0, LV_STYLE_BG_COLOR, 0xFFFFFF},
            {true, "widget-progress-bar-fill", 0, 0, LV_STYLE_BG_OPA, 255},
            {true, "widget-progress-bar-fill", 0, 0, LV_STYLE_RADIUS, 3},
            {true, "widget-anim-title-card", 0, 0, LV_STYLE_PAD_COLUMN, 0}, // a front class only
            // front display
            {false, "screen", 0, LV_PART_SCROLLBAR, W, 0},
            {false, "bar", 0, LV_PART_INDICATOR, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {false, "widget", 0, LV_PART_SCROLLBAR, LV_STYLE_BG_OPA, 0}, // no scroll-bar style
            {false, "menu-item", 0, 0, LV_STYLE_MARGIN_TOP, -1},
            {false, "menu-item", LV_STATE_FOCUSED, 0, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {false, "menu-icon", 0, 0, LV_STYLE_IMAGE_OPA, 0},
            {false, "menu-icon", LV_STATE_FOCUSED, 0, LV_STYLE_IMAGE_OPA, 255},
            {false, "menu-icon", 0, 0, LV_STYLE_MARGIN_RIGHT, 2},
            {false, "menu-icon-animated", 0, 0, LV_STYLE_OPA, 0},
            {false, "menu-icon-animated", LV_STATE_FOCUSED, 0, LV_STYLE_OPA, 255},
            {false, "menu-sublabel", 0, 0, LV_STYLE_TEXT_OPA, 0},
            {false, "menu-sublabel", LV_STATE_FOCUSED, 0, LV_STYLE_TEXT_OPA, 255},
            {false, "menu-sublabel", 0, 0, LV_STYLE_MAX_WIDTH, 26},
            {false, "menu-arrow", 0, 0, LV_STYLE_TEXT_OPA, 0},
            {false, "menu-arrow", LV_STATE_FOCUSED, 0, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {false, "widget-submenu", 0, 0, LV_STYLE_PAD_ROW, 1},
            {false, "submenu-item", 0, 0, LV_STYLE_MARGIN_TOP, -2},
            {false, "submenu-cursor", 0, 0, LV_STYLE_PAD_RIGHT, 1},
            {false, "dialog-cursor", LV_STATE_FOCUSED, 0, LV_STYLE_TEXT_OPA, 255},
            {false, "widget-dialog", 0, 0, LV_STYLE_FLEX_MAIN_PLACE, LV_FLEX_ALIGN_SPACE_BETWEEN},
            {false, "dialog-text", 0, 0, W, lv_pct(60)},
            {false, "dialog-text", 0, 0, LV_STYLE_TEXT_LINE_SPACE, -2},
            {false, "dialog-text-sub", 0, 0, LV_STYLE_TEXT_COLOR, 0x666666},
            {false, "dialog-option", LV_STATE_FOCUSED, 0, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {false, "var-item", 0, 0, LV_STYLE_MARGIN_TOP, -2},
            {false, "var-item-editor", LV_STATE_EDITED, 0, LV_STYLE_TEXT_COLOR, 0xFFFFFF},
            {false, "var-item-editor", 0, 0, LV_STYLE_PAD_LEFT, 2},
            {false, "var-item-cursor", LV_STATE_EDITED, 0, LV_STYLE_TEXT_OPA, 255},
            {false, "var-item-arrow", LV_STATE_DISABLED, 0, LV_STYLE_TEXT_COLOR, 0x666666},
            {false, "widget-anim-title-card", 0, 0, LV_STYLE_PAD_COLUMN, 2},
            {false, "widget-progress-bar", 0, 0, LV_STYLE_BG_COLOR, 0x333333},
            {false, "widget-progress-bar-fill", 0, 0, LV_STYLE_BG_COLOR, 0x104224},
            {false, "widget-progress-bar-fill", 0, 0, LV_STYLE_BG_GRAD_COLOR, 0x16A34A},
            {false, "widget-progress-bar-fill", 0, 0, LV_STYLE_BG_GRAD_DIR, LV_GRAD_DIR_HOR},
            {false, "widget-qr_code", 0, 0, LV_STYLE_BG_OPA, 0}, // a back class only
        };
        // Objects are never deleted, so the screens fill up over the loop; each case reads only
        // its own new object.
        for(const Case& c : cases) {
            lv_display_t* disp = c.back ? d.back : d.front;
            lv_obj_t* scr = lv_display_get_screen_active(disp);
            std::string cls = c.cls;
            // "screen" reads the active screen itself and "bar" makes the library's own bar; any
            // other name makes the named class.
            lv_obj_t* obj = cls == "screen" ? scr : cls == "bar" ? lv_bar_create(scr) : create(cls, scr);
            // State 0 means the default state, so nothing is added.
            if(c.state) lv_obj_add_state(obj, c.state);
            EXPECT_EQ(prop(obj, c.p, c.part), c.expected)
                << (c.back ? "back " : "front ") << c.cls << " state " << c.state << " part " << c.part
                << " prop " << c.p;
        }
        // scroll snapping of the front lists
        for(const char* cls : {"widget-menu", "widget-submenu", "widget-var-item-list"}) {
            // The same three list classes snap their rows to the centre on the front and do not
            // snap on the back.
            EXPECT_EQ(lv_obj_get_scroll_snap_y(create(cls, lv_display_get_screen_active(d.front))),
                      LV_SCROLL_SNAP_CENTER) << cls;
            EXPECT_EQ(lv_obj_get_scroll_snap_y(create(cls, lv_display_get_screen_active(d.back))),
                      LV_SCROLL_SNAP_NONE) << cls;
        }
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

} // namespace
