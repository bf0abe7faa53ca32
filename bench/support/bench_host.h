// Starts the real host core with the staged pages, the simulated instrument (on the
// panel model's clock, without noise) and the event counter, without the loop.
#pragma once

#include "core_data.h"

#include <string>

constexpr int32_t COUNTER_QUERY = 0x7FFF0001;

// Returns false when the start-up failed. The working directory becomes a fresh
// temporary directory holding the plug-in list.
bool start_bench_host();
int page_of(const char *name);
int counter_index();
long events_counted();
