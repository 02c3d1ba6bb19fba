// Objects, classes, events, styles, layout (sizes, alignment, flex), timers,
// animations, groups and scrolling of the graphics library.
#include <string>
#include <vector>

#include "lv_test_fixture.h"

namespace {

// Compared as strings through str, so a failing check shows all four numbers together.
struct Geometry {
    int32_t x, y, w, h; // relative to the screen
};

// x and y are absolute screen coordinates taken from coords, not positions relative to the parent.
Geometry geo(const lv_obj_t* o)
{
    return {o->coords.x1, o->coords.y1, lv_obj_get_width(o), lv_obj_get_height(o)};
}

// Formats as "x,y wxh", for example "14,9 20x10".
std::string str(const Geometry& g)
{
    return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.w) + "x" + std::to_string(g.h);
}

using LvglLayout = LvglTest;

// A plain, unstyled 100 x 60 parent at (10, 5) with padding 4 (left/top) and 6 (right/bottom):
// its content area is 90 x 50 at (14, 9).
lv_obj_t* make_parent(lv_obj_t* scr)
{
    // The padding differs per side, so alignments to the right and bottom edges show whether the
    // right and bottom padding is used.
    lv_obj_t* p = lv_obj_create(scr);
    lv_obj_set_pos(p, 10, 5);
    lv_obj_set_size(p, 100, 60);
    lv_obj_set_style_pad_left(p, 4, 0);
    lv_obj_set_style_pad_top(p, 4, 0);
    lv_obj_set_style_pad_right(p, 6, 0);
    lv_obj_set_style_pad_bottom(p, 6, 0);
    return p;
}

// Percentages and alignment refer to the parent's 90 x 50 content area. CENTER gives x = 14 +
// (90-20)/2 = 49 and y = 9 + (50-10)/2 = 29. TOP_RIGHT gives 14 + 90 - 20 = 84. A width of 50 % is
// 45, a height of 20 % is 10, and a position of 10 % is 14 + 9 = 23 and 9 + 5 = 14.
TEST_F(LvglLayout, SizesAndInsideAlignments)
{
    display(160, 80, LV_COLOR_FORMAT_L8);
    struct Case {
        const char* name;
        int32_t w, h;
        lv_align_t align;
        int32_t x, y;
        Geometry expect;
    };
    const Case cases[] = {
        {"fixed top-left", 20, 10, LV_ALIGN_DEFAULT, 0, 0, {14, 9, 20, 10}},
        {"fixed with offset", 20, 10, LV_ALIGN_TOP_LEFT, 3, 2, {17, 11, 20, 10}},
        {"percent of content", LV_PCT(50), LV_PCT(20), LV_ALIGN_TOP_LEFT, 0, 0, {14, 9, 45, 10}},
        {"percent position", 10, 10, LV_ALIGN_TOP_LEFT, LV_PCT(10), LV_PCT(10), {23, 14, 10, 10}},
        {"top mid", 20, 10, LV_ALIGN_TOP_MID, 0, 0, {49, 9, 20, 10}},
        {"top right", 20, 10, LV_ALIGN_TOP_RIGHT, 0, 0, {84, 9, 20, 10}},
        {"left mid", 20, 10, LV_ALIGN_LEFT_MID, 0, 0, {14, 29, 20, 10}},
        {"center", 20, 10, LV_ALIGN_CENTER, 0, 0, {49, 29, 20, 10}},
        {"center with offset", 20, 10, LV_ALIGN_CENTER, -5, 5, {44, 34, 20, 10}},
        {"right mid", 20, 10, LV_ALIGN_RIGHT_MID, 0, 0, {84, 29, 20, 10}},
        {"bottom left", 20, 10, LV_ALIGN_BOTTOM_LEFT, 0, 0, {14, 49, 20, 10}},
        {"bottom mid", 20, 10, LV_ALIGN_BOTTOM_MID, 0, 0, {49, 49, 20, 10}},
        {"bottom right", 20, 10, LV_ALIGN_BOTTOM_RIGHT, 0, 0, {84, 49, 20, 10}},
        {"100 percent", LV_PCT(100), LV_PCT(100), LV_ALIGN_DEFAULT, 0, 0, {14, 9, 90, 50}},
    };
    for(const Case& c : cases) {
        // Each case gets its own parent, deleted afterwards, so earlier children cannot affect
        // later ones.
        lv_obj_t* p = make_parent(lv_screen_active());
        lv_obj_t* o = lv_obj_create(p);
        lv_obj_set_size(o, c.w, c.h);
        lv_obj_align(o, c.align, c.x, c.y);
        // Sizes and alignments are resolved lazily, so coordinates are only valid after a layout
        // update.
        lv_obj_update_layout(o);
        EXPECT_EQ(str(geo(o)), str(c.expect)) << c.name;
        lv_obj_delete(p);
    }
}

