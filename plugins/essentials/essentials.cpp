// The essentials page: its entry points, event handler and callbacks. A setting the
// operator changes goes out as a device event; dependent settings are kept within
// each other's range; readings are refreshed on demand or by a timer while the
// page is shown.
#include "essentials.h"

#include "core_events.h"
#include "decimal.h"
#include "device_events.h"
#include "panelui.h"
#include "plugin_skeleton.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <tuple>

namespace {

plugin_base base;
int32_t auto_refresh = 0; // last value of AUTO_REFRESH_SWITCH
char popup_title[200] = "";
char popup_message[200];

constexpr int callback_list[] = {VOLT_SETPOINT,       VOLT_LIMIT,          VOLT_PROTECTION,  CURR_SETPOINT,
                                 CURR_LIMIT,          AUX_INT_SETTING,     AUX_REAL_SETTING, OUTPUT_SWITCH,
                                 REFRESH_TIMER,       AUTO_REFRESH_SWITCH, MEASURE_BUTTON,   REFRESH_INTERVAL,
                                 READ_SETTINGS_BUTTON};

const plugin_profile profile{
    "%sessentialsp.uir", "Essentials Plugin (id=%ld)", true, "Unable to load the UIR file %s.", callback_list,
    essentials_callback, essentials_panel_callback,    false};

void broadcast(int32_t event_id, void *data) { plugin_broadcast(base, event_id, data); }

double value_of(int panel, int control) {
    double v = 0;
    get_ctrl_val(panel, control, &v);
    return v;
}

void set_max(int panel, int control, double max) { set_ctrl_attribute(panel, control, ATTR_MAX_VALUE, max); }

// A limit changed by the operator caps its setpoint (and the setpoint's gauge).
// Control operations use the stored page handle; nested calls pass on `panel`.
void apply_limit(int panel, int limit, int setpoint, int gauge, int32_t event_id) {
    const int page = base.panel;
    double cap = value_of(page, limit);
    double setpoint_value = value_of(page, setpoint);
    set_max(page, setpoint, cap);
    set_max(page, gauge, cap);
    if (setpoint_value > cap) {
        set_ctrl_val(page, setpoint, cap);
        essentials_callback(panel, setpoint, EVENT_VAL_CHANGED, nullptr, 0, 0);
    }
    broadcast(event_id, &cap);
}

void apply_protection(int panel) {
    const int page = base.panel;
    double threshold = value_of(page, VOLT_PROTECTION);
    double limit = value_of(page, VOLT_LIMIT);
    double max = 0;
    get_ctrl_attribute(page, VOLT_PROTECTION, ATTR_MAX_VALUE, &max);
    if (max / 1.25 < threshold) {
        set_max(page, VOLT_LIMIT, max / 1.25);
    } else {
        set_max(page, VOLT_LIMIT, threshold);
        if (limit > threshold) {
            set_ctrl_val(page, VOLT_LIMIT, threshold);
            essentials_callback(panel, VOLT_LIMIT, EVENT_VAL_CHANGED, nullptr, 0, 0);
        }
    }
    broadcast(SET_VOLT_PROTECTION, &threshold);
}

// The reading with `decimals` digits after the decimal point, whatever the locale,
// never as a negative zero, bounded to 255 characters.
void show_reading(int text_control, double value, int decimals) {
    plugin_show_fixed(base.panel, text_control, value, decimals);
}

constexpr int output_controls[] = {OUTPUT_SWITCH, MODE_LED_1, MODE_LED_2, MODE_LED_3};

// The switch and lamps show an unanswered output as unknown: neither on nor off. The
// switch's value goes to 0 meanwhile, so the operator's first press means "on".
void show_output_unknown() {
    for (int control : output_controls) {
        set_ctrl_val(base.panel, control, 0);
        set_ctrl_attribute(base.panel, control, ATTR_UNKNOWN, 1);
    }
}

void show_output_state(int32_t state) {
    if (is_unknown(state))
        return show_output_unknown();
    if (state < 0 || state > 3)
        return; // not a state the page knows: leave the switch and lamps as they are
    set_ctrl_val(base.panel, OUTPUT_SWITCH, state != 0 ? 1 : 0);
    set_ctrl_val(base.panel, MODE_LED_1, state == 1 ? 1 : 0);
    set_ctrl_val(base.panel, MODE_LED_2, state == 2 ? 1 : 0);
    set_ctrl_val(base.panel, MODE_LED_3, state == 3 ? 1 : 0);
    for (int control : output_controls)
        set_ctrl_attribute(base.panel, control, ATTR_UNKNOWN, 0);
}

// The output switch alone (GET_OUTPUT): an unanswered request leaves the lamps to the
// output state, which follows in the same refresh.
void show_output_switch(int16_t on) {
    if (is_unknown(on))
        return show_output_unknown();
    set_ctrl_val(base.panel, OUTPUT_SWITCH, static_cast<int>(on));
    set_ctrl_attribute(base.panel, OUTPUT_SWITCH, ATTR_UNKNOWN, 0);
}

// The protection lamp follows the instrument's state: lit while its over-voltage
// protection holds the output off, and the switch then shows the output as off. With
// no instrument answering, whether it tripped is not known: the lamp says so.
void show_protection(int32_t instrument_state) {
    const bool tripped = instrument_state == INSTRUMENT_PROTECTION_TRIPPED;
    const bool answering =
        instrument_state == INSTRUMENT_SIMULATED || instrument_state == INSTRUMENT_CONNECTED || tripped;
    set_ctrl_val(base.panel, PROTECTION_LED, tripped ? 1 : 0);
    set_ctrl_attribute(base.panel, PROTECTION_LED, ATTR_UNKNOWN, answering ? 0 : 1);
    if (tripped)
        show_output_state(0);
}

// One reading into its gauge (magnitude or value) and its text.
void show_measured(int gauge, int text_control, double reading, int decimals, bool magnitude) {
    plugin_show_value(base.panel, gauge, magnitude ? std::fabs(reading) : reading);
    show_reading(text_control, reading, decimals);
}

// Every request is preset with the unknown value (device_events.h), so an unanswered
// one shows as unknown: readings "----", settings kept but not confirmed.
void refresh_readings() {
    double reading = UNKNOWN_REAL;
    broadcast(MEASURE_VOLT, &reading);
    show_measured(VOLT_GAUGE, VOLT_TEXT, reading, 2, false);
    reading = UNKNOWN_REAL;
    broadcast(MEASURE_CURR, &reading);
    show_measured(CURR_GAUGE, CURR_TEXT, reading, 3, false);
    reading = UNKNOWN_REAL;
    broadcast(MEASURE_THIRD, &reading);
    show_measured(THIRD_GAUGE, THIRD_TEXT, reading, 2, true);
    reading = UNKNOWN_REAL;
    broadcast(GET_VOLT_SETPOINT, &reading);
    plugin_show_value(base.panel, VOLT_SETPOINT, reading);
    reading = UNKNOWN_REAL;
    broadcast(GET_CURR_SETPOINT, &reading);
    plugin_show_value(base.panel, CURR_SETPOINT, reading);
    int32_t state = UNKNOWN_INT32;
    broadcast(GET_OUTPUT_STATE, &state);
    show_output_state(state);
}

void read_back_settings() {
    int16_t aux_int = UNKNOWN_INT16;
    broadcast(GET_AUX_INT, &aux_int);
    plugin_show_value(base.panel, AUX_INT_SETTING, aux_int);
    const std::pair<int32_t, int> requests[] = {
        {GET_VOLT_SETPOINT, VOLT_SETPOINT},     {GET_CURR_SETPOINT, CURR_SETPOINT},
        {GET_VOLT_LIMIT, VOLT_LIMIT},           {GET_CURR_LIMIT, CURR_LIMIT},
        {GET_VOLT_PROTECTION, VOLT_PROTECTION}, {GET_AUX_REAL, AUX_REAL_SETTING}};
    double read[std::size(requests)];
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        read[i] = UNKNOWN_REAL;
        broadcast(requests[i].first, &read[i]);
        plugin_show_value(base.panel, requests[i].second, read[i]);
    }
    // The ranges follow the limits and the threshold read back, as when the operator
    // sets them; the setpoints are shown again within the new ranges.
    const double volt_setpoint = read[0], curr_setpoint = read[1], volt_limit = read[2], curr_limit = read[3],
                 protection = read[4];
    const int panel = base.panel;
    if (!is_unknown(protection)) {
        double max = 0;
        get_ctrl_attribute(panel, VOLT_PROTECTION, ATTR_MAX_VALUE, &max);
        set_max(panel, VOLT_LIMIT, max / 1.25 < protection ? max / 1.25 : protection);
        plugin_show_value(panel, VOLT_LIMIT, volt_limit);
    }
    for (auto [limit, setpoint, gauge, value] :
         {std::tuple{volt_limit, VOLT_SETPOINT, VOLT_GAUGE, volt_setpoint},
          std::tuple{curr_limit, CURR_SETPOINT, CURR_GAUGE, curr_setpoint}}) {
        if (is_unknown(limit))
            continue;
        set_max(panel, gauge, limit);
        set_max(panel, setpoint, limit);
        plugin_show_value(panel, setpoint, value);
    }
}

