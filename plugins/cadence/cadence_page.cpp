// The sequence page's callbacks: operator actions become device events, the step
// editor keeps the cache in step, and the activity lamp blinks while the sequence
// switch is on and the page is shown.
#include "cadence.h"
#include "cadence_state.h"

#include "device_events.h"
#include "panelui.h"

namespace {

int int_value(int control) {
    int v = 0;
    get_ctrl_val(cadence().base.panel, control, &v);
    return v;
}

double double_value(int control) {
    double v = 0;
    get_ctrl_val(cadence().base.panel, control, &v);
    return v;
}

void set_dimmed(std::initializer_list<int> controls, int dimmed) {
    for (int control : controls)
        set_ctrl_attribute(cadence().base.panel, control, ATTR_DIMMED, dimmed);
}

void send_command(int32_t code) { broadcast(SEQ_COMMAND, &code); }

// Loads the step editor with the step of STEP_REGISTER from the instrument.
void load_step_editor() {
    const int panel = cadence().base.panel;
    step_record record = empty_step(int_value(STEP_REGISTER));
    broadcast(GET_SEQ_STEP, &record);
    set_ctrl_val(panel, STEP_VOLT, record.volt);
    set_ctrl_val(panel, STEP_CURR, record.curr);
    set_ctrl_val(panel, STEP_TIME, record.time);
    if (!mode_allowed(record.mode))
        record.mode = fallback_mode();
    set_ctrl_val(panel, is_early_model() ? EARLY_MODE_SELECTOR : LATER_MODE_SELECTOR,
                 static_cast<int>(record.mode));
    store_step(record);
}

// Writes the whole step of the editor back to the instrument.
void write_step_editor() {
    step_record record{};
    record.reg = int_value(STEP_REGISTER);
    record.volt = double_value(STEP_VOLT);
    record.curr = double_value(STEP_CURR);
    record.time = double_value(STEP_TIME);
    record.mode = int_value(is_early_model() ? EARLY_MODE_SELECTOR : LATER_MODE_SELECTOR);
    broadcast(SET_SEQ_STEP, &record);
    store_step(record);
    quandel_update_sequence_display();
}

void range_changed() {
    const int panel = cadence().base.panel;
    register_range range{int_value(FIRST_REGISTER), 0};
    set_ctrl_attribute(panel, LAST_REGISTER, ATTR_MIN_VALUE, static_cast<double>(range.first));
    range.last = int_value(LAST_REGISTER);
    broadcast(SET_SEQ_RANGE, &range);
    quandel_update_sequence_display();
}

void switch_changed() {
    const int panel = cadence().base.panel;
    int32_t on = int_value(SEQUENCE_SWITCH);
    set_ctrl_attribute(panel, BLINK_TIMER, ATTR_ENABLED, on);
    if (on == 0)
        set_ctrl_val(panel, ACTIVITY_LED, 0);
    broadcast(SET_SEQ_SWITCH, &on);
    apply_sequence_switch(on);
    follow_while_needed();
}

// The switch, Run/Hold and the running lamp follow the instrument's sequence state,
// read once a second (FOLLOW_TIMER): a sequence started elsewhere (another module, the
// console, another client of the instrument), held, ended on its own or switched off
// elsewhere shows here as on the instrument, whether the page is shown or not.
void follow_sequence_state() {
    cadence_state &s = cadence();
    const int panel = s.base.panel;
    int16_t on = UNKNOWN_INT16;
    broadcast(GET_SEQ_SWITCH, &on);
    if (!plugin_show_value(panel, SEQUENCE_SWITCH, on))
        return; // not answered: the switch shows unknown, Run/Hold stays as it was
    apply_sequence_switch(on);
    if (s.page_shown)
        set_ctrl_attribute(panel, BLINK_TIMER, ATTR_ENABLED, on != 0);
    if (on == 0) {
        set_ctrl_val(panel, ACTIVITY_LED, 0);
        follow_while_needed();
        return;
    }
    int32_t status = 2; // in: which status word; out: the word
    broadcast(GET_STATUS, &status);
    const int32_t running = status & STATUS_SEQUENCE_RUNNING;
    set_ctrl_val(panel, COMMAND_TOGGLE, running && !(status & STATUS_SEQUENCE_HELD) ? 1 : 0);
    // Shown, the lamp blinks on its own timer; hidden, it shows the state steadily, and an
    // ended sequence puts it out at once either way.
    if (!s.page_shown || !running)
        set_ctrl_val(panel, ACTIVITY_LED, running);
}

// The lamp asks the instrument on every second tick and is dark on the others.
void blink_tick() {
    cadence_state &s = cadence();
    if (s.blink_phase) {
        int32_t status = 2;
        broadcast(GET_STATUS, &status);
        set_ctrl_val(s.base.panel, ACTIVITY_LED, status & STATUS_SEQUENCE_RUNNING);
        s.blink_phase = false;
    } else {
        set_ctrl_val(s.base.panel, ACTIVITY_LED, 0);
        s.blink_phase = true;
    }
}

void value_changed(int control) {
    switch (control) {
    case SEQUENCE_SWITCH: switch_changed(); break;
    case STEP_REGISTER: load_step_editor(); break;
    case DEFAULT_TIME: {
        double time = double_value(DEFAULT_TIME);
        broadcast(SET_SEQ_DEFAULT_TIME, &time);
        quandel_update_sequence_display();
        break;
    }
    case FIRST_REGISTER:
    case LAST_REGISTER: range_changed(); break;
    case SEQUENCE_PARAMETER: {
        int32_t parameter = int_value(SEQUENCE_PARAMETER);
        broadcast(SET_SEQ_PARAMETER, &parameter);
        break;
    }
    case STEP_TIME:
    case STEP_CURR:
    case STEP_VOLT:
    case LATER_MODE_SELECTOR:
    case EARLY_MODE_SELECTOR: write_step_editor(); break;
    case COMMAND_TOGGLE: send_command(int_value(COMMAND_TOGGLE) != 0 ? 1 : 2); break;
    default: break;
    }
}

void committed(int control) {
    switch (control) {
    case COMMAND_BUTTON_5: send_command(5); break;
    case COMMAND_BUTTON_4: send_command(4); break;
    case COMMAND_BUTTON_3: send_command(3); break;
    case COMMAND_BUTTON_0: send_command(0); break;
    case RELOAD_BUTTON:
        forget_steps();
        quandel_update_sequence_display();
        break;
    case TIME_AXIS_SWITCH: quandel_update_sequence_display(); break;
    case BLINK_TIMER: blink_tick(); break;
    case FOLLOW_TIMER: follow_sequence_state(); break;
    default: break;
    }
}

} // namespace

