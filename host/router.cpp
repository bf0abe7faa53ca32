// The event router and the host core's handler of the core events.
#include "core_data.h"
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"

#include <cstdio>
#include <cstring>

core_data_t core_data{};

namespace {

// The status bar's instrument lamp and words: lit in the state's colour, dark when
// disconnected; a state the host does not know shows its words on a dark lamp.
void show_instrument_state(const instrument_state_report &report) {
    struct look {
        int32_t state;
        int colour;
    };
    static constexpr look looks[] = {{INSTRUMENT_SIMULATED, 0x3080F0},
                                     {INSTRUMENT_CONNECTED, 0x20C020},
                                     {INSTRUMENT_NOT_ANSWERING, 0xE03020},
                                     {INSTRUMENT_PROTECTION_TRIPPED, 0xE03020},
                                     {INSTRUMENT_CONNECTING, 0xE0A020}};
    int lit = 0;
    for (const look &l : looks)
        if (l.state == report.state) {
            set_ctrl_attribute(core_data.panel, INSTRUMENT_LAMP, ATTR_ON_COLOR, l.colour);
            lit = 1;
        }
    set_ctrl_val(core_data.panel, INSTRUMENT_LAMP, lit);
    char text[sizeof report.text];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof report.text - 1), report.text);
    set_ctrl_val(core_data.panel, INSTRUMENT_TEXT, text);
    process_draw_events();
}

} // namespace

event_result send_event(int32_t event_id, int32_t source_id, int32_t target_id, void *data) {
    if (target_id == BROADCAST_ID) {
        core_handle_event(event_id, source_id, data);
        // plugin_count is read on every round: it does not change after loading.
        for (int32_t i = 0; i < core_data.plugin_count; ++i) {
            if (i == source_id || !core_data.plugins[i].handle_event)
                continue;
            core_data.plugins[i].handle_event(event_id, source_id, data);
        }
        return 0;
    }
    if (target_id == CORE_ID)
        return core_handle_event(event_id, source_id, data);
    if (target_id < 0 || target_id >= core_data.plugin_count)
        return 0;
    handle_event_fn handler = core_data.plugins[target_id].handle_event;
    return handler ? handler(event_id, source_id, data) : 0;
}

event_result core_handle_event(int32_t event_id, int32_t source_id, void *data) {
    switch (event_id) {
    case CORE_TEST: {
        char title[256];
        std::snprintf(title, sizeof title, "Core (id=%ld)", static_cast<long>(CORE_ID));
        message_popup(title, "CORE_TEST event received.");
        return 0;
    }
    case CORE_SET_STATUS: {
        if (!data)
            return 0;
        char status[256];
        std::snprintf(status, sizeof status, "Status: %s", static_cast<const char *>(data));
        // The window's own message: on the status line now, and again whenever a page
        // with no message of its own comes on screen.
        set_status_message(core_data.panel, status);
        process_draw_events();
        return 0;
    }
    case CORE_FIND_PLUGIN: {
        if (!data)
            return -2;
        const char *name = static_cast<const char *>(data);
        for (int32_t i = 0; i < core_data.plugin_count; ++i)
            if (std::strcmp(core_data.plugins[i].name, name) == 0)
                return i;
        return -2;
    }
    case CORE_TRANSLATE:
        return reinterpret_cast<event_result>(translate(source_id, static_cast<const char *>(data)));
    case CORE_SET_LANGUAGE:
        return reinterpret_cast<event_result>(set_language(static_cast<const char *>(data)));
    case CORE_SET_TITLE:
        if (data)
            set_panel_attribute(core_data.panel, ATTR_TITLE, static_cast<const char *>(data));
        return 0;
    case INSTRUMENT_STATE:
        if (data)
            show_instrument_state(*static_cast<const instrument_state_report *>(data));
        return 0;
    default: return 0;
    }
}
