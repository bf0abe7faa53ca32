/*
 * Asks the device driver for one set of readings by broadcast, stamps them with the sampling
 * clock, and turns a sample's time and output state into text.
 */
#include "instrument_sampler.h"

#include "sample_clock.h"

#include <cstdio>
#include <ctime>

instrument_sample take_instrument_sample(const plugin_base &base) {
    instrument_sample s;
    plugin_broadcast(base, MEASURE_VOLT, &s.volt);
    plugin_broadcast(base, MEASURE_CURR, &s.curr);
    plugin_broadcast(base, MEASURE_THIRD, &s.power);
    plugin_broadcast(base, GET_OUTPUT_STATE, &s.output_state);
    // Stamped after the four broadcasts, so the time marks the end of the sample.
    s.utc_ms = clock_utc_ms();
    return s;
}

std::string iso_utc(int64_t utc_ms) {
    int64_t seconds = utc_ms / 1000, millis = utc_ms % 1000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ms
    // splits into 0 s and -1 ms, corrected to -1 s and 999 ms.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

const char *output_mode_word(int32_t output_state) {
    static const char *const words[] = {"off", "CV", "CC", "sequence"};
    return output_state >= 0 && output_state <= 3 ? words[output_state] : "unknown";
}
