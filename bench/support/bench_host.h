// Starts the real host core with the staged pages, the simulated instrument (on the
// panel model's clock, without noise) and the event counter, without the loop.
#pragma once

#include "core_data.h"

#include <functional>
#include <string>

constexpr int32_t COUNTER_QUERY = 0x7FFF0001;

// Returns false when the start-up failed. The working directory becomes a fresh
// temporary directory holding the plug-in list; `prepare`, when given, receives that
// directory before the host starts (the user's folders are its config/ and state/).
bool start_bench_host(const std::function<void(const std::string &dir)> &prepare = {});
int page_of(const char *name);
int counter_index();
long events_counted();
