// The facility page: each press of a button sends its requests with an emptied
// answer buffer and shows what the instrument wrote into it.
#include "facility_plugin.h"

#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "plugin_skeleton.h"

namespace {

plugin_base base;

constexpr int callback_list[] = {ACTION_BUTTON, INFO_BUTTON, AUX_BUTTON};

const plugin_profile profile{
    "%sfacilityp.uir", "Facility Plugin (id=%ld)", true,    "Unable to load the UIR file %s.\nStatus: %ld",
    callback_list,     facility_plugin_callback,   nullptr, true};

using answer_buffer = char[DEVICE_TEXT_SIZE];

// What a field shows, greyed, when nobody answered its request.
constexpr const char *NO_ANSWER_TEXT = "no answer";

// Sends a text request and shows the answer. The answer is terminated within the
// buffer, whatever the answering module wrote; an empty answer (the buffer as sent)
// shows "no answer".
void request_text(int32_t event_id, answer_buffer &answer, int text_control) {
    plugin_broadcast(base, event_id, answer);
    answer[sizeof answer - 1] = '\0';
    plugin_show_text_answer(base.panel, text_control, answer, NO_ANSWER_TEXT);
}

void pressed(int control) {
    answer_buffer answer;
    answer[0] = '\0';
    switch (control) {
    case ACTION_BUTTON: plugin_broadcast(base, FACILITY_ACTION, nullptr); break;
    case INFO_BUTTON:
        set_ctrl_val(base.panel, INFO_TEXT, "");
        set_ctrl_val(base.panel, VERSION_TEXT, "");
        request_text(GET_INFO_TEXT, answer, INFO_TEXT);
        // Emptied again, so an unanswered version shows "no answer" rather than the
        // information text.
        answer[0] = '\0';
        request_text(GET_FIRMWARE_VERSION, answer, VERSION_TEXT);
        break;
    case AUX_BUTTON:
        set_ctrl_val(base.panel, AUX_TEXT, "");
        request_text(GET_AUX_TEXT, answer, AUX_TEXT);
        break;
    default: break;
    }
}

event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_TEST: return plugin_core_test(base, profile);
    case CORE_CREATE_PANEL: return plugin_create_page(base, profile, data);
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

extern "C" int facility_plugin_callback(int, int control, int event, void *, int, int) {
    if (event == EVENT_COMMIT)
        plugin_guarded([&] { pressed(control); });
    return 0;
}
