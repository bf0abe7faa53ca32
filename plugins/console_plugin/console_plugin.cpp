// The console page: the command text goes out in a shared buffer; a query's reply
// comes back in the same buffer. Each command sent joins the command field's recall
// history, and each command, reply and queued error the transcript. A write makes
// every page read the instrument again.
#include "console_plugin.h"

#include "core_events.h"
#include "decimal.h"
#include "device_events.h"
#include "panelui.h"
#include "plugin_skeleton.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

plugin_base base;

constexpr int callback_list[] = {QUERY_BUTTON, WRITE_BUTTON, COMMAND_TEXT};

const plugin_profile profile{
    "%sconsolep.uir", "Console Plugin (id=%ld)", true,    "Unable to load the UIR file %s.\nStatus: %ld",
    callback_list,    console_plugin_callback,   nullptr, true};

using command_buffer = char[DEVICE_TEXT_SIZE];
static_assert(MAX_COMMAND_LENGTH < DEVICE_TEXT_SIZE);

// The instrument's query that takes the oldest entry off its error queue.
constexpr const char *NEXT_ERROR_QUERY = "SYST:ERR?";
// How the transcript marks a query nobody answered, and an error entry.
constexpr const char *NO_ANSWER_LINE = "(no answer)";
constexpr const char *ERROR_MARK = "! Error: ";

// Reads the command field into the buffer and records the command as sent.
void take_command(command_buffer &command) {
    get_ctrl_val(base.panel, COMMAND_TEXT, command, sizeof command);
    add_text_history(base.panel, COMMAND_TEXT, command);
    append_text_line(base.panel, TRANSCRIPT, ("> " + std::string(command)).c_str());
}

// Sends `command` as a query. False when nobody answered: the buffer still holds
// the command as sent.
bool ask(command_buffer &buffer, const char *command) {
    std::snprintf(buffer, sizeof buffer, "%s", command);
    plugin_broadcast(base, QUERY_COMMAND, buffer);
    buffer[sizeof buffer - 1] = '\0'; // the reply is used terminated within the buffer
    return std::strcmp(buffer, command) != 0;
}

// After a command: the instrument's error queue, read until it answers 0 (or nothing,
// or something that is no error entry), at most MAX_ERROR_READS times; each error
// joins the transcript, marked as one.
void read_error_queue() {
    int32_t check = 1;
    get_ctrl_val(base.panel, ERROR_CHECK_SWITCH, &check);
    if (!check)
        return;
    for (int i = 0; i < MAX_ERROR_READS; ++i) {
        command_buffer entry;
        if (!ask(entry, NEXT_ERROR_QUERY))
            return;
        const decimal_prefix code = read_decimal_prefix(entry);
        if (code.length == 0 || code.value == 0)
            return;
        append_text_line(base.panel, TRANSCRIPT, (std::string(ERROR_MARK) + entry).c_str());
    }
}

void query() {
    command_buffer command;
    command[0] = '\0';
    set_ctrl_val(base.panel, REPLY_TEXT, "");
    take_command(command);
    const std::string sent = command;
    plugin_broadcast(base, QUERY_COMMAND, command);
    command[sizeof command - 1] = '\0'; // the reply is shown terminated within the buffer
    set_ctrl_val(base.panel, REPLY_TEXT, command);
    // A buffer that still holds the command was not answered: no reply to log.
    append_text_line(base.panel, TRANSCRIPT, sent == command ? NO_ANSWER_LINE : command);
    read_error_queue();
}

// A written command may change any setting: every page reads the instrument again.
void write() {
    command_buffer command;
    command[0] = '\0';
    take_command(command);
    plugin_broadcast(base, WRITE_COMMAND, command);
    set_ctrl_val(base.panel, REPLY_TEXT, "");
    read_error_queue();
    plugin_broadcast(base, REFRESH_SETTINGS, nullptr);
}

// Enter in the command field: a query when the command ends in '?' (blanks aside),
// a write otherwise, exactly as the matching button.
void entered() {
    command_buffer command;
    get_ctrl_val(base.panel, COMMAND_TEXT, command, sizeof command);
    std::string_view text = command;
    const std::size_t last = text.find_last_not_of(" \t");
    if (last != std::string_view::npos && text[last] == '?')
        query();
    else
        write();
}

void pressed(int control, int event) {
    if (control == COMMAND_TEXT) {
        if (event == EVENT_ENTER_KEY)
            entered();
        return;
    }
    if (event != EVENT_COMMIT)
        return;
    switch (control) {
    case QUERY_BUTTON: query(); break;
    case WRITE_BUTTON: write(); break;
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
    plugin_guarded([&] { pressed(control, event); });
    return 0;
}
