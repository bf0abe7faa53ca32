// The telemetry publisher: the instrument's readings, settings and link state sent
// to an MQTT broker for the lab's dashboards, loggers and scripts; remote commands
// only when allowed, authenticated and in range. A small page shows how it goes.
#pragma once

#include "plugin_abi.h"

// Controls of telemetryp.uir.
enum telemetry_control {
    BROKER_TEXT = 2,
    STATE_LAMP = 3,
    STATE_TEXT = 4,
    TOPIC_TEXT = 5,
    PUBLISHED_COUNT = 6,
    DROPPED_COUNT = 7,
    ACCEPTED_COUNT = 8,
    REFUSED_COUNT = 9,
    REMOTE_TEXT = 10,
    POLL_TIMER = 20,
    SAMPLE_TIMER = 21,
};

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int telemetry_callback(int panel, int control, int event, void *callback_data, int event_data1,
                                    int event_data2);
}
