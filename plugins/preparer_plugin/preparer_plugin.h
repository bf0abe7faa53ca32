// The setups page: stores and recalls instrument setups by number, asks every page
// to read its settings back from the instrument, and shows a summary of the
// settings that the other pages send.
#pragma once

#include "plugin_abi.h"

// Controls of preparer_pluginp.uir.
enum preparer_control {
    SEQ_SWITCH_VALUE = 2,
    RECALL_BUTTON = 3,
    STORE_BUTTON = 4,
    SETUP_NUMBER = 5,
    INT_SETTING_A_VALUE = 6,
    OUTPUT_VALUE = 7,
    AUX_INT_VALUE = 8,
    REFRESH_BUTTON = 9,
    VOLT_PROTECTION_TEXT = 18,
    AUX_REAL_TEXT = 19,
    LAST_REGISTER_TEXT = 20,
    INPUT_ACTION_TEXT = 23,
    SIGNAL_2_TEXT = 24,
    VOLT_SETPOINT_TEXT = 27,
    VOLT_LIMIT_TEXT = 32,
    CURR_SETPOINT_TEXT = 34,
    CURR_LIMIT_TEXT = 35,
    DEFAULT_TIME_TEXT = 37,
    FIRST_REGISTER_TEXT = 43,
    SIGNAL_1_TEXT = 49,
    SEQ_PARAMETER_TEXT = 50,
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int preparer_plugin_callback(int panel, int control, int event, void *callback_data,
                                          int event_data1, int event_data2);
}