TEST_F(LvglLayout, ContentSizeFollowsChildrenPaddingAndMargins)
{
    display(160, 80, LV_COLOR_FORMAT_L8);
    lv_obj_t* box = lv_obj_create(lv_screen_active());
    lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(box, 3, 0);
    lv_obj_t* a = lv_obj_create(box);
    lv_obj_set_size(a, 10, 10);
    lv_obj_set_pos(a, 5, 0);
    lv_obj_t* b = lv_obj_create(box);
    lv_obj_set_size(b, 4, 4);
    lv_obj_set_pos(b, 0, 20);
    lv_obj_set_style_margin_bottom(b, 2, 0);
    lv_obj_set_style_margin_right(a, 1, 0);
    lv_obj_update_layout(box);
    // width: 3 + 5 + 10 + margin 1 + 3; height: 3 + 20 + 4 + margin 2 + 3
    EXPECT_EQ(lv_obj_get_width(box), 22);
    EXPECT_EQ(lv_obj_get_height(box), 32);
    // a hidden or floating child does not count
    lv_obj_t* far = lv_obj_create(box);
    lv_obj_set_size(far, 5, 5);
    lv_obj_set_pos(far, 100, 100);
    lv_obj_add_flag(far, LV_OBJ_FLAG_FLOATING);
    lv_obj_update_layout(box);
    EXPECT_EQ(lv_obj_get_width(box), 22);
    lv_obj_remove_flag(far, LV_OBJ_FLAG_FLOATING);
    lv_obj_update_layout(box);
    EXPECT_EQ(lv_obj_get_width(box), 3 + 100 + 5 + 3);
    // min and max clamp the size
    lv_obj_set_style_max_width(box, 50, 0);
    lv_obj_set_style_min_height(box, 200, 0);
    lv_obj_update_layout(box);
    EXPECT_EQ(lv_obj_get_width(box), 50);
    EXPECT_EQ(lv_obj_get_height(box), 200);
}

// The base spans x 50..79 and y 30..49. OUT_TOP gives y = 30 - 6 = 24, OUT_TOP_MID gives x = 50 +
// (30-10)/2 = 60, LEFT_MID gives y = 30 + (20-6)/2 = 37, OUT_RIGHT gives x = 80, and the inside
// BOTTOM_RIGHT gives (70, 44).
TEST_F(LvglLayout, AlignToOutsideAndInsideOfAnotherObject)
{
    display(160, 80, LV_COLOR_FORMAT_L8);
    struct Case {
        lv_align_t align;
        Geometry expect; // 10 x 6 object around a base of 30 x 20 at (50, 30)
    };
    const Case cases[] = {
        {LV_ALIGN_OUT_TOP_LEFT, {50, 24, 10, 6}},     {LV_ALIGN_OUT_TOP_MID, {60, 24, 10, 6}},
        {LV_ALIGN_OUT_TOP_RIGHT, {70, 24, 10, 6}},    {LV_ALIGN_OUT_BOTTOM_LEFT, {50, 50, 10, 6}},
        {LV_ALIGN_OUT_BOTTOM_MID, {60, 50, 10, 6}},   {LV_ALIGN_OUT_BOTTOM_RIGHT, {70, 50, 10, 6}},
        {LV_ALIGN_OUT_LEFT_TOP, {40, 30, 10, 6}},     {LV_ALIGN_OUT_LEFT_MID, {40, 37, 10, 6}},
        {LV_ALIGN_OUT_LEFT_BOTTOM, {40, 44, 10, 6}},  {LV_ALIGN_OUT_RIGHT_TOP, {80, 30, 10, 6}},
        {LV_ALIGN_OUT_RIGHT_MID, {80, 37, 10, 6}},    {LV_ALIGN_OUT_RIGHT_BOTTOM, {80, 44, 10, 6}},
        {LV_ALIGN_CENTER, {60, 37, 10, 6}},           {LV_ALIGN_TOP_LEFT, {50, 30, 10, 6}},
        {LV_ALIGN_BOTTOM_RIGHT, {70, 44, 10, 6}},
    };
    lv_obj_t* parent = lv_obj_create(lv_screen_active());
    lv_obj_set_size(parent, 150, 70);
    lv_obj_set_pos(parent, 2, 3);
    lv_obj_set_style_pad_all(parent, 5, 0);
    lv_obj_t* base = lv_obj_create(parent);
    lv_obj_set_size(base, 30, 20);
    lv_obj_set_pos(base, 43, 22); // 2 + 5 + 43 = 50, 3 + 5 + 22 = 30
    for(const Case& c : cases) {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_size(o, 10, 6);
        lv_obj_align_to(o, base, c.align, 0, 0);
        lv_obj_update_layout(o);
        EXPECT_EQ(str(geo(o)), str(c.expect)) << "align " << c.align;
        // Each probe is deleted, so the next case starts with the same children.
        lv_obj_delete(o);
    }
}

// An empty grow list means set_flex_grow is never called, leaving every item at its own size.
struct FlexCase {
    const char* name;
    lv_flex_flow_t flow;
    lv_flex_align_t main, cross, track;
    std::vector<uint8_t> grow;
    std::vector<Geometry> expect; // three items of 10 x 6, 14 x 8, 6 x 4 (before grow)
    lv_point_t translate_second = {0, 0}; // style translation of the second item
};