void set_auto_refresh() {
    const int panel = base.panel;
    get_ctrl_val(panel, AUTO_REFRESH_SWITCH, &auto_refresh);
    const int on = auto_refresh != 0;
    set_ctrl_attribute(panel, MEASURE_BUTTON, ATTR_DIMMED, on);
    set_ctrl_attribute(panel, REFRESH_INTERVAL, ATTR_DIMMED, !on);
    set_ctrl_attribute(panel, REFRESH_TIMER, ATTR_ENABLED, on);
}

// What the page just did, in the operator's words, as the page's status message.
void confirm(const std::string &what) { set_status_message(base.panel, what.c_str()); }

void confirm_sent(const char *setting, int control, int decimals, const char *unit) {
    confirm(std::string(setting) + " " + format_fixed(value_of(base.panel, control), decimals) + unit +
            " sent");
}

// The operator's change, confirmed once it went out.
void confirm_change(int control) {
    const int page = base.panel;
    switch (control) {
    case VOLT_SETPOINT: confirm_sent("Voltage setpoint", control, 2, " V"); break;
    case VOLT_LIMIT: confirm_sent("Voltage limit", control, 2, " V"); break;
    case VOLT_PROTECTION: confirm_sent("Protection threshold", control, 2, " V"); break;
    case CURR_SETPOINT: confirm_sent("Current setpoint", control, 3, " A"); break;
    case CURR_LIMIT: confirm_sent("Current limit", control, 3, " A"); break;
    case AUX_INT_SETTING: confirm_sent("Integer setting", control, 0, ""); break;
    case AUX_REAL_SETTING: confirm_sent("Real setting", control, 3, ""); break;
    case OUTPUT_SWITCH: {
        int on = 0;
        get_ctrl_val(page, OUTPUT_SWITCH, &on);
        confirm(on ? "Output switched on" : "Output switched off");
        break;
    }
    case AUTO_REFRESH_SWITCH:
        confirm(auto_refresh ? "Automatic refresh on, every " +
                                   format_fixed(value_of(page, REFRESH_INTERVAL), 1) + " s"
                             : "Automatic refresh off");
        break;
    case REFRESH_INTERVAL:
        confirm("Automatic refresh every " + format_fixed(value_of(page, REFRESH_INTERVAL), 1) + " s");
        break;
    default: break;
    }
}

