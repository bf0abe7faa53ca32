// The instrument's command set as a command tree, built once. docs/scpi.md lists it.
#pragma once

#include "scpi_tree.h"

namespace sim {

const command_tree &command_set();

} // namespace sim
