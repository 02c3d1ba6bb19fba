#pragma once

// Model of the SSD1320 OLED controller with its 160 x 80 grey panel, on an
// SPI bus behind its chip select, with its data/command line, the panel
// supply enable and the frame signal FR.
//
// It executes the command bytes it receives (data/command low): display
// off/on, clock, multiplex ratio, display offset, start line, segment remap,
// COM scan direction, pin configuration, contrast, precharge, phase length,
// VCOMH, IREF, display enhancement, the grey scale table, memory mode, the
// entire-display and inverse modes, and the column and row address window.
// Data bytes (data/command high) go into the display memory of 160 x 160
// pixels at 4 bits (80 bytes a row, two pixels a byte, the left one in the
// low nibble) at the address pointer, which walks the window row by row.
//
// The panel refreshes at a fixed frame rate (OLED_FRAME_RATE_HZ, from the
// controller's documented range): at the start of each refresh the model
// raises FR (a rising edge, back low at once) and takes the picture the panel
// emits from the display memory. What the panel emits: each pixel's level
// through the grey scale table (pulse widths 0..63 clocks; level 0 is off)
// scaled by contrast / 255, as luminance relative to the panel's full drive,
// encoded for a picture with the sRGB curve (8 bits). Display off, supply
// off, or an all-off mode: dark.
//
// Bytes it does not know are one warning line on stderr (once per code and
// run) and are otherwise ignored; data beyond the window wraps within it.

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <functional>
#include <vector>

#include <sim_pin.h>
#include <sim_time.h>

#include "sim_device.h"

#define OLED_WIDTH          160
#define OLED_HEIGHT         80
#define OLED_MEMORY_ROWS    160
#define OLED_MEMORY_STRIDE  80 // bytes a memory row
#define OLED_FRAME_RATE_HZ  100
#define OLED_GREY_MAX_PULSE 63

class Ssd1320Model final : public SimDevice, public SimSpiDevice {
public:
    // Told of each new picture the panel emits: 160 x 80 grey bytes, rows
    // from the top, and the time of the refresh that shows it.
    using PictureListener = std::function<void(const uint8_t* grey, SimTime at)>;

    // On its nets: chip select (low: selected), data/command (high: data),
    // panel supply enable (high: on), frame signal (the model drives it).
    Ssd1320Model(SimPin& cs, SimPin& dc, SimPin& vcc_en, SimPin& fr);
    ~Ssd1320Model() override;

    const char* name() const override { return "SSD1320 OLED"; }
    void select(bool selected) override;
    uint8_t exchange(uint8_t mosi) override;

    // Power-on reset at the start of a run: the controller's reset state,
    // memory cleared, FR low, the first refresh one period after power-up.
    void power_up();

    void set_picture_listener(PictureListener listener) { listener_ = std::move(listener); }

    // The display memory: level (0..15) of memory pixel (x, y), x < 160,
    // y < 160.
    uint8_t memory_level(int x, int y) const;
    // The panel's pixels (x < 160, y < 80) as levels, from the display
    // memory through the start line and remaps (before grey table and
    // contrast).
    uint8_t panel_level(int x, int y) const;
    // The last emitted picture (160 x 80 grey bytes).
    const std::vector<uint8_t>& picture() const { return picture_; }
    // What one level emits at the current settings (0..255).
    uint8_t emitted(uint8_t level) const;

    uint8_t contrast() const { return contrast_; }
    bool display_on() const { return display_on_; }
    bool supply_on() const { return vcc_.level(); }
    uint8_t grey_pulse(int level) const { return grey_table_[(size_t)level]; }

    // Counters since power-up.
    uint64_t refreshes() const { return refreshes_; } // FR pulses
    uint64_t data_bytes() const { return data_bytes_; } // bytes written to memory
    uint64_t commands() const { return commands_; } // complete commands executed
    uint64_t windows() const { return windows_; } // address window commands (0x21, 0x22)

private:
    void command_byte(uint8_t byte);
    void execute();
    void data_byte(uint8_t byte);
    void refresh();
    void power_up_state();
    static void refresh_event(void* context);
    void schedule_refresh(SimTime at);
    std::vector<uint8_t> compute_picture() const;

    SimPin& cs_; // chip select net
    SimPin& dc_; // data/command net
    SimPin& vcc_; // panel supply enable net
    SimPin& fr_; // frame signal net
    uint32_t cs_listener_; // our listener on cs_
    uint32_t vcc_listener_; // our listener on vcc_
    uint32_t fr_driver_; // our driver on fr_
    PictureListener listener_; // told of new pictures

    bool selected_ = false; // chip select low
    std::vector<uint8_t> memory_; // 160 rows x 80 bytes
    // command being received: its code, parameters expected and so far
    uint8_t command_ = 0;
    size_t expected_ = 0;
    std::vector<uint8_t> params_;
    bool unknown_logged_[256] = {}; // a warning for that code was printed

    uint8_t col_start_ = 0, col_end_ = 79; // address window, bytes
    uint8_t row_start_ = 0, row_end_ = 159;
    uint8_t col_ = 0, row_ = 0; // address pointer
    uint8_t contrast_ = 0x7F;
    bool display_on_ = false; // 0xAF / 0xAE
    bool entire_on_ = false; // 0xA5
    bool inverse_ = false; // 0xA7
    bool segment_remap_ = false; // 0xA1: column byte 0's low nibble is the leftmost pixel
    bool com_remap_ = false; // 0xC8: rows from the bottom
    uint8_t start_line_ = 0; // 0xA2
    uint8_t multiplex_ = 159; // 0xA8: rows scanned - 1
    uint8_t display_offset_ = 0; // 0xD3, taken as the panel's wiring
    uint8_t clock_div_ = 0; // 0xD5
    uint8_t memory_mode_ = 0; // 0x20: 0 horizontal, 1 vertical
    std::array<uint8_t, 16> grey_table_{}; // pulse width of each level; level 0 is 0

    SimEventId refresh_event_ = 0; // next FR
    SimTime period_; // refresh period
    bool memory_changed_ = true; // since the last refresh's picture
    std::vector<uint8_t> picture_; // last emitted picture
    bool picture_shown_ = false; // a picture was reported this run
    uint64_t refreshes_ = 0, data_bytes_ = 0, commands_ = 0, windows_ = 0;
};
