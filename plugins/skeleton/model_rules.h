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
