// Keeps the stored setups and the sequence registers across restarts, in a text
// file beside the plug-in, written durably (platform/durable_file.h).
#pragma once

#include "supply_model.h"

#include <string>

namespace sim {

// Loads the state into `model`. A file that exists but cannot be read as a state
// file (a value outside its setting's range included) is kept aside under a new name
// (returned in `kept_aside`), never overwritten, and the model keeps its defaults.
// Returns false only in that case. When even the renaming fails, `kept_aside` stays
// empty: the file is still at `file`, and the caller must not save over it.
bool load_state(const std::string &file, supply &model, std::string &kept_aside);

// Writes the state durably; false when the file could not be written (the old one
// stays), with the reason in `*error` when it is given.
bool save_state(const std::string &file, const supply &model, std::string *error = nullptr);

} // namespace sim
