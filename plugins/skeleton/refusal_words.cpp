/*
 * Turns a refused set event and the instrument's error entry into one line for the operator, and
 * sums up the refusals of an upload. refusal_text joins two halves: action_words picks by event id
 * how the untyped payload is read, and error_words takes the comma and quotes out of the entry.
 * upload_tally works across calls: note is called once per step, and finish turns what was
 * gathered into one report and clears it for the next run.
 */
#include "refusal_words.h"

#include "decimal.h"
#include "device_events.h"

#include <cstring>

namespace {

// Copies the bytes out, so the payload may have any alignment. T must be trivially copyable and
// the payload at least that large, since no length comes with it. A null payload reads as zero: a
// recall then says "recall setup 0".
template <typename T> T payload_as(const void *payload) {
    T value{};
    if (payload)
        std::memcpy(&value, payload, sizeof value);
    return value;
}

std::string real(const void *payload) { return format_shortest(payload_as<double>(payload)); }
std::string integer(const void *payload) { return std::to_string(payload_as<int32_t>(payload)); }
std::string on_off(const void *payload) { return payload_as<int32_t>(payload) ? "on" : "off"; }

std::string sequence_command(const void *payload) {
    static const char *const names[] = {"abort", "run", "hold", "continue", "step", "restart"};
    const int32_t code = payload_as<int32_t>(payload);
    // The bounds must match the table above: 2 gives "sequence hold", 7 is past the end and gives
    // "sequence command 7".
    return code >= 0 && code <= 5 ? std::string("sequence ") + names[code]
                                  : "sequence command " + std::to_string(code);
}

} // namespace

std::string action_words(int32_t event_id, const void *p) {
    switch (event_id) {
    case SET_VOLT_SETPOINT: return "voltage setpoint " + real(p);
    case SET_VOLT_LIMIT: return "voltage limit " + real(p);
    case SET_VOLT_PROTECTION: return "over-voltage protection " + real(p);
    case SET_CURR_SETPOINT: return "current setpoint " + real(p);
    case SET_CURR_LIMIT: return "current limit " + real(p);
    case SET_OUTPUT: return "output " + on_off(p);
    case SET_AUX_INT: return "auxiliary setting " + integer(p);
    case SET_AUX_REAL: return "auxiliary value " + real(p);
    case SET_INT_SETTING_A: return "setting A " + integer(p);
    case SET_INT_SETTING_B: return "setting B " + integer(p);
    case SET_INT_SETTING_C: return "setting C " + integer(p);
    case SET_SIGNAL_SELECTION: {
        const auto s = payload_as<signal_selection>(p);
        return "signal selection " + std::to_string(s.signal_1) + ", " + std::to_string(s.signal_2);
    }
    case SET_INPUT_ACTION: return "input action " + integer(p);
    case ACTION_COMMAND:
    case FACILITY_ACTION: return "clear protection";
    case SET_SEQ_STEP: return "sequence step " + std::to_string(payload_as<step_record>(p).reg);
    case SEQ_COMMAND: return sequence_command(p);
    case SET_SEQ_SWITCH: return "sequence " + on_off(p);
    case SET_SEQ_PARAMETER: return "sequence parameter " + integer(p);
    case SET_SEQ_RANGE: {
        const auto r = payload_as<register_range>(p);
        return "sequence registers " + std::to_string(r.first) + " to " + std::to_string(r.last);
    }
    case SET_SEQ_DEFAULT_TIME: return "default step time " + real(p);
    case STORE_SETUP: return "store setup " + integer(p);
    case RECALL_SETUP: return "recall setup " + integer(p);
    default: return "";
    }
}

std::string error_words(const std::string &entry) {
    std::string words = entry;
    // Only the first comma splits, so commas inside the message survive. An entry without one is
    // returned unchanged.
    if (const std::size_t comma = words.find(','); comma != std::string::npos) {
        std::string message = words.substr(comma + 1);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (message.size() >= 2 && message.front() == '"' && message.back() == '"')
            message = message.substr(1, message.size() - 2);
        words = words.substr(0, comma) + " " + message;
    }
    return words;
}

std::string refusal_text(int32_t event_id, const void *payload, const std::string &entry) {
    return "Instrument refused: " + action_words(event_id, payload) + " (" + error_words(entry) + ")";
}

void upload_tally::note(int32_t reg, const std::string &refusal_entry) {
    // Counted before the early return: stored steps belong to the total, and open() must turn true
    // for them too.
    ++steps_;
    if (refusal_entry.empty())
        return;
    // Only the first refusal finds zero here. If registers 14 and 17 of ten steps are refused, the
    // report says 2 of 10 and names 14.
    if (refused_++ == 0) {
        first_reg_ = reg;
        first_entry_ = refusal_entry;
    }
}

std::optional<std::string> upload_tally::finish() {
    // Must be built before the reset below, which wipes the counts and the entry it reads.
    std::optional<std::string> report;
    if (refused_ > 0)
        report = "Upload: " + std::to_string(refused_) + " of " + std::to_string(steps_) +
                 " steps refused (register " + std::to_string(first_reg_) + ": " + error_words(first_entry_) +
                 ")";
    *this = upload_tally{};
    return report;
}
