// The QR-code card and the title card on the back panel: what a person
// sees, and the QR code read back by zbarimg (zbar-tools).

#include <gui/modules/qr_code.h>
#include <gui/modules/title_card.h>
#include <gui/modules/widget_classes.h>
#include <gui/widget.h>
#include <internal_assets.h>

#include "display_double.h"
#include "gui_run.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

const char* const kLink = "https://tarvelo.example/update";

std::string zbar_read(const display_double::Panel& panel, const std::string& file) {
    // four times larger: zbarimg wants a few pixels a module
    display_double::Panel big{panel.width * 4, panel.height * 4, true, {}, 0};
    big.pixels.resize((size_t)big.width * big.height);
    for(int y = 0; y < big.height; y++)
        for(int x = 0; x < big.width; x++)
            big.pixels[(size_t)y * big.width + x] = panel.pixels[(size_t)(y / 4) * panel.width + x / 4];
    if(!display_double::write_png(file, big)) return "";
    FILE* p = popen(("zbarimg --raw -q " + file + " 2>/dev/null").c_str(), "r");
    if(p == nullptr) return "";
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof(buf) - 1, p);
    pclose(p);
    std::string read(buf, n);
    while(!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
    return read;
}

// Back ("cards_back"): at (4, 4) a white card with rounded corners and a
// 4-pixel white margin holding a 33 x 33 white square with the black QR
// code in its middle (25 modules of one pixel); right of it
// at (50, 12) the title card: the white chip picture (12 x 12) and, 6 pixels
// right of it, "Done" in white in the 14-pixel font, both centred on one
// row; below at (50, 40) a second title card whose icon file is missing:
// the load-error frame (grey on this panel) and "No icon".
TEST(Cards, QrCodeAndTitleCardsOnTheBackPanel) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Widget* back = gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack);
        QrCode* qr = qr_code_alloc(back);
        widget_set_pos(qr_code_get_base(qr), 4, 4);
        qr_code_set_size(qr, 33);
        EXPECT_TRUE(qr_code_set_data(qr, kLink));
        EXPECT_EQ(lv_obj_get_class(lv_obj_get_child((lv_obj_t*)qr, 0)), &qr_code_qr_class);
        TitleCard* done = title_card_alloc(back);
        lv_obj_set_pos((lv_obj_t*)done, 50, 12);
        EXPECT_TRUE(title_card_set_icon(done, (const char*)&I_install_back_12x12));
        title_card_set_title(done, "Done");
        TitleCard* missing = title_card_alloc(back);
        lv_obj_set_pos((lv_obj_t*)missing, 50, 40);
        EXPECT_FALSE(title_card_set_icon(missing, "/ext/no/icon.image"));
        title_card_set_title(missing, "No icon");
        gui_unlock(gui);
        kivo_delay_ms(60);
        display_double::Panel panel = display_double::back();
        EXPECT_EQ(display_double::compare_with_reference("cards_back", panel), "");
        EXPECT_EQ(zbar_read(panel, "cards_back_x4.png"), kLink);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(Cards, DataTooLongForAnyQrCodeIsRefused) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        QrCode* qr = qr_code_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack));
        std::string huge(8000, 'x');
        EXPECT_FALSE(qr_code_set_data(qr, huge.c_str()));
        EXPECT_TRUE(qr_code_set_data(qr, "short"));
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace
