// The texts the panel publishes: one JSON object each. Numbers always carry the
// decimal point, whatever the locale; a value the instrument did not give is null,
// never 0.
#pragma once

#include "instrument_sampler.h"

#include <cstdint>
#include <string>
#include <string_view>

// {"time":"2026-12-16T12:00:00.000Z","voltage_V":5.0,"current_A":0.5,"power_W":2.5,
//  "output":"on","mode":"CV"}
std::string readings_json(const instrument_sample &sample);

// The settings as the instrument holds them. NaN, DEVICE_UNKNOWN_INT16 and a
// protection state of -1 are unknown.
struct supply_state {
    double volt_setpoint = DEVICE_UNKNOWN_REAL, volt_limit = DEVICE_UNKNOWN_REAL,
           volt_protection = DEVICE_UNKNOWN_REAL;
    double curr_setpoint = DEVICE_UNKNOWN_REAL, curr_limit = DEVICE_UNKNOWN_REAL;
    int16_t output = DEVICE_UNKNOWN_INT16;
    int protection_tripped = -1; // 0 no, 1 yes
};
std::string state_json(const supply_state &state);

// {"state":"connected","text":"VELTRA MODEL 7 at tcp:127.0.0.1:5025"}: the instrument
// link as the device driver reports it (INSTRUMENT_STATE); 0 before any report.
std::string link_json(int32_t state, std::string_view text);

// A JSON number with a decimal point ("5.0", "0.125", "1e-07" as "1e-07"), or null.
std::string json_number(double value);
// A JSON string, quoted, with quotes, backslashes and control characters escaped.
std::string json_string(std::string_view text);