// Row end: the items plus two gaps take 34, so they start at 60 - 34 = 26, and cross center gives
// y = (30-6)/2 = 12. Space between splits the 30 free pixels into two gaps of 15 instead of 2,
// giving 0, 25 and 54. Reverse places the third item first. Column center starts at (30 - 22)/2 =
// 4. Column grow makes the middle item 30 - 6 - 4 - 4 = 16 high. Translating the second item by
// (-3,2) moves only that item from x 12 to 9, and the third stays at 28.
TEST_F(LvglLayout, FlexPlacesItemsAlongAndAcross)
{
    display(160, 80, LV_COLOR_FORMAT_L8);
    // container 60 x 30 at (0, 0), no padding, gaps 2
    const FlexCase cases[] = {
        {"row start", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, {},
         {{0, 0, 10, 6}, {12, 0, 14, 8}, {28, 0, 6, 4}}},
        {"row end, cross center", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START, {},
         {{26, 12, 10, 6}, {38, 11, 14, 8}, {54, 13, 6, 4}}},
        {"row center, cross end", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, {},
         {{13, 24, 10, 6}, {25, 22, 14, 8}, {41, 26, 6, 4}}},
        {"row space between", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_START,
         LV_FLEX_ALIGN_START, {}, {{0, 0, 10, 6}, {25, 0, 14, 8}, {54, 0, 6, 4}}},
        {"row space around", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_SPACE_AROUND, LV_FLEX_ALIGN_START,
         LV_FLEX_ALIGN_START, {}, {{4, 0, 10, 6}, {24, 0, 14, 8}, {48, 0, 6, 4}}},
        {"row space evenly", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_SPACE_EVENLY, LV_FLEX_ALIGN_START,
         LV_FLEX_ALIGN_START, {}, {{6, 0, 10, 6}, {24, 0, 14, 8}, {46, 0, 6, 4}}},
        {"row grow 1:2", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, {1, 0, 2},
         // 60 - 14 - two gaps = 42 free: 14 and 28
         {{0, 0, 14, 6}, {16, 0, 14, 8}, {32, 0, 28, 4}}},
        {"row reverse", LV_FLEX_FLOW_ROW_REVERSE, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, {},
         {{24, 0, 10, 6}, {8, 0, 14, 8}, {0, 0, 6, 4}}},
        {"column start", LV_FLEX_FLOW_COLUMN, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, {},
         {{0, 0, 10, 6}, {0, 8, 14, 8}, {0, 18, 6, 4}}},
        {"column center both", LV_FLEX_FLOW_COLUMN, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START,
         {}, {{25, 4, 10, 6}, {23, 12, 14, 8}, {27, 22, 6, 4}}},
        {"column grow", LV_FLEX_FLOW_COLUMN, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, {0, 1, 0},
         {{50, 0, 10, 6}, {46, 8, 14, 16}, {54, 26, 6, 4}}},
        {"row, second translated", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START,
         {}, {{0, 12, 10, 6}, {9, 13, 14, 8}, {28, 13, 6, 4}}, {-3, 2}},
        {"row wrap", LV_FLEX_FLOW_ROW_WRAP, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, {},
         {{0, 0, 10, 6}, {12, 0, 14, 8}, {28, 0, 6, 4}}},
    };
    for(const FlexCase& c : cases) {
        lv_obj_t* cont = lv_obj_create(lv_screen_active());
        lv_obj_set_size(cont, 60, 30);
        lv_obj_set_style_pad_gap(cont, 2, 0);
        lv_obj_set_flex_flow(cont, c.flow);
        lv_obj_set_flex_align(cont, c.main, c.cross, c.track);
        const int32_t sizes[3][2] = {{10, 6}, {14, 8}, {6, 4}};
        lv_obj_t* items[3];
        for(int i = 0; i < 3; i++) {
            items[i] = lv_obj_create(cont);
            lv_obj_set_size(items[i], sizes[i][0], sizes[i][1]);
            if(!c.grow.empty()) lv_obj_set_flex_grow(items[i], c.grow[i]);
        }
        // Applied in every case, including the translation (0,0), so only the one case with a
        // non-zero value differs.
        lv_obj_set_style_translate_x(items[1], c.translate_second.x, 0);
        lv_obj_set_style_translate_y(items[1], c.translate_second.y, 0);
        lv_obj_update_layout(cont);
        for(int i = 0; i < 3; i++) EXPECT_EQ(str(geo(items[i])), str(c.expect[i])) << c.name << " item " << i;
        lv_obj_delete(cont);
    }
}