void operator_changed(int panel, int control) {
    const int page = base.panel;
    switch (control) {
    case VOLT_SETPOINT:
    case CURR_SETPOINT:
    case AUX_REAL_SETTING: {
        double value = value_of(page, control);
        broadcast(control == VOLT_SETPOINT   ? SET_VOLT_SETPOINT
                  : control == CURR_SETPOINT ? SET_CURR_SETPOINT
                                             : SET_AUX_REAL,
                  &value);
        break;
    }
    case VOLT_LIMIT: apply_limit(panel, VOLT_LIMIT, VOLT_SETPOINT, VOLT_GAUGE, SET_VOLT_LIMIT); break;
    case CURR_LIMIT: apply_limit(panel, CURR_LIMIT, CURR_SETPOINT, CURR_GAUGE, SET_CURR_LIMIT); break;
    case VOLT_PROTECTION: apply_protection(panel); break;
    case AUX_INT_SETTING:
    case OUTPUT_SWITCH: {
        int32_t value = 0;
        get_ctrl_val(page, control, &value);
        broadcast(control == AUX_INT_SETTING ? SET_AUX_INT : SET_OUTPUT, &value);
        if (control == OUTPUT_SWITCH && value == 0)
            show_output_state(0); // the mode lamps go dark at once: no mode while the output is off
        break;
    }
    case AUTO_REFRESH_SWITCH: set_auto_refresh(); break;
    case REFRESH_INTERVAL:
        set_ctrl_attribute(page, REFRESH_TIMER, ATTR_INTERVAL, value_of(page, REFRESH_INTERVAL));
        break;
    default: break;
    }
    confirm_change(control);
}

