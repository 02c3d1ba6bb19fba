/*
 * SSD1320 OLED controller and its panel: command interpreter, display
 * memory, refresh with the frame signal, and the picture the panel emits.
 * See ssd1320_model.h.
 */
#include "ssd1320_model.h"

#include <math.h>
#include <stdio.h>

namespace {

// Parameter bytes that follow each command code the model executes; codes
// missing here are unknown.
int oled_parameter_count(uint8_t code) {
    switch(code) {
    case 0xAE: case 0xAF: // display off / on
    case 0xA0: case 0xA1: // segment remap
    case 0xA4: case 0xA5: // entire display: follow memory / all on
    case 0xA6: case 0xA7: // normal / inverse
    case 0xC0: case 0xC8: // COM scan direction
        return 0;
    case 0x20: // memory addressing mode
    case 0x81: // contrast
    case 0xA2: // start line
    case 0xA8: // multiplex ratio
    case 0xAD: // IREF select
    case 0xBC: // precharge voltage
    case 0xD3: // display offset
    case 0xD5: // clock divide ratio / oscillator
    case 0xD9: // phase length
    case 0xDA: // SEG pins hardware configuration
    case 0xDB: // VCOMH deselect level
        return 1;
    case 0x21: // column address start, end
    case 0x22: // row address start, end
        return 2;
    case 0xD8: // display enhancement
        return 3;
    case 0xBE: // grey scale table: levels 1..15
        return 15;
    default:
        return -1;
    }
}

uint8_t oled_srgb(double luminance) {
    if(luminance <= 0.0) return 0;
    if(luminance >= 1.0) return 255;
    double v = luminance <= 0.0031308 ? 12.92 * luminance : 1.055 * pow(luminance, 1.0 / 2.4) - 0.055;
    return (uint8_t)lround(v * 255.0);
}

} // namespace

Ssd1320Model::Ssd1320Model(SimPin& cs, SimPin& dc, SimPin& vcc_en, SimPin& fr)
    : cs_(cs), dc_(dc), vcc_(vcc_en), fr_(fr), period_(SIM_CPU_HZ / OLED_FRAME_RATE_HZ) {
    cs_listener_ = cs_.listen([this](bool level, SimTime) { select(!level); });
    vcc_listener_ = vcc_.listen([this](bool, SimTime) { memory_changed_ = true; });
    fr_driver_ = fr_.add_driver("SSD1320 FR");
    power_up_state();
}

Ssd1320Model::~Ssd1320Model() {
    if(refresh_event_ != 0) sim_event_cancel(refresh_event_);
    cs_.unlisten(cs_listener_);
    vcc_.unlisten(vcc_listener_);
    fr_.drive(fr_driver_, SimDrive::None);
}

void Ssd1320Model::power_up_state() {
    selected_ = false;
    memory_.assign((size_t)OLED_MEMORY_ROWS * OLED_MEMORY_STRIDE, 0);
    command_ = 0;
    expected_ = 0;
    params_.clear();
    for(bool& logged : unknown_logged_) logged = false;
    col_start_ = 0, col_end_ = OLED_MEMORY_STRIDE - 1;
    row_start_ = 0, row_end_ = OLED_MEMORY_ROWS - 1;
    col_ = 0, row_ = 0;
    contrast_ = 0x7F;
    display_on_ = false;
    entire_on_ = false;
    inverse_ = false;
    segment_remap_ = false;
    com_remap_ = false;
    start_line_ = 0;
    multiplex_ = OLED_MEMORY_ROWS - 1;
    display_offset_ = 0;
    clock_div_ = 0;
    memory_mode_ = 0;
    // linear until a table is written
    for(int level = 0; level < 16; level++) {
        grey_table_[(size_t)level] = (uint8_t)(level * OLED_GREY_MAX_PULSE / 15);
    }
    memory_changed_ = true;
    picture_.assign((size_t)OLED_WIDTH * OLED_HEIGHT, 0);
    picture_shown_ = false;
    refreshes_ = data_bytes_ = commands_ = windows_ = 0;
}

void Ssd1320Model::power_up() {
    // the run's event queue starts empty: a pending refresh is gone with it
    refresh_event_ = 0;
    power_up_state();
    fr_.drive(fr_driver_, SimDrive::PushPull, false);
    schedule_refresh(sim_time_now() + period_);
}

void Ssd1320Model::select(bool selected) {
    selected_ = selected;
}

uint8_t Ssd1320Model::exchange(uint8_t mosi) {
    // transmit only: nothing comes back on MISO
    if(!selected_) return 0xFF;
    if(dc_.level()) {
        data_byte(mosi);
    } else {
        command_byte(mosi);
    }
    return 0xFF;
}

/* ------------------------------------------------------------ commands */

void Ssd1320Model::command_byte(uint8_t byte) {
    if(expected_ > 0) {
        params_.push_back(byte);
        if(--expected_ == 0) execute();
        return;
    }
    int count = oled_parameter_count(byte);
    if(count < 0) {
        if(!unknown_logged_[byte]) {
            unknown_logged_[byte] = true;
            fprintf(stderr, "sim: SSD1320: unknown command 0x%02X ignored\n", byte);
        }
        return;
    }
    command_ = byte;
    params_.clear();
    expected_ = (size_t)count;
    if(expected_ == 0) execute();
}