TEST_F(LvglLayout, FlexWrapsIntoTracksAndContentSizedContainerGrows)
{
    display(160, 80, LV_COLOR_FORMAT_L8);
    lv_obj_t* cont = lv_obj_create(lv_screen_active());
    lv_obj_set_size(cont, 30, 40);
    lv_obj_set_style_pad_gap(cont, 1, 0);
    lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_ROW_WRAP);
    lv_obj_t* items[4];
    for(auto& it : items) {
        it = lv_obj_create(cont);
        lv_obj_set_size(it, 12, 5);
    }
    lv_obj_update_layout(cont);
    // two items a track: 12 + 1 + 12 = 25 <= 30, a third would need 38
    EXPECT_EQ(str(geo(items[0])), "0,0 12x5");
    EXPECT_EQ(str(geo(items[1])), "13,0 12x5");
    EXPECT_EQ(str(geo(items[2])), "0,6 12x5");
    EXPECT_EQ(str(geo(items[3])), "13,6 12x5");

    // a content-sized row with margins: sizes add up, items keep their own size
    lv_obj_t* row = lv_obj_create(lv_screen_active());
    lv_obj_set_size(row, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_pos(row, 0, 50);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_column(row, 4, 0);
    lv_obj_t* r1 = lv_obj_create(row);
    lv_obj_set_size(r1, 8, 8);
    lv_obj_t* r2 = lv_obj_create(row);
    lv_obj_set_size(r2, 5, 3);
    lv_obj_set_style_margin_left(r2, 2, 0);
    lv_obj_set_style_margin_bottom(r2, 7, 0);
    lv_obj_set_flex_grow(r2, 1); // no free space to share in a content-sized row
    lv_obj_update_layout(row);
    // r2 sits after r1, the column gap and its own left margin: 8 + 4 + 2 = 14. The row's height
    // is its tallest margin box, 3 + 7 = 10.
    EXPECT_EQ(str(geo(r2)), "14,50 5x3");
    EXPECT_EQ(lv_obj_get_width(row), 8 + 4 + 2 + 5);
    EXPECT_EQ(lv_obj_get_height(row), 10);

    // an item taken out of the layout is placed by its alignment
    lv_obj_t* out = lv_obj_create(row);
    lv_obj_set_size(out, 3, 3);
    lv_obj_add_flag(out, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_align(out, LV_ALIGN_RIGHT_MID, 0, 0);
    lv_obj_update_layout(row);
    // With RIGHT_MID inside the 19 x 10 row: x = 19 - 3 = 16 and y = 50 + 5 - 1 = 54.
    EXPECT_EQ(str(geo(out)), str({19 - 3, 50 + 10 / 2 - 3 / 2, 3, 3}));
}

using LvglObj = LvglTest;

// Shared by the callbacks below, which cannot capture state; the test clears it before the steps
// it checks.
struct Trace {
    std::vector<std::string> lines;
};
Trace trace;

// lv_obj_t comes first so a library object pointer can be cast to my_obj_t; instance_size makes
// creation reserve room for value.
struct my_obj_t {
    lv_obj_t obj;
    int value;
};

// Records the bg_opa that theme_style gave the object, showing the theme was applied before this
// constructor ran.
void my_constructor(const lv_obj_class_t*, lv_obj_t* obj)
{
    // the theme ran first: its style is already on the object
    trace.lines.push_back("construct bg_opa=" + std::to_string(lv_obj_get_style_bg_opa(obj, LV_PART_MAIN)));
    reinterpret_cast<my_obj_t*>(obj)->value = 42;
}

// Reads the 42 set by the constructor, showing the object is still intact when its destructor
// runs.
void my_destructor(const lv_obj_class_t*, lv_obj_t* obj)
{
    trace.lines.push_back("destruct " + std::to_string(reinterpret_cast<my_obj_t*>(obj)->value));
}

// The base handler runs first; a result other than OK means the object is gone and must not be
// touched.
void my_event(const lv_obj_class_t* cls, lv_event_t* e)
{
    if(lv_obj_event_base(cls, e) != LV_RESULT_OK) return;
    if(lv_event_get_code(e) == LV_EVENT_CHILD_CREATED) trace.lines.push_back("child created");
}

// A width default of LV_PCT(50) gives 80 on the 160-wide screen. With theme_inheritable set, the
// theme also runs its rule for the base class.
const lv_obj_class_t my_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = my_constructor,
    .destructor_cb = my_destructor,
    .event_cb = my_event,
    .user_data = nullptr,
    .name = "my",
    .width_def = LV_PCT(50),
    .height_def = 0,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(my_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

lv_style_t theme_style;
// lv_obj_check_type matches only the exact class, so for my_class objects this rule runs only
// through theme inheritance, and those objects are logged as "obj".
void theme_apply(lv_theme_t*, lv_obj_t* obj)
{
    if(lv_obj_check_type(obj, &lv_obj_class)) {
        lv_obj_add_style(obj, &theme_style, 0);
        trace.lines.push_back(std::string("theme ") + obj->class_p->name);
    }
}

void on_display_create(lv_event_t* e)
{
    // The parameter of the display's CREATE event is the new object; the user data is the 1 given
    // when the callback was added.
    auto* obj = static_cast<lv_obj_t*>(lv_event_get_param(e));
    trace.lines.push_back(std::string("display create ") + obj->class_p->name + " user=" +
                          std::to_string(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))));
}

TEST_F(LvglObj, ClassThemeConstructorAndEventsInOrder)
{
    lvtest::Display* d = display(160, 80, LV_COLOR_FORMAT_L8);
    lv_style_init(&theme_style);
    lv_style_set_bg_opa(&theme_style, 77);
    lv_theme_t theme = {};
    theme.apply_cb = theme_apply;
    // The display keeps a pointer to this stack theme, which is why the test resets it before
    // returning.
    lv_display_set_theme(d->disp, &theme);
    lv_display_add_event_cb(d->disp, on_display_create, LV_EVENT_CREATE, reinterpret_cast<void*>(1));
    trace.lines.clear();

    // Creation is split in two: create_obj allocates and links the object, and init_obj applies
    // the theme, runs the constructor and sends the create events.
    lv_obj_t* parent = lv_obj_class_create_obj(&my_class, lv_screen_active());
    lv_obj_class_init_obj(parent);
    lv_obj_t* child = lv_obj_create(parent);
    lv_obj_update_layout(parent);
    // default size from the class: 50 % of the screen width, height from the base class
    EXPECT_EQ(lv_obj_get_width(parent), 80);
    EXPECT_EQ(lv_obj_get_height(parent), LV_DPI_DEF);
    EXPECT_TRUE(lv_obj_has_class(parent, &lv_obj_class));
    EXPECT_FALSE(lv_obj_check_type(parent, &lv_obj_class));
    lv_obj_delete(parent);
    const std::vector<std::string> expect = {
        // theme-inheritable: the rule for the base class applies to the derived object too
        // (the theme sees the object as its base class while that rule runs)
        "theme obj",
        "construct bg_opa=77",
        "display create my user=1",
        "theme obj",
        "child created",
        "display create obj user=1",
        "destruct 42",
    };
    EXPECT_EQ(trace.lines, expect);
    (void)child;
    // Clears the pointer to the local theme and frees the style's properties before both go away.
    lv_display_set_theme(d->disp, nullptr);
    lv_style_reset(&theme_style);
}

int deleted_count;
void count_delete(lv_event_t*)
{
    deleted_count++;
}