void apply_sequence_switch(int on) {
    if (on == 0) {
        set_dimmed({COMMAND_BUTTON_0, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4, COMMAND_TOGGLE},
                   1);
        return;
    }
    set_dimmed({COMMAND_BUTTON_0}, 0);
    if (is_early_model()) {
        if (command_toggle_allowed())
            set_dimmed({COMMAND_TOGGLE}, 0);
        set_dimmed({COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4}, 0);
    } else if (is_sequence_capable()) {
        set_dimmed({COMMAND_TOGGLE, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4}, 0);
    }
}

void follow_while_needed() {
    cadence_state &s = cadence();
    int on = 0;
    get_ctrl_val(s.base.panel, SEQUENCE_SWITCH, &on);
    set_ctrl_attribute(s.base.panel, FOLLOW_TIMER, ATTR_ENABLED, s.page_shown || on != 0);
}

extern "C" int cadence_callback(int, int control, int event, void *, int, int) {
    plugin_guarded([&] {
        if (event == EVENT_VAL_CHANGED)
            value_changed(control);
        else if (event == EVENT_COMMIT || event == EVENT_TIMER_TICK)
            committed(control);
    });
    return 0;
}

extern "C" int cadence_panel_callback(int, int event, void *, int event_data1, int) {
    if (event != EVENT_TAB_CHANGED)
        return 0;
    plugin_guarded([&] {
        cadence_state &s = cadence();
        if (event_data1 == s.base.panel) {
            s.page_shown = true;
            if (int_value(SEQUENCE_SWITCH) != 0)
                set_ctrl_attribute(s.base.panel, BLINK_TIMER, ATTR_ENABLED, 1);
            if (is_sequence_capable())
                cadence_callback(s.base.panel, STEP_REGISTER, EVENT_VAL_CHANGED, nullptr, 0, 0);
            quandel_update_sequence_display();
        } else {
            s.page_shown = false;
            set_ctrl_attribute(s.base.panel, BLINK_TIMER, ATTR_ENABLED, 0);
        }
        follow_while_needed();
    });
    return 0;
}
