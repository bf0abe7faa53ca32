// What the model number and firmware version allow, as every page reads them.
#pragma once

#include <cstdint>

// Early models (model number 6 or below) write modes 0..2, later ones 2..5; a later
// model takes no signal selection from the page.
constexpr bool is_early_model(int32_t model_number) { return model_number <= 6; }

// Sequences: every early model, and later models from firmware 3.001.
constexpr bool is_sequence_capable(int32_t model_number, double firmware_version) {
    return is_early_model(model_number) || firmware_version >= 3.001;
}

// How long a step lasts when a sequence is drawn over time: a CLR step (mode 2) takes
// none, and a step of time 0 runs for the instrument's default step time.
constexpr double drawn_step_time(int32_t mode, double time, double default_time) {
    if (mode == 2)
        return 0.0;
    return time == 0.0 ? default_time : time;
}
