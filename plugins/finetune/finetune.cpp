// The further-settings page: its entry points, event handler and callbacks. Every
// setting the operator changes goes out at once as a device event; the readings are
// read on demand or by a timer that runs only while the page is shown and the
// automatic read is on; REFRESH_SETTINGS reads every setting back.
#include "finetune.h"

#include "core_events.h"
#include "device_events.h"
#include "model_rules.h"
#include "panelui.h"
#include "plugin_skeleton.h"

#include <cstddef>
#include <string>

namespace {

plugin_base base;
int32_t auto_read = 0;    // last value of AUTO_READ_SWITCH; 0 until its first change
int32_t model_number = 0; // answer of GET_MODEL at page creation; 0 when unanswered

constexpr int callback_list[] = {SIGNAL_OPTION,     INPUT_ACTION_SELECTOR, SIGNAL_1_SELECTOR,
                                 SIGNAL_2_SELECTOR, INT_SETTING_A,         ACTION_COMMAND_BUTTON,
                                 AUTO_READ_SWITCH,  READ_INTERVAL,         READ_BUTTON,
                                 READ_TIMER,        INT_SETTING_B,         INT_SETTING_C};

const plugin_profile profile{
    "%sfinetunep.uir", "Finetune Plugin (id=%ld)", true, "Unable to load the UIR file %s.", callback_list,
    finetune_callback, finetune_panel_callback,    false};

void broadcast(int32_t event_id, void *data) { plugin_broadcast(base, event_id, data); }

int32_t shown_int(int control) {
    int32_t value = 0;
    get_ctrl_val(base.panel, control, &value);
    return value;
}

int16_t shown_int16(int control) {
    int16_t value = 0;
    get_ctrl_val(base.panel, control, &value);
    return value;
}

// The selection as the three signal controls show it.
signal_selection shown_selection() {
    signal_selection selection{};
    selection.option = shown_int16(SIGNAL_OPTION);
    selection.signal_1 = shown_int(SIGNAL_1_SELECTOR);
    selection.signal_2 = shown_int(SIGNAL_2_SELECTOR);
    return selection;
}

// The reading with `decimals` digits after the point, cut to the text size.
void show_reading(int text_control, double value, int decimals) {
    plugin_show_fixed(base.panel, text_control, value, decimals);
}

// The record starts unknown, so an unanswered request shows "----", never zeros.
void read_readings() {
    readings values{UNKNOWN_REAL, UNKNOWN_REAL, UNKNOWN_REAL, UNKNOWN_REAL};
    broadcast(READ_READINGS, &values);
    show_reading(READING_1_TEXT, values.reading_1, 2);
    show_reading(READING_2_TEXT, values.reading_2, 2);
    show_reading(READING_3_TEXT, values.reading_3, 3);
    show_reading(READING_4_TEXT, values.reading_4, 3);
}

void set_auto_read() {
    const int panel = base.panel;
    auto_read = shown_int(AUTO_READ_SWITCH);
    const int on = auto_read != 0;
    set_ctrl_attribute(panel, READ_BUTTON, ATTR_DIMMED, on);
    set_ctrl_attribute(panel, READ_INTERVAL, ATTR_DIMMED, !on);
    set_ctrl_attribute(panel, READ_TIMER, ATTR_ENABLED, on);
}

void set_read_interval() {
    double seconds = 0;
    get_ctrl_val(base.panel, READ_INTERVAL, &seconds);
    set_ctrl_attribute(base.panel, READ_TIMER, ATTR_INTERVAL, seconds);
}

void operator_changed(int control) {
    switch (control) {
    case SIGNAL_OPTION:
    case SIGNAL_1_SELECTOR:
    case SIGNAL_2_SELECTOR: {
        signal_selection selection = shown_selection();
        broadcast(SET_SIGNAL_SELECTION, &selection);
        break;
    }
    case INPUT_ACTION_SELECTOR:
    case INT_SETTING_A:
    case INT_SETTING_B:
    case INT_SETTING_C: {
        int32_t value = shown_int(control);
        broadcast(control == INPUT_ACTION_SELECTOR ? SET_INPUT_ACTION
                  : control == INT_SETTING_A       ? SET_INT_SETTING_A
                  : control == INT_SETTING_B       ? SET_INT_SETTING_B
                                                   : SET_INT_SETTING_C,
                  &value);
        break;
    }
    case AUTO_READ_SWITCH: set_auto_read(); break;
    case READ_INTERVAL: set_read_interval(); break;
    default: break;
    }
}

// REFRESH_SETTINGS: every setting from the instrument, then the readings. Each
// request is preset with the unknown value, so an unanswered one keeps what its
// control shows, marked as not confirmed; 16-bit answers are sign-extended.
void refresh_settings() {
    const int panel = base.panel;
    int16_t narrow = UNKNOWN_INT16;
    broadcast(GET_INT_SETTING_A, &narrow);
    plugin_show_value(panel, INT_SETTING_A, narrow);

    int32_t wide = UNKNOWN_INT32;
    broadcast(GET_INT_SETTING_B, &wide);
    plugin_show_value(panel, INT_SETTING_B, wide);

    narrow = UNKNOWN_INT16;
    broadcast(GET_INT_SETTING_C, &narrow);
    plugin_show_value(panel, INT_SETTING_C, narrow);

    int16_t fourth = UNKNOWN_INT16; // no control shows the fourth setting
    broadcast(GET_INT_SETTING_D, &fourth);

    signal_selection selection{UNKNOWN_INT32, UNKNOWN_INT32, UNKNOWN_INT16, 0};
    broadcast(GET_SIGNAL_SELECTION, &selection);
    plugin_show_value(panel, SIGNAL_OPTION, selection.option);
    plugin_show_value(panel, SIGNAL_1_SELECTOR, selection.signal_1);
    plugin_show_value(panel, SIGNAL_2_SELECTOR, selection.signal_2);

    wide = UNKNOWN_INT32;
    broadcast(GET_INPUT_ACTION, &wide);
    plugin_show_value(panel, INPUT_ACTION_SELECTOR, wide);

    read_readings();
}

// Loads the page, then asks for the model: a later model takes no signal selection
// from the page, so its two selectors stay dimmed (they still show what is read back).
int create_page(const void *parent) {
    plugin_create_page(base, profile, parent);
    broadcast(GET_MODEL, &model_number);
    if (!is_early_model(model_number)) {
        const std::string why = "Model " + std::to_string(model_number) +
                                " takes no signal selection from this page (models 6 and below do)";
        for (int selector : {SIGNAL_1_SELECTOR, SIGNAL_2_SELECTOR}) {
            set_ctrl_attribute(base.panel, selector, ATTR_DIMMED, 1);
            set_ctrl_attribute(base.panel, selector, ATTR_TOOLTIP, why.c_str());
        }
    }
    return base.panel;
}

event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_TEST: return plugin_core_test(base, profile);
    case CORE_CREATE_PANEL: return create_page(data);
    case REFRESH_SETTINGS: refresh_settings(); return 0;
    default: return 0;
    }
}

} // namespace

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] { plugin_store_init(base, plugin_id, send_event, path); });
}

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int finetune_callback(int, int control, int event, void *, int, int) {
    plugin_guarded([&] {
        if (event == EVENT_VAL_CHANGED) {
            operator_changed(control);
        } else if (event == EVENT_COMMIT || event == EVENT_TIMER_TICK) {
            if (control == READ_BUTTON || control == READ_TIMER)
                read_readings();
            else if (control == ACTION_COMMAND_BUTTON)
                broadcast(ACTION_COMMAND, nullptr);
        }
    });
    return 0;
}

extern "C" int finetune_panel_callback(int, int event, void *, int event_data1, int) {
    if (event != EVENT_TAB_CHANGED)
        return 0;
    plugin_guarded([&] {
        if (event_data1 == base.panel) {
            if (auto_read)
                set_ctrl_attribute(base.panel, READ_TIMER, ATTR_ENABLED, 1);
        } else {
            set_ctrl_attribute(base.panel, READ_TIMER, ATTR_ENABLED, 0);
        }
    });
    return 0;
}
