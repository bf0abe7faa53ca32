// The setups page: its entry points, the setup buttons and the summary. The summary
// never asks the instrument: each field follows the set event that another page
// broadcasts for it, and keeps the panel file's content until one arrives.
#include "preparer_plugin.h"

#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "plugin_skeleton.h"

#include <cstdio>
#include <span>
#include <string>

namespace {

plugin_base base;

constexpr int callback_list[] = {SETUP_NUMBER, STORE_BUTTON, RECALL_BUTTON, REFRESH_BUTTON};

const plugin_profile profile{"%spreparer_pluginp.uir",
                             "Preparer Plugin (id=%ld)",
                             false,
                             "Unable to load the UIR file %s.",
                             callback_list,
                             preparer_plugin_callback,
                             nullptr,
                             false};

// The names of the signal indexes of a signal selection, and of the input actions.
constexpr const char *signal_labels[] = {"Off",     "On",    "Out",    "Mode",  "Sequence",
                                         "Sig Set", "U Low", "U High", "I Low", "I High"};
constexpr const char *input_action_labels[] = {"Off", "Out", "Recall", "Sequence", "LLocked", "MinMax"};

// Room of a summary text, terminator included.
constexpr std::size_t SUMMARY_TEXT_SIZE = 256;

void broadcast(int32_t event_id, void *data) { plugin_broadcast(base, event_id, data); }

// A setting as "%0.2lf" shows it, with the decimal point and never "-0.00"; a text
// longer than the field's room is cut.
void show_real(int control, double value) { plugin_show_fixed(base.panel, control, value, 2); }

void show_whole(int control, int32_t value) {
    char text[SUMMARY_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    set_ctrl_val(base.panel, control, is_unknown(value) ? UNKNOWN_TEXT : text);
    set_ctrl_attribute(base.panel, control, ATTR_UNKNOWN, is_unknown(value) ? 1 : 0);
}

// The label of `index`; an index outside the table shows as the number itself.
void show_label(int control, std::span<const char *const> labels, int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < labels.size()) {
        set_ctrl_val(base.panel, control, labels[index]);
        set_ctrl_attribute(base.panel, control, ATTR_UNKNOWN, 0);
    } else {
        show_whole(control, index);
    }
}

// An integer value field: the value, or unknown ("----") for the unknown value.
void show_integer(int control, int32_t value) { plugin_show_value(base.panel, control, value); }

// The summary fields show no value until a set event brings one: every text reads
// "----" and every value field is marked unknown, so 0 is never taken for "off".
void show_all_unknown() {
    for (int control : {VOLT_SETPOINT_TEXT, VOLT_LIMIT_TEXT, VOLT_PROTECTION_TEXT, CURR_SETPOINT_TEXT,
                        CURR_LIMIT_TEXT, AUX_REAL_TEXT, DEFAULT_TIME_TEXT})
        show_real(control, UNKNOWN_REAL);
    for (int control : {SEQ_PARAMETER_TEXT, FIRST_REGISTER_TEXT, LAST_REGISTER_TEXT, SIGNAL_1_TEXT,
                        SIGNAL_2_TEXT, INPUT_ACTION_TEXT})
        show_whole(control, UNKNOWN_INT32);
    for (int control : {OUTPUT_VALUE, AUX_INT_VALUE, INT_SETTING_A_VALUE, SEQ_SWITCH_VALUE})
        show_integer(control, UNKNOWN_INT32);
}

template <typename T> const T &payload(const void *data) { return *static_cast<const T *>(data); }

// A set event from another page, with its payload (never null here).
void follow(int32_t event_id, const void *data) {
    switch (event_id) {
    case SET_VOLT_SETPOINT: show_real(VOLT_SETPOINT_TEXT, payload<double>(data)); break;
    case SET_VOLT_LIMIT: show_real(VOLT_LIMIT_TEXT, payload<double>(data)); break;
    case SET_VOLT_PROTECTION: show_real(VOLT_PROTECTION_TEXT, payload<double>(data)); break;
    case SET_CURR_SETPOINT: show_real(CURR_SETPOINT_TEXT, payload<double>(data)); break;
    case SET_CURR_LIMIT: show_real(CURR_LIMIT_TEXT, payload<double>(data)); break;
    case SET_OUTPUT: show_integer(OUTPUT_VALUE, payload<int32_t>(data)); break;
    case SET_AUX_INT: show_integer(AUX_INT_VALUE, payload<int32_t>(data)); break;
    case SET_AUX_REAL: show_real(AUX_REAL_TEXT, payload<double>(data)); break;
    case SET_INT_SETTING_A: show_integer(INT_SETTING_A_VALUE, payload<int32_t>(data)); break;
    case SET_SIGNAL_SELECTION: {
        const auto &selection = payload<signal_selection>(data);
        show_label(SIGNAL_1_TEXT, signal_labels, selection.signal_1);
        show_label(SIGNAL_2_TEXT, signal_labels, selection.signal_2);
        break;
    }
    case SET_INPUT_ACTION: show_label(INPUT_ACTION_TEXT, input_action_labels, payload<int32_t>(data)); break;
    case SET_SEQ_SWITCH: show_integer(SEQ_SWITCH_VALUE, payload<int32_t>(data)); break;
    case SET_SEQ_PARAMETER: show_whole(SEQ_PARAMETER_TEXT, payload<int32_t>(data)); break;
    case SET_SEQ_RANGE: {
        const auto &range = payload<register_range>(data);
        show_whole(FIRST_REGISTER_TEXT, range.first);
        show_whole(LAST_REGISTER_TEXT, range.last);
        break;
    }
    case SET_SEQ_DEFAULT_TIME: show_real(DEFAULT_TIME_TEXT, payload<double>(data)); break;
    default: break; // not a setting of the summary
    }
}

event_result dispatch(int32_t event_id, void *data) {
    if (event_id == CORE_CREATE_PANEL) {
        plugin_create_page(base, profile, data); // nothing sent
        if (base.panel > 0)
            show_all_unknown();
        return base.panel;
    }
    if (data)
        follow(event_id, data); // a set event without its payload carries nothing to show
    return 0;
}

} // namespace

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] { plugin_store_init(base, plugin_id, send_event, path); });
}

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int preparer_plugin_callback(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    plugin_guarded([&] {
        int32_t number = 0;
        get_ctrl_val(panel, SETUP_NUMBER, &number);
        // Each action is confirmed in the operator's words as the page's status message.
        std::string done;
        switch (control) {
        case STORE_BUTTON:
            broadcast(STORE_SETUP, &number);
            done = "Stored setup " + std::to_string(number);
            break;
        case RECALL_BUTTON:
            broadcast(RECALL_SETUP, &number);
            broadcast(REFRESH_SETTINGS, nullptr); // every other page reads the recalled setup back
            done = "Recalled setup " + std::to_string(number);
            break;
        case REFRESH_BUTTON:
            broadcast(REFRESH_SETTINGS, nullptr);
            done = "Every page read the instrument's settings again";
            break;
        default: break;
        }
        if (!done.empty())
            set_status_message(base.panel, done.c_str());
    });
    return 0;
}
