// The main operating page: voltage and current setpoints, limits and protection,
// the output switch and state, readings with automatic refresh.
#pragma once

#include "plugin_abi.h"

// Controls of essentialsp.uir.
enum essentials_control {
    VOLT_SETPOINT = 2,
    VOLT_LIMIT = 3,
    VOLT_PROTECTION = 4,
    CURR_SETPOINT = 5,
    CURR_LIMIT = 6,
    AUX_INT_SETTING = 7,
    AUX_REAL_SETTING = 8,
    READ_SETTINGS_BUTTON = 9,
    OUTPUT_SWITCH = 10,
    MODE_LED_1 = 11,
    MODE_LED_2 = 12,
    MODE_LED_3 = 13,
    AUTO_REFRESH_SWITCH = 14,
    REFRESH_INTERVAL = 15,
    MEASURE_BUTTON = 16,
    THIRD_GAUGE = 17,
    CURR_GAUGE = 18,
    VOLT_GAUGE = 19,
    PROTECTION_LED = 20,
    REFRESH_TIMER = 30,
    VOLT_TEXT = 33,
    CURR_TEXT = 35,
    THIRD_TEXT = 39,
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int essentials_callback(int panel, int control, int event, void *callback_data, int event_data1,
                                     int event_data2);
PANEL_EXPORT int essentials_panel_callback(int panel, int event, void *callback_data, int event_data1,
                                           int event_data2);
}

// Shows a popup titled "Essentials Plugin (id=<index>)" (built once, on first use)
// with `format` expanded like printf, cut to 199 characters. Returns 0.
long essentials_msg_popup(const char *format, ...) __attribute__((format(printf, 1, 2)));
