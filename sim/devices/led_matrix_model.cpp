/*
 * The front LED matrix as a person sees it. See led_matrix_model.h.
 */
#include "led_matrix_model.h"

LedMatrixModel::LedMatrixModel(SimPin& supply) : supply_(supply) {
    // The listener ignores the level and time it is given and rebuilds the picture from
    // supply_.level(); because it captures this, the destructor removes it.
    supply_listener_ = supply_.listen([this](bool, SimTime) { update(); });
    power_up();
}

LedMatrixModel::~LedMatrixModel() {
    supply_.unlisten(supply_listener_);
}

void LedMatrixModel::power_up() {
    scanning_ = false;
    streamed_.assign(MATRIX_FRAME_SIZE, 0);
    brightness_ = 0;
    picture_.assign(MATRIX_FRAME_SIZE, 0);
    // With picture_shown_ false, the dark picture from update reaches the listener even if it
    // equals the last one shown.
    picture_shown_ = false;
    streams_ = 0;
    // the first picture: dark
    update();
}

void LedMatrixModel::set_scanning(bool scanning) {
    scanning_ = scanning;
    update();
}

void LedMatrixModel::stream(const uint8_t* frame, uint8_t brightness) {
    streamed_.assign(frame, frame + MATRIX_FRAME_SIZE);
    brightness_ = brightness > 100 ? 100 : brightness;
    streams_++;
    update();
}

void LedMatrixModel::update() {
    std::vector<uint8_t> picture(MATRIX_FRAME_SIZE, 0);
    if(scanning_ && supply_.level()) {
        for(size_t i = 0; i < (size_t)MATRIX_WIDTH * MATRIX_HEIGHT; i++) {
            for(size_t c = 0; c < 3; c++) {
                // red, green, blue from blue, green, red
                unsigned value = streamed_[3 * i + 2 - c];
                // Rounded to nearest: a value of 255 at 50 % gives (12750 + 50) / 100 = 128.
                picture[3 * i + c] = (uint8_t)((value * brightness_ + 50) / 100);
            }
        }
    }
    // Only a changed picture reaches the listener, stamped with the current simulated time.
    if(picture_shown_ && picture == picture_) return;
    picture_ = std::move(picture);
    picture_shown_ = true;
    if(listener_) listener_(picture_.data(), sim_time_now());
}
