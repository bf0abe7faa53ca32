/*
 * Decides whether a message from the broker may become a set event, and words the outcome either
 * way. check_remote_command limits the size, trims the payload and branches on the setting name;
 * voltage and current share setpoint, which parses the number and checks its range, while output
 * accepts a few fixed words. A failed check leaves at once through refusal, so accepted is set
 * only after the checks have passed. Nothing is kept between calls.
 */
#include "remote_command.h"

#include "decimal.h"
#include "device_events.h"
#include "range_words.h"

#include <cmath>

namespace {

// The payload as it may be shown back: control characters and bytes outside ASCII
// become '?', so a reply or a status text never carries what the sender smuggled in.
std::string shown(std::string_view payload) {
    std::string out;
    for (char c : payload) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    return out;
}

// Returns a view into the caller's buffer, empty if the text is all blanks. Line ends are dropped
// only at the back: "1\n" becomes "1", but "\n1" stays as it is.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Setting bit 0x20 folds ASCII case, 'O' (0x4F) to 'o' (0x6F). It also merges some characters
    // that are not letters, so the word compared against should be letters only.
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

// What came in, cleaned for showing, in double quotes.
std::string quoted(std::string_view text) {
    std::string words = "\"";
    words += shown(text);
    words += '"';
    return words;
}

// A setpoint as the Essentials field takes it: `decimals` digits shown for its limits.
remote_decision setpoint(int32_t event_id, const char *name, const char *unit, int decimals, double max,
                         std::string_view text) {
    const std::optional<double> number = parse_typed_decimal(text);
    if (!number)
        return refusal(quoted(text) +
                       " is not a number (one decimal point or comma, no thousands separators): not sent");
    const std::string entered = format_shortest(*number) + " " + unit;
    // Has to come before the range check: comparisons with NaN are false, so a plain limit test
    // would not stop the value.
    if (std::isnan(max))
        return refusal(entered + ": the instrument's range is not known: not sent");
    if (std::string why = out_of_range_words(*number, 0.0, max, decimals, unit); !why.empty())
        return refusal(std::move(why));
    remote_decision d;
    d.accepted = true;
    d.event_id = event_id;
    // The number goes on as parsed; `decimals` serves only the range check and its words.
    d.value = *number;
    d.description = std::string(name) + " " + entered;
    return d;
}

} // namespace

// The defaults of remote_decision do the refusing: accepted stays false and event_id 0.
remote_decision refusal(std::string why) {
    remote_decision d;
    d.description = std::move(why);
    return d;
}

remote_decision check_remote_command(std::string_view setting, std::string_view payload,
                                     const remote_limits &limits) {
    // Measured before trimming, so padding counts: 64 bytes pass, 65 are refused.
    if (payload.size() > REMOTE_PAYLOAD_MAX)
        return refusal("the value is longer than " + std::to_string(REMOTE_PAYLOAD_MAX) + " bytes: not sent");
    const std::string_view text = trimmed(payload);
    if (setting == "voltage")
        return setpoint(SET_VOLT_SETPOINT, "voltage setpoint", "V", 2, limits.volt_max, text);
    if (setting == "current")
        return setpoint(SET_CURR_SETPOINT, "current setpoint", "A", 3, limits.curr_max, text);
    if (setting == "output") {
        remote_decision d;
        // Digits are compared exactly, because same_word would also take the control byte 0x11 for
        // '1'.
        if (same_word(text, "on") || text == "1")
            d.output = 1;
        else if (same_word(text, "off") || text == "0")
            d.output = 0;
        else
            return refusal(quoted(text) + " is not on or off (on, off, 1 or 0): not sent");
        d.accepted = true;
        d.event_id = SET_OUTPUT;
        d.description = d.output ? "output on" : "output off";
        return d;
    }
    // The setting name has had no length check, so it is cut here to keep the reply short.
    return refusal(quoted(setting.substr(0, REMOTE_PAYLOAD_MAX)) +
                   " is not a setting (voltage, current or output): not sent");
}
