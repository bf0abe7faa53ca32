// Keeps the stored setups and the sequence registers across restarts, in a text
// file beside the plug-in, written atomically (a temporary file, then a rename).
#pragma once

#include "supply_model.h"

#include <string>

namespace sim {

// Loads the state into `model`. A file that exists but cannot be read as a state
// file is kept aside under a new name (returned in `kept_aside`), never overwritten,
// and the model keeps its defaults. Returns false only in that case.
bool load_state(const std::string &file, supply &model, std::string &kept_aside);

// Writes the state; false when the file could not be written (the old one stays).
bool save_state(const std::string &file, const supply &model);

} // namespace sim