// Deleting a also deletes b and c, and each sends its own DELETE (3 in all). The root gets a
// single CHILD_DELETED, for its direct child only.
TEST_F(LvglObj, DeletingAnObjectDeletesItsSubtreeAndTellsTheParent)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* root = lv_obj_create(lv_screen_active());
    deleted_count = 0;
    lv_obj_t* a = lv_obj_create(root);
    lv_obj_t* b = lv_obj_create(a);
    lv_obj_t* c = lv_obj_create(b);
    for(lv_obj_t* o : {a, b, c}) lv_obj_add_event_cb(o, count_delete, LV_EVENT_DELETE, nullptr);
    int child_deleted = 0;
    lv_obj_add_event_cb(
        root, [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); }, LV_EVENT_CHILD_DELETED,
        &child_deleted);
    EXPECT_EQ(lv_obj_get_child_count(root), 1u);
    lv_obj_delete(a);
    EXPECT_EQ(deleted_count, 3);
    EXPECT_EQ(child_deleted, 1);
    EXPECT_EQ(lv_obj_get_child_count(root), 0u);
    EXPECT_FALSE(lv_obj_is_valid(b));
    EXPECT_TRUE(lv_obj_is_valid(root));
    // child index helpers
    lv_obj_t* x = lv_obj_create(root);
    lv_obj_t* y = lv_obj_create(root);
    // An index of -1 counts from the end. move_background moves y to index 0, and an index past
    // the end yields null.
    EXPECT_EQ(lv_obj_get_child(root, -1), y);
    EXPECT_EQ(lv_obj_get_index(x), 0);
    lv_obj_move_background(y);
    EXPECT_EQ(lv_obj_get_child(root, 0), y);
    EXPECT_EQ(lv_obj_get_child(root, 5), nullptr);
}

TEST_F(LvglObj, StyleCascadeStatesLocalSharedAndInheritance)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* parent = lv_obj_create(lv_screen_active());
    lv_obj_t* obj = lv_obj_create(parent);
    // Stack styles must outlive every object using them, so parent is deleted before the resets
    // below.
    lv_style_t base;
    lv_style_t focused;
    lv_style_t later;
    lv_style_init(&base);
    lv_style_init(&focused);
    lv_style_init(&later);
    lv_style_set_bg_color(&base, lv_color_hex(0x111111));
    lv_style_set_radius(&base, 3);
    lv_style_set_bg_color(&focused, lv_color_hex(0x222222));
    lv_style_set_radius(&later, 7);
    lv_obj_add_style(obj, &base, 0);
    lv_obj_add_style(obj, &focused, LV_STATE_FOCUSED);
    lv_obj_add_style(obj, &later, 0);

    EXPECT_EQ(lv_color_to_int(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)), 0x111111u);
    // the newer style wins for the same state
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 7);
    lv_obj_add_state(obj, LV_STATE_FOCUSED | LV_STATE_PRESSED);
    // a style of a state the object has wins over the default state
    EXPECT_EQ(lv_color_to_int(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)), 0x222222u);
    // a local style wins over shared ones
    lv_obj_set_style_bg_color(obj, lv_color_hex(0x333333), LV_STATE_FOCUSED);
    EXPECT_EQ(lv_color_to_int(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)), 0x333333u);
    // PRESSED remains, but only FOCUSED had styles, so the base colour is back.
    lv_obj_remove_state(obj, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_color_to_int(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)), 0x111111u);
    // parts are separate
    lv_obj_set_style_bg_opa(obj, 9, LV_PART_INDICATOR);
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_INDICATOR), 9);
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_MAIN), LV_OPA_TRANSP);
    // text properties are inherited from the parent, others are not
    lv_obj_set_style_text_color(parent, lv_color_hex(0xABCDEF), 0);
    lv_obj_set_style_radius(parent, 11, 0);
    EXPECT_EQ(lv_color_to_int(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), 0xABCDEFu);
    // The parent's radius of 11 is not inherited, so removing later reveals base's 3.
    lv_obj_remove_style(obj, &later, 0);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 3);
    // opacity multiplies down the tree
    lv_obj_set_style_opa(parent, 128, 0);
    lv_obj_set_style_opa(obj, 128, 0);
    // The opacities multiply: 128 * 128 / 256 = 64.
    EXPECT_EQ(lv_obj_get_style_opa_recursive(obj, LV_PART_MAIN), 64);
    lv_obj_delete(parent);
    lv_style_reset(&base);
    lv_style_reset(&focused);
    lv_style_reset(&later);
}

TEST_F(LvglObj, StyleCheckStopsOnAnUninitialisedStyle)
{
    // With LV_USE_ASSERT_STYLE on, setting a property on a style that lv_style_init never prepared
    // fails the check and ends the process.
    EXPECT_DEATH(
        {
            lv_style_t s;
            memset(&s, 0x5A, sizeof(s));
            lv_style_set_radius(&s, 1);
        },
        "LVGL Assert");
}

// Created at 1000 with a 10 ms period, so the runs fall at 1010, 1020 and 1030. After 3 runs the
// repeat count ends the timer, so t is never deleted by hand.
TEST_F(LvglObj, TimersRunAtTheirPeriodAndRepeatCount)
{
    std::vector<uint32_t> runs;
    lv_timer_t* t = lv_timer_create(
        [](lv_timer_t* tm) { static_cast<std::vector<uint32_t>*>(tm->user_data)->push_back(lvtest::now_ms); }, 10,
        &runs);
    lv_timer_set_repeat_count(t, 3);
    lvtest::advance(50);
    EXPECT_EQ(runs, (std::vector<uint32_t>{1010, 1020, 1030}));
    // a paused, made-ready and resumed timer runs at once
    runs.clear();
    lv_timer_t* p = lv_timer_create(
        [](lv_timer_t* tm) { static_cast<std::vector<uint32_t>*>(tm->user_data)->push_back(lvtest::now_ms); }, 100,
        &runs);
    // Created at 1050 and paused until 1250. ready makes it due, so the very next tick, 1251, runs
    // it.
    lv_timer_pause(p);
    lvtest::advance(200);
    EXPECT_TRUE(runs.empty());
    lv_timer_resume(p);
    lv_timer_ready(p);
    lvtest::advance(1);
    EXPECT_EQ(runs, (std::vector<uint32_t>{1251}));
    lv_timer_delete(p);
}

