// The console page: the command text goes out in a shared buffer; a query's reply
// comes back in the same buffer. Each command sent joins the command field's recall
// history, and each command and reply the transcript.
#include "console_plugin.h"

#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "plugin_skeleton.h"

#include <string>

namespace {

plugin_base base;

constexpr int callback_list[] = {QUERY_BUTTON, WRITE_BUTTON};

const plugin_profile profile{
    "%sconsolep.uir", "Console Plugin (id=%ld)", true,    "Unable to load the UIR file %s.\nStatus: %ld",
    callback_list,    console_plugin_callback,   nullptr, true};

using command_buffer = char[DEVICE_TEXT_SIZE];
static_assert(MAX_COMMAND_LENGTH < DEVICE_TEXT_SIZE);

// Reads the command field into the buffer and records the command as sent.
void take_command(command_buffer &command) {
    get_ctrl_val(base.panel, COMMAND_TEXT, command, sizeof command);
    add_text_history(base.panel, COMMAND_TEXT, command);
    append_text_line(base.panel, TRANSCRIPT, ("> " + std::string(command)).c_str());
}

void pressed(int control) {
    command_buffer command;
    command[0] = '\0';
    switch (control) {
    case QUERY_BUTTON:
        set_ctrl_val(base.panel, REPLY_TEXT, "");
        take_command(command);
        plugin_broadcast(base, QUERY_COMMAND, command);
        command[sizeof command - 1] = '\0'; // the reply is shown terminated within the buffer
        set_ctrl_val(base.panel, REPLY_TEXT, command);
        append_text_line(base.panel, TRANSCRIPT, command);
        break;
    case WRITE_BUTTON:
        take_command(command);
        plugin_broadcast(base, WRITE_COMMAND, command);
        set_ctrl_val(base.panel, REPLY_TEXT, "");
        break;
    default: break;
    }
}

// The command field never takes more than the buffer holds, so a command is sent
// whole: a panel file that sets no limit, or a larger one, gets the buffer's.
int create_page(void *data) {
    const int page = plugin_create_page(base, profile, data);
    int limit = 0;
    if (page > 0 && get_ctrl_attribute(page, COMMAND_TEXT, ATTR_TEXT_MAX_BYTES, &limit) == 0 &&
        (limit == 0 || limit > MAX_COMMAND_LENGTH))
        set_ctrl_attribute(page, COMMAND_TEXT, ATTR_TEXT_MAX_BYTES, MAX_COMMAND_LENGTH);
    return page;
}

event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_TEST: return plugin_core_test(base, profile);
    case CORE_CREATE_PANEL: return create_page(data);
    default: return 0;
    }
}

} // namespace

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] { plugin_store_init(base, plugin_id, send_event, path); });
}

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int console_plugin_callback(int, int control, int event, void *, int, int) {
    if (event == EVENT_COMMIT)
        plugin_guarded([&] { pressed(control); });
    return 0;
}
