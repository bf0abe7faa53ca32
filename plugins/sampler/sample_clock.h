// Where a sampling page takes its time: the wall clock (and a steady clock for the
// seconds since start), or, when its settings file says "Clock = panel", the panel
// model's virtual clock, so that tests control every timestamp without waiting. Each
// plug-in links its own copy, so each has its own choice.
#pragma once

#include <cstdint>
#include <string>

// Reads "Clock" of `section` from the file; a missing file or key keeps the wall clock.
void choose_sample_clock(const std::string &file, const char *section);

// Milliseconds since 1970-01-01 UTC (the virtual clock counts from 1970).
int64_t clock_utc_ms();
// Seconds on a clock that never jumps.
double clock_seconds();
