// The facility page: the instrument's information texts and firmware version, read
// on request, and one instrument action.
#pragma once

#include "plugin_abi.h"

// Controls of facilityp.uir.
enum facility_control {
    ACTION_BUTTON = 2,
    INFO_BUTTON = 3,
    AUX_BUTTON = 4,
    INFO_TEXT = 5,
    VERSION_TEXT = 6,
    AUX_TEXT = 7,
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int facility_plugin_callback(int panel, int control, int event, void *callback_data,
                                          int event_data1, int event_data2);
}