void Ssd1320Model::execute() {
    const std::vector<uint8_t>& p = params_;
    commands_++;
    memory_changed_ = true;
    switch(command_) {
    case 0xAE: display_on_ = false; break;
    case 0xAF: display_on_ = true; break;
    case 0xA0: segment_remap_ = false; break;
    case 0xA1: segment_remap_ = true; break;
    case 0xA4: entire_on_ = false; break;
    case 0xA5: entire_on_ = true; break;
    case 0xA6: inverse_ = false; break;
    case 0xA7: inverse_ = true; break;
    case 0xC0: com_remap_ = false; break;
    case 0xC8: com_remap_ = true; break;
    case 0x20: memory_mode_ = p[0] & 0x01; break;
    case 0x81: contrast_ = p[0]; break;
    case 0xA2: start_line_ = (uint8_t)(p[0] % OLED_MEMORY_ROWS); break;
    case 0xA8: multiplex_ = (uint8_t)(p[0] < OLED_MEMORY_ROWS ? p[0] : OLED_MEMORY_ROWS - 1); break;
    case 0xD3: display_offset_ = p[0]; break;
    case 0xD5: clock_div_ = p[0]; break;
    case 0x21:
        col_start_ = (uint8_t)(p[0] % OLED_MEMORY_STRIDE);
        col_end_ = (uint8_t)(p[1] % OLED_MEMORY_STRIDE);
        if(col_end_ < col_start_) col_end_ = col_start_;
        col_ = col_start_;
        windows_++;
        break;
    case 0x22:
        row_start_ = (uint8_t)(p[0] % OLED_MEMORY_ROWS);
        row_end_ = (uint8_t)(p[1] % OLED_MEMORY_ROWS);
        if(row_end_ < row_start_) row_end_ = row_start_;
        row_ = row_start_;
        windows_++;
        break;
    case 0xBE:
        grey_table_[0] = 0;
        for(size_t i = 0; i < 15; i++) {
            grey_table_[i + 1] = (uint8_t)(p[i] > OLED_GREY_MAX_PULSE ? OLED_GREY_MAX_PULSE : p[i]);
        }
        break;
    default:
        // settings of the panel's drive that do not change the picture here
        // (IREF, precharge, phases, VCOMH, pins, enhancement)
        break;
    }
}

void Ssd1320Model::data_byte(uint8_t byte) {
    memory_[(size_t)row_ * OLED_MEMORY_STRIDE + col_] = byte;
    data_bytes_++;
    memory_changed_ = true;
    // the pointer walks the window and wraps within it
    if(memory_mode_ == 0) {
        if(col_ < col_end_) {
            col_++;
        } else {
            col_ = col_start_;
            row_ = row_ < row_end_ ? (uint8_t)(row_ + 1) : row_start_;
        }
    } else {
        if(row_ < row_end_) {
            row_++;
        } else {
            row_ = row_start_;
            col_ = col_ < col_end_ ? (uint8_t)(col_ + 1) : col_start_;
        }
    }
}

/* ------------------------------------------------------------ the panel */

uint8_t Ssd1320Model::memory_level(int x, int y) const {
    uint8_t byte = memory_[(size_t)y * OLED_MEMORY_STRIDE + (size_t)(x / 2)];
    return (x & 1) ? (uint8_t)(byte >> 4) : (uint8_t)(byte & 0x0F);
}

uint8_t Ssd1320Model::panel_level(int x, int y) const {
    if(y > multiplex_) return 0;
    int line = com_remap_ ? multiplex_ - y : y;
    int memory_row = (start_line_ + line) % OLED_MEMORY_ROWS;
    // the panel is wired so that with the segment remap memory column 0 is
    // on the left
    int memory_x = segment_remap_ ? x : OLED_WIDTH - 1 - x;
    return memory_level(memory_x, memory_row);
}

uint8_t Ssd1320Model::emitted(uint8_t level) const {
    if(!display_on_ || !vcc_.level()) return 0;
    if(entire_on_) level = 15;
    if(inverse_) level = (uint8_t)(15 - level);
    double luminance = (double)grey_table_[level] / OLED_GREY_MAX_PULSE * (double)contrast_ / 255.0;
    return oled_srgb(luminance);
}

std::vector<uint8_t> Ssd1320Model::compute_picture() const {
    uint8_t lut[16];
    for(uint8_t level = 0; level < 16; level++) lut[level] = emitted(level);
    std::vector<uint8_t> picture((size_t)OLED_WIDTH * OLED_HEIGHT);
    for(int y = 0; y < OLED_HEIGHT; y++) {
        for(int x = 0; x < OLED_WIDTH; x++) {
            picture[(size_t)y * OLED_WIDTH + (size_t)x] = lut[panel_level(x, y)];
        }
    }
    return picture;
}

void Ssd1320Model::refresh() {
    refreshes_++;
    // the frame signal: a rising edge at the start of the refresh
    fr_.drive(fr_driver_, SimDrive::PushPull, true);
    fr_.drive(fr_driver_, SimDrive::PushPull, false);
    // the panel shows what the memory holds now
    if(memory_changed_ || !picture_shown_) {
        memory_changed_ = false;
        std::vector<uint8_t> picture = compute_picture();
        if(!picture_shown_ || picture != picture_) {
            picture_ = std::move(picture);
            picture_shown_ = true;
            if(listener_) listener_(picture_.data(), sim_time_now());
        }
    }
}

void Ssd1320Model::refresh_event(void* context) {
    Ssd1320Model* model = (Ssd1320Model*)context;
    model->refresh_event_ = 0;
    SimTime at = sim_time_now();
    model->refresh();
    model->schedule_refresh(at + model->period_);
}

void Ssd1320Model::schedule_refresh(SimTime at) {
    refresh_event_ = sim_event_schedule_background(at, refresh_event, this);
}
