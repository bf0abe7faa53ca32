// One sample of the instrument's readings, as every page that watches it over time
// takes it: the measured voltage, current and power and the output state, asked of
// the device driver with the Essentials page's events, and the time it was taken.
#pragma once

#include "device_events.h"
#include "plugin_skeleton.h"

#include <cstdint>
#include <string>

// A reading the instrument did not give is unknown (device_events.h): NaN, or
// DEVICE_UNKNOWN_INT32 for the output state. A sample starts unknown.
struct instrument_sample {
    int64_t utc_ms = 0; // wall-clock time, milliseconds since 1970-01-01 UTC
    double volt = DEVICE_UNKNOWN_REAL, curr = DEVICE_UNKNOWN_REAL, power = DEVICE_UNKNOWN_REAL;
    int32_t output_state = DEVICE_UNKNOWN_INT32;
};

// Broadcasts MEASURE_VOLT, MEASURE_CURR, MEASURE_THIRD (the power) and
// GET_OUTPUT_STATE from `base`'s plug-in, each preset unknown, and stamps the sample
// with clock_utc_ms() (sample_clock.h).
instrument_sample take_instrument_sample(const plugin_base &base);

// "2026-12-15T20:08:46.123Z"
std::string iso_utc(int64_t utc_ms);

// The output state in the operator's words: "off", "CV" (constant voltage), "CC"
// (constant current), "sequence"; "unknown" for any other state.
const char *output_mode_word(int32_t output_state);