// A limit and then its setpoint from the instrument; the limit caps the setpoint and
// the setpoint's gauge. An unanswered limit moves no maximum.
void refresh_capped(int32_t limit_request, int limit, int gauge, int32_t setpoint_request, int setpoint) {
    const int panel = base.panel;
    double value = UNKNOWN_REAL;
    broadcast(limit_request, &value);
    if (plugin_show_value(panel, limit, value)) {
        set_max(panel, gauge, value);
        set_max(panel, setpoint, value);
    }
    value = UNKNOWN_REAL;
    broadcast(setpoint_request, &value);
    plugin_show_value(panel, setpoint, value);
}

// REFRESH_SETTINGS: every setting and its range from the instrument, then readings.
void full_refresh() {
    const int panel = base.panel;
    double value = UNKNOWN_REAL;
    broadcast(GET_VOLT_PROTECTION, &value);
    if (plugin_show_value(panel, VOLT_PROTECTION, value)) {
        double max = 0;
        get_ctrl_attribute(panel, VOLT_PROTECTION, ATTR_MAX_VALUE, &max);
        set_max(panel, VOLT_LIMIT, max / 1.25 < value ? max / 1.25 : value);
    }

    refresh_capped(GET_VOLT_LIMIT, VOLT_LIMIT, VOLT_GAUGE, GET_VOLT_SETPOINT, VOLT_SETPOINT);
    refresh_capped(GET_CURR_LIMIT, CURR_LIMIT, CURR_GAUGE, GET_CURR_SETPOINT, CURR_SETPOINT);

    int16_t narrow = UNKNOWN_INT16;
    broadcast(GET_AUX_INT, &narrow);
    plugin_show_value(panel, AUX_INT_SETTING, narrow);
    value = UNKNOWN_REAL;
    broadcast(GET_AUX_REAL, &value);
    plugin_show_value(panel, AUX_REAL_SETTING, value);
    narrow = UNKNOWN_INT16;
    broadcast(GET_OUTPUT, &narrow);
    show_output_switch(narrow);

    essentials_callback(panel, MEASURE_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
}

void report_failed_load(const char *message) { essentials_msg_popup("%s", message); }

int create_page(const void *parent) {
    plugin_create_page(base, profile, parent, report_failed_load);
    // An unanswered rated maximum keeps the panel file's ranges: a maximum of 0 would
    // coerce every entry to 0.
    const int panel = base.panel;
    double rated = UNKNOWN_REAL;
    broadcast(GET_VOLT_MAX, &rated);
    if (!is_unknown(rated)) {
        set_max(panel, VOLT_SETPOINT, rated);
        set_max(panel, VOLT_LIMIT, rated);
        set_max(panel, VOLT_PROTECTION, rated * 1.25);
    }
    rated = UNKNOWN_REAL;
    broadcast(GET_CURR_MAX, &rated);
    if (!is_unknown(rated)) {
        set_max(panel, CURR_SETPOINT, rated);
        set_max(panel, CURR_LIMIT, rated);
    }
    rated = UNKNOWN_REAL;
    broadcast(GET_THIRD_MAX, &rated);
    if (!is_unknown(rated))
        set_max(panel, THIRD_GAUGE, rated);
    return panel;
}

template <typename T> void mirror(int control, const void *data) {
    if (data)
        set_ctrl_val(base.panel, control, *static_cast<const T *>(data));
}

} // namespace

