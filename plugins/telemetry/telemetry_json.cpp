/*
 * Builds the published JSON objects by joining fixed keys with converted values. Numbers pass
 * through json_number and free text through json_string, which between them keep the output valid
 * whatever the instrument reports. Unknown settings and states are caught by their sentinels
 * before being turned into words, and come out as null. The functions share no state, so they can
 * be called in any order.
 */
#include "telemetry_json.h"

#include "decimal.h"

#include <cmath>
#include <cstdio>

std::string json_number(double value) {
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(value))
        return "null";
    std::string text = format_shortest(value);
    // "5" becomes "5.0", while "1e-07" is left alone, since ".0" after an exponent would not be a
    // number.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 if there is none
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, above U+10FFFF).
std::size_t utf8_sequence(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Read without a check: the caller must pass at least one byte.
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // be a surrogate. ED A0 80 (U+D800) therefore gives 0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 at most
        // 8F to stay within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // The size is tested first, so a sequence cut off at the end is never read past.
    if (text.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // A byte that is not part of valid UTF-8 would make the whole message unreadable
            // to a JSON reader: it becomes U+FFFD, the replacement character.
            const std::size_t length = utf8_sequence(text.substr(i));
            // Only this one byte is replaced and the next is tried afresh: E2 82 followed by 'A'
            // gives two replacements, then the 'A'.
            if (length == 0) {
                out += "\\ufffd";
            } else {
                out.append(text.substr(i, length));
                // One less than the length, as the loop's own ++i adds the last step.
                i += length - 1;
            }
        } else if (c == '"' || c == '\\') {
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
    // The time goes between quotes unescaped, so iso_utc must return no quote, backslash or
    // control character.
    return "{\"time\":\"" + iso_utc(s.utc_ms) + "\",\"voltage_V\":" + json_number(s.volt) +
           ",\"current_A\":" + json_number(s.curr) + ",\"power_W\":" + json_number(s.power) +
           ",\"output\":" + output + ",\"mode\":" + mode + "}";
}

std::string state_json(const supply_state &s) {
    const std::string output = s.output == DEVICE_UNKNOWN_INT16 ? "null" : s.output ? "\"on\"" : "\"off\"";
    // The negative test comes first, because -1 would otherwise count as true.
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
    // The upper bound and the table must grow together. State 2 gives "connected"; 0, -1 and 6 all
    // give "unknown".
    const char *word = state >= 1 && state <= 5 ? words[state] : words[0];
    return "{\"state\":" + json_string(word) + ",\"text\":" + json_string(text) + "}";
}
