// The further-settings page: signal selections, the input action, three integer
// settings, an action command, and four readings refreshed by hand or by a timer
// while the page is shown.
#pragma once

#include "plugin_abi.h"

// Controls of finetunep.uir.
enum finetune_control {
    SIGNAL_OPTION = 2,
    INPUT_ACTION_SELECTOR = 3,
    SIGNAL_1_SELECTOR = 4,
    SIGNAL_2_SELECTOR = 5,
    INT_SETTING_A = 6,
    ACTION_COMMAND_BUTTON = 7,
    AUTO_READ_SWITCH = 8,
    READ_INTERVAL = 9,
    READ_BUTTON = 10,
    INT_SETTING_B = 11,
    INT_SETTING_C = 12,
    READ_TIMER = 19,
    READING_1_TEXT = 23,
    READING_2_TEXT = 26,
    READING_4_TEXT = 29,
    READING_3_TEXT = 32,
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int finetune_callback(int panel, int control, int event, void *callback_data, int event_data1,
                                   int event_data2);
PANEL_EXPORT int finetune_panel_callback(int panel, int event, void *callback_data, int event_data1,
                                         int event_data2);
}
