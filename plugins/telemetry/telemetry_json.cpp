#include "telemetry_json.h"

#include "decimal.h"

#include <cmath>
#include <cstdio>

std::string json_number(double value) {
    if (!std::isfinite(value))
        return "null";
    std::string text = format_shortest(value);
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string readings_json(const instrument_sample &s) {
    const bool known = s.output_state != DEVICE_UNKNOWN_INT32;
    const std::string output = !known ? "null" : s.output_state == 0 ? "\"off\"" : "\"on\"";
    const std::string mode = !known ? "null" : json_string(output_mode_word(s.output_state));
    return "{\"time\":\"" + iso_utc(s.utc_ms) + "\",\"voltage_V\":" + json_number(s.volt) +
           ",\"current_A\":" + json_number(s.curr) + ",\"power_W\":" + json_number(s.power) +
           ",\"output\":" + output + ",\"mode\":" + mode + "}";
}

std::string state_json(const supply_state &s) {
    const std::string output = s.output == DEVICE_UNKNOWN_INT16 ? "null" : s.output ? "\"on\"" : "\"off\"";
    const std::string tripped = s.protection_tripped < 0 ? "null" : s.protection_tripped ? "true" : "false";
    return "{\"voltage_setpoint_V\":" + json_number(s.volt_setpoint) +
           ",\"voltage_limit_V\":" + json_number(s.volt_limit) +
           ",\"voltage_protection_V\":" + json_number(s.volt_protection) +
           ",\"current_setpoint_A\":" + json_number(s.curr_setpoint) +
           ",\"current_limit_A\":" + json_number(s.curr_limit) + ",\"output\":" + output +
           ",\"protection_tripped\":" + tripped + "}";
}

std::string link_json(int32_t state, std::string_view text) {
    static const char *const words[] = {"unknown",       "simulated",    "connected",
                                        "not answering", "disconnected", "protection tripped"};
    const char *word = state >= 1 && state <= 5 ? words[state] : words[0];
    return "{\"state\":" + json_string(word) + ",\"text\":" + json_string(text) + "}";
}
