// The SCPI link: the device driver that answers every device event by SCPI commands
// and queries to an instrument on a LAN socket or a serial line, with its small
// Connection page.
#pragma once

#include "plugin_abi.h"

// Controls of scpi_linkp.uir.
enum scpi_link_control {
    ADDRESS = 2,
    CONNECT_BUTTON = 3,
    DISCONNECT_BUTTON = 4,
    LINK_LAMP = 5,
    LINK_STATE = 6,
    IDENTITY = 7,
    LAST_ERROR = 8,
    LINK_TIMER = 30,
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int scpi_link_callback(int panel, int control, int event, void *callback_data, int event_data1,
                                    int event_data2);
PANEL_EXPORT int scpi_link_panel_callback(int panel, int event, void *callback_data, int event_data1,
                                          int event_data2);
}