long essentials_msg_popup(const char *format, ...) {
    if (popup_title[0] == '\0')
        std::snprintf(popup_title, sizeof popup_title, "Essentials Plugin (id=%ld)",
                      static_cast<long>(base.plugin_id));
    va_list args;
    va_start(args, format);
    std::vsnprintf(popup_message, sizeof popup_message, format, args);
    va_end(args);
    message_popup(popup_title, popup_message);
    return 0;
}

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] { plugin_store_init(base, plugin_id, send_event, path); });
}

namespace {

event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_TEST: essentials_msg_popup("CORE_TEST event received."); return 0;
    case CORE_CREATE_PANEL: return create_page(data);
    case SET_VOLT_SETPOINT: mirror<double>(VOLT_SETPOINT, data); return 0;
    case SET_VOLT_LIMIT: mirror<double>(VOLT_LIMIT, data); return 0;
    case SET_VOLT_PROTECTION: mirror<double>(VOLT_PROTECTION, data); return 0;
    case SET_CURR_SETPOINT: mirror<double>(CURR_SETPOINT, data); return 0;
    case SET_CURR_LIMIT: mirror<double>(CURR_LIMIT, data); return 0;
    case SET_OUTPUT: mirror<int32_t>(OUTPUT_SWITCH, data); return 0;
    case REFRESH_SETTINGS: full_refresh(); return 0;
    case INSTRUMENT_STATE:
        if (data)
            show_protection(static_cast<const instrument_state_report *>(data)->state);
        return 0;
    default: return 0;
    }
}

} // namespace

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int essentials_callback(int panel, int control, int event, void *, int, int) {
    plugin_guarded([&] {
        const bool refresh_control =
            control == READ_SETTINGS_BUTTON || control == MEASURE_BUTTON || control == REFRESH_TIMER;
        if (event == EVENT_VAL_CHANGED && !refresh_control)
            operator_changed(panel, control);
        else if ((event == EVENT_COMMIT || event == EVENT_TIMER_TICK) && refresh_control) {
            if (control == READ_SETTINGS_BUTTON) {
                read_back_settings();
                confirm("Settings read from the instrument");
            } else
                refresh_readings();
        }
    });
    return 0;
}

extern "C" int essentials_panel_callback(int, int event, void *, int event_data1, int) {
    if (event != EVENT_TAB_CHANGED)
        return 0;
    plugin_guarded([&] {
        if (event_data1 == base.panel) {
            if (auto_refresh)
                set_ctrl_attribute(base.panel, REFRESH_TIMER, ATTR_ENABLED, 1);
        } else {
            set_ctrl_attribute(base.panel, REFRESH_TIMER, ATTR_ENABLED, 0);
        }
    });
    return 0;
}
