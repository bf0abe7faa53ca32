// The simulated instrument's configuration file (simulator.ini): section [Simulator]
// with the model, texts, ratings, load and noise. Read by the simulator plug-in and
// by veltra-sim alike.
#pragma once

#include "supply_model.h"

#include <string>

namespace sim {

// Reads `file` into `config`. A missing file or key keeps the default; a value that is
// not a number keeps it too, with a line on standard error naming `who`.
void read_configuration(const std::string &file, configuration &config, const char *who);

} // namespace sim