// The display is created at 1000 with its whole screen invalid, so the 16 ms refresh timer first
// flushes at 1016, not at 1015.
TEST_F(LvglObj, PeriodicHandlerRefreshesTheDisplayEvery16ms)
{
    lvtest::Display* d = display(72, 16, LV_COLOR_FORMAT_RGB888);
    lvtest::advance(15);
    EXPECT_EQ(d->flushes, 0);
    lvtest::advance(1);
    int first = d->flushes;
    EXPECT_EQ(first, 1);
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_obj_set_size(o, 4, 4);
    // nothing happens before the period is over
    for(int i = 0; i < 15; i++) {
        lvtest::now_ms++;
        lv_timer_periodic_handler();
    }
    EXPECT_EQ(d->flushes, first);
    lvtest::now_ms++;
    lv_timer_periodic_handler();
    EXPECT_EQ(d->flushes, first + 1);
    // nothing invalid: no flush
    lvtest::advance(100);
    EXPECT_EQ(d->flushes, first + 1);
    // only the changed object's area is flushed (its old and new place joined)
    lv_obj_set_pos(o, 10, 2);
    lvtest::advance(16);
    EXPECT_EQ(d->flushes, first + 2);
    EXPECT_EQ(d->last_area.x2, 13);
    EXPECT_EQ(d->last_area.y2, 5);
}

TEST_F(LvglObj, AnimationMovesTheValueLinearlyAndEnds)
{
    std::vector<int32_t> seen;
    static std::vector<int32_t>* sink;
    sink = &seen;
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, &seen);
    lv_anim_set_exec_cb(&a, [](void*, int32_t v) { sink->push_back(v); });
    lv_anim_set_values(&a, 0, 100);
    lv_anim_set_duration(&a, 64);
    bool done = false;
    lv_anim_set_user_data(&a, &done);
    lv_anim_set_completed_cb(&a, [](lv_anim_t* an) { *static_cast<bool*>(lv_anim_get_user_data(an)) = true; });
    lv_anim_start(&a);
    lvtest::advance(100);
    EXPECT_TRUE(done);
    // The values move linearly in 16 ms steps over the 64 ms, so each step adds 100 * 16 / 64 =
    // 25.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    EXPECT_EQ(lv_anim_count_running(), 0u);
}

TEST_F(LvglObj, GroupFocusMovesWithOrWithoutWrap)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_group_t* g = lv_group_create();
    lv_obj_t* items[3];
    int focus_events = 0;
    // focus_events is a local reached through a pointer in the user data; the group is deleted
    // before the function returns.
    for(auto& it : items) {
        it = lv_obj_create(lv_screen_active());
        lv_obj_add_event_cb(
            it, [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); }, LV_EVENT_FOCUSED,
            &focus_events);
        lv_group_add_obj(g, it);
    }
    EXPECT_EQ(lv_group_get_focused(g), items[0]);
    EXPECT_TRUE(lv_obj_has_state(items[0], LV_STATE_FOCUSED));
    lv_group_set_wrap(g, false);
    lv_group_focus_prev(g);
    EXPECT_EQ(lv_group_get_focused(g), items[0]);
    lv_group_focus_next(g);
    lv_group_focus_next(g);
    lv_group_focus_next(g);
    EXPECT_EQ(lv_group_get_focused(g), items[2]);
    EXPECT_FALSE(lv_obj_has_state(items[0], LV_STATE_FOCUSED));
    lv_group_set_wrap(g, true);
    lv_group_focus_next(g);
    EXPECT_EQ(lv_group_get_focused(g), items[0]);
    lv_group_set_editing(g, true);
    EXPECT_TRUE(lv_obj_has_state(items[0], LV_STATE_EDITED));
    lv_obj_delete(items[0]);
    EXPECT_EQ(lv_group_get_obj_count(g), 2u);
    EXPECT_EQ(lv_group_get_focused(g), items[1]);
    lv_group_delete(g);
    // One FOCUSED when the first object is added, two for moving to items 1 and 2 (the third next
    // stays at the end), one for wrapping back to item 0, and one when deleting item 0 moves focus
    // to item 1.
    EXPECT_EQ(focus_events, 1 + 2 + 1 + 1);
}

TEST_F(LvglObj, ScrollMovesChildrenAndBoundedScrollStopsAtTheEnds)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* list = lv_obj_create(lv_screen_active());
    lv_obj_set_size(list, 40, 20);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* items[5];
    for(auto& it : items) {
        it = lv_obj_create(list);
        lv_obj_set_size(it, 40, 10);
    }
    lv_obj_update_layout(list);
    // Five items of 10 in a 20-high list: 50 - 20 = 30 can be scrolled below.
    EXPECT_EQ(lv_obj_get_scroll_bottom(list), 30);
    // A negative dy moves the content up: items[0] goes to -12 and the scroll position becomes 12.
    lv_obj_scroll_by(list, 0, -12, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 12);
    EXPECT_EQ(items[0]->coords.y1, -12);
    // The bounded variant clamps the position to 0..30 instead of overshooting.
    lv_obj_scroll_by_bounded(list, 0, -100, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 30);
    lv_obj_scroll_by_bounded(list, 0, 100, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    // scrolling to a child with centre snapping centres it
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_CENTER);
    lv_obj_scroll_to_view(items[2], LV_ANIM_OFF);
    // Centre snap puts a 10-high item in the 20-high list at (20 - 10)/2 = 5.
    EXPECT_EQ(items[2]->coords.y1, 5);
    // the layout keeps the scroll offset
    lv_obj_mark_layout_as_dirty(list);
    lv_obj_update_layout(list);
    EXPECT_EQ(items[2]->coords.y1, 5);
}

} // namespace

