// The task page: a task file is read from disk, drawn as a voltage and a current
// graph over time or over register numbers, and uploaded step by step into the
// instrument's sequence registers.
#pragma once

#include "plugin_abi.h"

// Controls of routine_pluginp.uir.
enum routine_control {
    UPLOAD_BUTTON = 2, // undimmed by the first task on a sequence-capable instrument
    LOAD_BUTTON = 3,
    CURR_GRAPH = 4,
    VOLT_GRAPH = 5,
    TIME_AXIS_SWITCH = 6, // nonzero: over time; 0: over register numbers
    FILE_PATH_TEXT = 9,   // the last file that loaded completely
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
// Acts on EVENT_COMMIT of LOAD_BUTTON, UPLOAD_BUTTON and TIME_AXIS_SWITCH. Returns 1
// after a task file was refused, 0 otherwise.
PANEL_EXPORT int routine_plugin_callback(int panel, int control, int event, void *callback_data,
                                         int event_data1, int event_data2);

// The loaded task, for other code in the process to read: the largest voltage and
// current (never below 0), the largest register + 1 and the smallest register, and
// 1 once a task file has loaded completely. All 0 until then; written only when a
// whole file is accepted.
PANEL_EXPORT extern double max_volt;
PANEL_EXPORT extern double max_curr;
PANEL_EXPORT extern int32_t max_reg;
PANEL_EXPORT extern int32_t min_reg;
PANEL_EXPORT extern int32_t datavalid;
}

// Redraws both graphs from the loaded task over the axis the switch selects. Not
// exported. Returns 0.
int quandel_update_graphs();
