// The real host core with the staged pages and the end-to-end simulator (test
// clock, no noise), as the end-to-end and picture tests start it.
#pragma once

#include "core_data.h"
#include "temp_dir.h"

#include <string>

// Forgets every plug-in and panel, writes the plug-in list into `dir`, and forgets
// what the end-to-end instrument stored, so it starts fresh.
void prepare_staged_host(const temp_dir &dir);
// The page panel of the plug-in registered under `name`, 0 when there is none.
int page_of(const char *name);