namespace {

using LvglWidgets = LvglTest;

// Without a set width the label takes the width of its text. Narrowing it to "Installing" plus 2
// pixels moves "update" to a second line. Line spacing is added once between the two lines.
TEST_F(LvglWidgets, LabelSizesToItsTextAndWrapsAtAGivenWidth)
{
    display(160, 80, LV_COLOR_FORMAT_L8);
    const lv_font_t* font = lv_font_default();
    lv_obj_t* l = lv_label_create(lv_screen_active());
    lv_label_set_text(l, "Installing update");
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_width(l), lv_text_get_width("Installing update", 17, font, 0));
    EXPECT_EQ(lv_obj_get_height(l), lv_font_get_line_height(font));
    // a fixed width wraps the words; the height follows the lines
    lv_obj_set_width(l, lv_text_get_width("Installing", 10, font, 0) + 2);
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_height(l), 2 * lv_font_get_line_height(font));
    // line spacing adds between lines
    lv_obj_set_style_text_line_space(l, 3, 0);
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_height(l), 2 * lv_font_get_line_height(font) + 3);
    // setting the label's own text, and formatting
    lv_label_set_text(l, lv_label_get_text(l));
    EXPECT_STREQ(lv_label_get_text(l), "Installing update");
    lv_label_set_text_fmt(l, "%u%%", 42u);
    EXPECT_STREQ(lv_label_get_text(l), "42%");
    lv_label_ins_text(l, 0, ">");
    // Inserting ">" at 0 gives ">42%", and cutting 1 character at position 1 removes the "4".
    lv_label_cut_text(l, 1, 1);
    EXPECT_STREQ(lv_label_get_text(l), ">2%");
    // an empty label is one line high
    lv_label_set_text(l, "");
    lv_obj_set_width(l, LV_SIZE_CONTENT);
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_width(l), 0);
    EXPECT_EQ(lv_obj_get_height(l), lv_font_get_line_height(font));
}

// colour of one RGB888 frame pixel as 0xRRGGBB
uint32_t pixel(const lvtest::Display* d, int32_t x, int32_t y)
{
    // The frame stores blue first, so the bytes are reversed into 0xRRGGBB.
    const uint8_t* p = &d->buf[(static_cast<size_t>(y) * d->w + x) * 3];
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Each square overlaps the one from the layer below it, and the upper layer wins. Pixel 55 lies
// past every square, which end at 50. The first render flushes the full width, so x2 is 71.
TEST_F(LvglWidgets, LayersStackSystemOverTopOverScreenOverBottom)
{
    lvtest::Display* d = display(72, 16, LV_COLOR_FORMAT_RGB888);
    auto square = [](lv_obj_t* parent, int32_t x, uint32_t color) {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_size(o, 20, 10);
        lv_obj_set_pos(o, x, 0);
        lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
        lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    };
    // each layer's square starts 10 pixels further right, overlapping the one below
    square(lv_display_get_layer_bottom(d->disp), 0, 0xFF0000);
    square(lv_display_get_screen_active(d->disp), 10, 0x00FF00);
    square(lv_display_get_layer_top(d->disp), 20, 0x0000FF);
    square(lv_display_get_layer_sys(d->disp), 30, 0xFFFFFF);
    lvtest::render(d);
    EXPECT_EQ(pixel(d, 5, 5), 0xFF0000u);
    EXPECT_EQ(pixel(d, 15, 5), 0x00FF00u);
    EXPECT_EQ(pixel(d, 25, 5), 0x0000FFu);
    EXPECT_EQ(pixel(d, 35, 5), 0xFFFFFFu);
    EXPECT_EQ(pixel(d, 55, 5), 0x000000u);
    EXPECT_EQ(d->last_area.x2, 71);
}

TEST_F(LvglWidgets, ImageRefusesAnUnreadableSourceAndKeepsNone)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    // Static, because the log callback is a lambda without captures, passed as a C function
    // pointer.
    static std::string log;
    log.clear();
    lv_log_register_print_cb([](lv_log_level_t, const char* text) { log += text; });
    lv_obj_t* img = lv_image_create(lv_screen_active());
    static const uint8_t px[4 * 3 * 2] = {0};
    lv_image_dsc_t dsc = {};
    dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
    dsc.header.cf = LV_COLOR_FORMAT_RGB888;
    dsc.header.w = 4;
    dsc.header.h = 2;
    // A stride of 4 * 3 = 12 makes the descriptor's 24 bytes exactly two rows.
    dsc.header.stride = 12;
    dsc.data_size = sizeof(px);
    dsc.data = px;
    lv_image_set_src(img, &dsc);
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_image_get_src(img), &dsc);
    EXPECT_EQ(lv_obj_get_width(img), 4);
    EXPECT_EQ(lv_obj_get_height(img), 2);
    lv_image_set_src(img, nullptr);
    EXPECT_EQ(lv_image_get_src(img), nullptr);
    // No drive "Z" is set up, so the info query fails, the failure is logged, and the image is
    // left with no source.
    lv_image_set_src(img, "Z:/no/such.image");
    EXPECT_EQ(lv_image_get_src(img), nullptr);
    EXPECT_NE(log.find("failed to get image info: Z:/no/such.image"), std::string::npos) << log;
    lv_log_register_print_cb(nullptr);
}

