#pragma once

// An animated overview of a run: the PNG frames that `tarvelo-sim --frames`
// wrote (front-T.png, back-T.png, T in microseconds) put side by side,
// enlarged (front 4 times, back twice), as an animated GIF at their real
// timing, each still stretch shortened to at most `max_still_s`.

#include <stdint.h>

#include <string>

struct OverviewResult {
    bool ok = false;
    std::string error; // one line when not ok
    uint32_t pictures = 0; // pictures in the GIF
    double shown_s = 0; // how long the GIF plays once
    double virtual_s = 0; // virtual time from the first frame to the last
};

OverviewResult overview_make(const std::string& frames_dir, const std::string& out_gif, double max_still_s);
