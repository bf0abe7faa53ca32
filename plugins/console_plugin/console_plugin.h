// The console page: a command line to the instrument. A command is written alone,
// or sent as a query whose reply is shown; a transcript keeps this run's commands,
// replies and the errors the instrument queued for them.
#pragma once

#include "plugin_abi.h"

// Controls of consolep.uir.
enum console_control {
    WRITE_BUTTON = 2,
    QUERY_BUTTON = 3,
    COMMAND_TEXT = 4,
    REPLY_TEXT = 5,
    TRANSCRIPT = 6,
    ERROR_CHECK_SWITCH = 7, // on: the error queue is read after each command
};

// The most error-queue entries read after one command.
constexpr int MAX_ERROR_READS = 16;

// The longest command the page sends: the command buffer less its terminator.
constexpr int MAX_COMMAND_LENGTH = 255;

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int console_plugin_callback(int panel, int control, int event, void *callback_data,
                                         int event_data1, int event_data2);
}
