// The sequence page's entry points: creating the page with the instrument's limits
// and capabilities, and following what other modules report.
#include "cadence.h"
#include "cadence_state.h"

#include "core_events.h"
#include "device_events.h"
#include "panelui.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int callback_list[] = {
    SEQUENCE_SWITCH,     DEFAULT_TIME,     FIRST_REGISTER, LAST_REGISTER,    SEQUENCE_PARAMETER,
    STEP_REGISTER,       STEP_VOLT,        STEP_CURR,      STEP_TIME,        EARLY_MODE_SELECTOR,
    LATER_MODE_SELECTOR, COMMAND_BUTTON_0, COMMAND_TOGGLE, COMMAND_BUTTON_3, COMMAND_BUTTON_5,
    COMMAND_BUTTON_4,    TIME_AXIS_SWITCH, BLINK_TIMER,    RELOAD_BUTTON,    FOLLOW_TIMER};

const plugin_profile profile{
    "%scadencep.uir", "Cadence Plugin (id=%ld)", true, "Unable to load the UIR file %s.", callback_list,
    cadence_callback, cadence_panel_callback,    false};

// Asks for a rated maximum; an unanswered request keeps the panel file's maximum.
void rated_maximum(int32_t event_id, int control) {
    double rated = NAN;
    broadcast(event_id, &rated);
    if (!std::isnan(rated))
        set_ctrl_attribute(cadence().base.panel, control, ATTR_MAX_VALUE, rated);
}

void read_firmware_version() {
    char text[DEVICE_TEXT_SIZE];
    plugin_read_firmware_version(cadence().base, "%scadencep.uir", text, cadence().firmware_version);
}

void dim_for_capability() {
    const int panel = cadence().base.panel;
    if (!is_sequence_capable()) {
        for (int control : {STEP_REGISTER, STEP_VOLT, STEP_CURR, STEP_TIME, EARLY_MODE_SELECTOR, VOLT_GRAPH,
                            CURR_GRAPH, TIME_AXIS_SWITCH, RELOAD_BUTTON, AUX_CONTROL_32, AUX_CONTROL_33,
                            COMMAND_TOGGLE, COMMAND_BUTTON_3, COMMAND_BUTTON_4, COMMAND_BUTTON_5})
            set_ctrl_attribute(panel, control, ATTR_DIMMED, 1);
        return;
    }
    if (!is_early_model()) {
        set_ctrl_attribute(panel, EARLY_MODE_SELECTOR, ATTR_VISIBLE, 0);
        set_ctrl_attribute(panel, LATER_MODE_SELECTOR, ATTR_VISIBLE, 1);
    }
    if (cadence().firmware_version < 1.003)
        set_ctrl_attribute(panel, COMMAND_TOGGLE, ATTR_DIMMED, 1);
}

int create_page(const void *parent) {
    cadence_state &s = cadence();
    plugin_create_page(s.base, profile, parent);
    rated_maximum(GET_VOLT_MAX, STEP_VOLT);
    rated_maximum(GET_CURR_MAX, STEP_CURR);
    read_firmware_version();
    broadcast(GET_MODEL, &s.model_number);
    dim_for_capability();
    return s.base.panel;
}

// Requests are preset with the unknown value, so an unanswered one keeps what the
// page shows, marked as not confirmed, and changes nothing else.
// The first refresh after the link's state changed drops the step cache (an upload
// that never arrived, steps stored while the panel was away): the drawing is read
// again from the instrument once it answers the range.
void device_refresh() {
    const int panel = cadence().base.panel;
    if (cadence().link_changed) {
        cadence().link_changed = false;
        forget_steps();
    }
    int16_t on = UNKNOWN_INT16;
    broadcast(GET_SEQ_SWITCH, &on);
    if (plugin_show_value(panel, SEQUENCE_SWITCH, on)) {
        apply_sequence_switch(on);
        follow_while_needed(); // a sequence switched on elsewhere is followed from now on
    }

    double time = UNKNOWN_REAL;
    broadcast(GET_SEQ_DEFAULT_TIME, &time);
    plugin_show_value(panel, DEFAULT_TIME, time);

    register_range range{UNKNOWN_INT32, UNKNOWN_INT32};
    broadcast(GET_SEQ_RANGE, &range);
    const bool first_known = plugin_show_value(panel, FIRST_REGISTER, range.first);
    if (plugin_show_value(panel, LAST_REGISTER, range.last) || first_known)
        quandel_update_sequence_display();

    int32_t parameter = UNKNOWN_INT32;
    broadcast(GET_SEQ_PARAMETER, &parameter);
    plugin_show_value(panel, SEQUENCE_PARAMETER, parameter);
}

// A switch notice from another module is shown and passed on once. A notice that
// arrives while one is being passed on (an echoing peer) is shown but not passed on
// again, so no peer can make the page recurse.
void switch_notification(int32_t on) {
    cadence_state &s = cadence();
    set_ctrl_val(s.base.panel, SEQUENCE_SWITCH, on);
    if (s.page_shown)
        set_ctrl_attribute(s.base.panel, BLINK_TIMER, ATTR_ENABLED, on);
    if (on == 0)
        set_ctrl_val(s.base.panel, ACTIVITY_LED, 0);
    if (!s.passing_on_switch) {
        s.passing_on_switch = true;
        int32_t copy = on;
        broadcast(SET_SEQ_SWITCH, &copy);
        s.passing_on_switch = false;
    }
    apply_sequence_switch(on);
    follow_while_needed();
}

void range_notification(const register_range &range) {
    const int panel = cadence().base.panel;
    set_ctrl_val(panel, FIRST_REGISTER, range.first);
    set_ctrl_attribute(panel, LAST_REGISTER, ATTR_MIN_VALUE, static_cast<double>(range.first));
    set_ctrl_val(panel, LAST_REGISTER, range.last);
    quandel_update_sequence_display();
}

} // namespace

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] {
        cadence_state &s = cadence();
        plugin_store_init(s.base, plugin_id, send_event, path);
        s.firmware_version = 0.0; // known once the page asks the instrument
        s.model_number = 0;
        s.link_state = 0;
        s.link_changed = false;
        s.page_shown = false; // a module loaded again starts with its page not yet shown
        s.blink_phase = false;
        s.passing_on_switch = false;
        forget_steps();
    });
}

namespace {

event_result dispatch(int32_t event_id, void *data) {
    cadence_state &s = cadence();
    switch (event_id) {
    case CORE_TEST: return plugin_core_test(s.base, profile);
    case CORE_CREATE_PANEL: return create_page(data);
    case REFRESH_SETTINGS: device_refresh(); return 0;
    case INSTRUMENT_STATE:
        if (data && static_cast<const instrument_state_report *>(data)->state != s.link_state) {
            s.link_state = static_cast<const instrument_state_report *>(data)->state;
            s.link_changed = true;
        }
        return 0;
    default: break;
    }
    if (!data)
        return 0;
    switch (event_id) {
    case SET_SEQ_STEP: store_step(*static_cast<const step_record *>(data)); break;
    case SET_SEQ_SWITCH: switch_notification(*static_cast<const int32_t *>(data)); break;
    case SET_SEQ_PARAMETER:
        set_ctrl_val(s.base.panel, SEQUENCE_PARAMETER, *static_cast<const int32_t *>(data));
        break;
    case SET_SEQ_RANGE: range_notification(*static_cast<const register_range *>(data)); break;
    default: break;
    }
    return 0;
}

} // namespace

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}