// 104 wide with padding 2 gives a 100-pixel content area, so a value of 25 out of the default
// range 0..100 fills 25 pixels from x 2.
TEST_F(LvglWidgets, BarValueIsClampedAndFillsItsShareOfTheContentArea)
{
    display(160, 80, LV_COLOR_FORMAT_L8);
    lv_obj_t* bar = lv_bar_create(lv_screen_active());
    lv_obj_set_size(bar, 104, 6);
    lv_obj_set_style_pad_all(bar, 2, 0);
    lv_bar_set_value(bar, 25, LV_ANIM_OFF);
    lv_refr_now(nullptr);
    auto* b = reinterpret_cast<lv_bar_t*>(bar);
    EXPECT_EQ(lv_area_get_width(&b->indic_area), 25);
    EXPECT_EQ(b->indic_area.x1, 2);
    lv_bar_set_value(bar, 150, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), 100);
    lv_bar_set_range(bar, -50, 50);
    lv_bar_set_mode(bar, LV_BAR_MODE_SYMMETRICAL);
    // In symmetrical mode the indicator starts at zero, the middle at 2 + 50, and reaches -25 at 2
    // + 25; x2 is inclusive, hence the -1.
    lv_bar_set_value(bar, -25, LV_ANIM_OFF);
    lv_obj_invalidate(bar);
    lv_refr_now(nullptr);
    EXPECT_EQ(b->indic_area.x1, 2 + 25);
    EXPECT_EQ(b->indic_area.x2, 2 + 50 - 1);
    // with an animation time the value moves there over it
    lv_obj_set_style_anim_duration(bar, 100, 0);
    lv_bar_set_value(bar, 25, LV_ANIM_ON);
    // Straight after an animated set, the value read back is still the old -25, and it reaches 25
    // once the 100 ms duration has passed.
    EXPECT_EQ(lv_bar_get_value(bar), -25);
    lvtest::advance(200);
    EXPECT_EQ(lv_bar_get_value(bar), 25);
}

} // namespace

namespace {

using LvglSnap = LvglTest;

TEST_F(LvglSnap, UpdateSnapScrollsTheNearestChildToTheSnapPoint)
{
    display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* list = lv_obj_create(lv_screen_active());
    lv_obj_set_size(list, 40, 20);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* items[5];
    for(auto& it : items) {
        it = lv_obj_create(list);
        lv_obj_set_size(it, 40, 10);
    }
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_START);
    lv_obj_update_layout(list);
    // scrolled by 13: item 1 (now at -3) is nearest to the top and snaps there
    lv_obj_scroll_by(list, 0, -13, LV_ANIM_OFF);
    // After the 13-pixel scroll the items sit at -13, -3, 7 and so on. Item 1 is closest to the
    // top, so the list scrolls back to 10.
    lv_obj_update_snap(list, LV_ANIM_OFF);
    EXPECT_EQ(items[1]->coords.y1, 0);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 10);
    // an object without the snappable flag is skipped
    lv_obj_remove_flag(items[2], LV_OBJ_FLAG_SNAPPABLE);
    lv_obj_scroll_by(list, 0, -12, LV_ANIM_OFF); // item 1 at -12, item 2 at -2 (skipped), item 3 at 8
    lv_obj_update_snap(list, LV_ANIM_OFF);
    // At scroll 22, item 3 at 8 is closer than item 1 at -12, so the list snaps to 30.
    EXPECT_EQ(lv_obj_get_scroll_y(list), 30);
    // over-scrolled upwards: readjusting brings the content back to the top
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_NONE);
    lv_obj_scroll_by(list, 0, 40, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), -10);
    lv_obj_readjust_scroll(list, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
}

TEST_F(LvglSnap, TimerIdleReportsTheShareOutsideTheHandler)
{
    // a timer that takes 5 ms of virtual time every 10 ms keeps the handler half busy
    lv_timer_create([](lv_timer_t*) { lvtest::now_ms += 5; }, 10, nullptr);
    for(int i = 0; i < 300; i++) {
        lvtest::now_ms++;
        lv_timer_handler();
    }
    EXPECT_GE(lv_timer_get_idle(), 25u);
    EXPECT_LE(lv_timer_get_idle(), 75u);
}

} // namespace

namespace {

using LvglTheme = LvglTest;

// The theme is applied to the display's existing screen as soon as it is set; the frame stores
// blue first, so byte 0 is 0x56 and byte 2 is 0x12.
TEST_F(LvglTheme, SettingAThemeOnAFreshDisplayStylesItsScreen)
{
    lvtest::Display* d = display(72, 16, LV_COLOR_FORMAT_RGB888);
    static lv_style_t screen_style;
    lv_style_init(&screen_style);
    lv_style_set_bg_opa(&screen_style, LV_OPA_COVER);
    lv_style_set_bg_color(&screen_style, lv_color_hex(0x123456));
    lv_theme_t theme = {};
    theme.apply_cb = [](lv_theme_t*, lv_obj_t* obj) {
        if(lv_obj_get_parent(obj) == nullptr) lv_obj_add_style(obj, &screen_style, 0);
    };
    lv_display_set_theme(d->disp, &theme);
    lv_obj_t* scr = lv_display_get_screen_active(d->disp);
    EXPECT_EQ(lv_obj_get_style_bg_opa(scr, LV_PART_MAIN), LV_OPA_COVER);
    lvtest::render(d);
    EXPECT_EQ(d->buf[0], 0x56);
    EXPECT_EQ(d->buf[2], 0x12);
    // the layers are not screens of the theme
    EXPECT_EQ(lv_obj_get_style_bg_opa(lv_display_get_layer_top(d->disp), LV_PART_MAIN), LV_OPA_TRANSP);
    // The theme lives on the stack and the style is static, so the theme is detached and the
    // screen's styles are removed before the style is reset.
    lv_display_set_theme(d->disp, nullptr);
    lv_obj_remove_style_all(scr);
    lv_style_reset(&screen_style);
}

} // namespace
