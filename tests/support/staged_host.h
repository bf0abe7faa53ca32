// The real host core with the staged pages and the end-to-end simulator (test
// clock, no noise), as the end-to-end and picture tests start it.
#pragma once

#include "core_data.h"
#include "temp_dir.h"

#include <string>

// Forgets every plug-in and panel, and writes the plug-in list into `dir`. The
// simulator is loaded from plugins/<simulator_dir>/ of the test programs' directory.
void prepare_staged_host(const temp_dir &dir, const char *simulator_dir = "e2e_simulator");
// The page panel of the plug-in registered under `name`, 0 when there is none.
int page_of(const char *name);
