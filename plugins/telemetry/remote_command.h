// Remote commands that arrive from the broker: `<root>/<id>/set/voltage`, `set/current`
// and `set/output`. A value is checked exactly as an operator's entry in the Essentials
// fields is: one number (the decimal point, or a comma standing for it), within the
// field's range, else refused in the same words ("45 V is above the maximum of 30.00 V:
// not sent"). Nothing here sends anything; the plug-in applies what is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest payload read; a longer one is refused unread.
constexpr std::size_t REMOTE_PAYLOAD_MAX = 64;

// The ranges a value must lie in: [0, max] with the instrument's present maxima (the
// voltage limit and the rated maximum, whichever is lower). NaN: not known, and a value
// that would need it is refused.
struct remote_limits {
    double volt_max = __builtin_nan("");
    double curr_max = __builtin_nan("");
};

struct remote_decision {
    bool accepted = false;
    int32_t event_id = 0;    // SET_VOLT_SETPOINT, SET_CURR_SETPOINT or SET_OUTPUT
    double value = 0;        // the setpoint, for the two setpoints
    int32_t output = 0;      // 0 off, 1 on, for SET_OUTPUT
    std::string description; // "voltage setpoint 2.5 V", "output on"; or why it was refused
};

// A refusal for the reason `why` (operator words, ending in ": not sent").
remote_decision refusal(std::string why);

// `setting` is the topic's last level ("voltage", "current", "output"); `payload` the
// message as it came (any bytes).
remote_decision check_remote_command(std::string_view setting, std::string_view payload,
                                     const remote_limits &limits);
