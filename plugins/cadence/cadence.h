// The sequence page: the steps held in the instrument's registers, the range that
// forms the sequence, the sequence switch and commands, and the sequence drawn as
// voltage and current profiles.
#pragma once

#include "plugin_abi.h"

// Controls of cadencep.uir.
enum cadence_control {
    SEQUENCE_SWITCH = 2,
    STEP_REGISTER = 3,
    DEFAULT_TIME = 4,
    FIRST_REGISTER = 5,
    COMMAND_BUTTON_5 = 6,
    COMMAND_BUTTON_4 = 7,
    RELOAD_BUTTON = 8,
    COMMAND_BUTTON_3 = 9,
    COMMAND_BUTTON_0 = 10,
    SEQUENCE_PARAMETER = 11,
    STEP_TIME = 12,
    STEP_CURR = 13,
    STEP_VOLT = 14,
    LAST_REGISTER = 15,
    COMMAND_TOGGLE = 16,
    LATER_MODE_SELECTOR = 17,
    EARLY_MODE_SELECTOR = 18,
    CURR_GRAPH = 19,
    VOLT_GRAPH = 20,
    TIME_AXIS_SWITCH = 21,
    ACTIVITY_LED = 22,
    BLINK_TIMER = 31,
    AUX_CONTROL_32 = 32,
    AUX_CONTROL_33 = 33,
    FOLLOW_TIMER = 34,
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int cadence_callback(int panel, int control, int event, void *callback_data, int event_data1,
                                  int event_data2);
PANEL_EXPORT int cadence_panel_callback(int panel, int event, void *callback_data, int event_data1,
                                        int event_data2);
}

// Redraws both profiles from the step cache, asking the instrument for the steps of
// the range that the cache does not hold. Not exported. Returns 0.
int quandel_update_sequence_display();

// Dims or undims the command controls for a sequence switch state.
void apply_sequence_switch(int on);

// Runs the once-a-second read of the instrument's sequence state while the page is
// shown or the sequence switch shows on, whether the page is shown or not.
void follow_while_needed();
