// Closing the window leaves the instrument as it is: an output that is on stays on,
// a sequence goes on running. Before the operator closes the window on such an
// instrument, the panel says so and asks; a check box turns the question off, kept
// in the user's panelhost.ini.
#include "close_question.h"

#include "core_data.h"
#include "decimal.h"
#include "device_events.h"
#include "durable_file.h"
#include "ini_reader.h"
#include "panelui.h"
#include "user_dirs.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr const char *SETTINGS_SECTION = "Close";
constexpr const char *ASK_KEY = "AskWhileRunning";

// Asks the instrument through the router, as a page does; the request is preset with
// the unknown value, which an unanswered request keeps.
template <typename T> T ask_instrument(int32_t event_id, T preset) {
    send_event(event_id, CORE_ID, BROADCAST_ID, &preset);
    return preset;
}

bool keep_choice_not_to_ask(std::string &error) {
    return save_ini_value(close_settings_path(), SETTINGS_SECTION, ASK_KEY, "0", error);
}

} // namespace

std::string close_settings_path() { return user_config_dir() + "/panelhost.ini"; }

bool close_question_wanted() {
    const std::string path = close_settings_path();
    ini_file settings;
    if (!settings.read_file(path))
        return true; // no file yet: ask
    const char *value = settings.get_string(SETTINGS_SECTION, ASK_KEY);
    if (!value)
        return true;
    if (const std::optional<int> ask = parse_int_in(value, 0, 1))
        return *ask != 0;
    std::fprintf(stderr, "panelhost: %s: [%s] %s must be 0 or 1, the question is asked\n", path.c_str(),
                 SETTINGS_SECTION, ASK_KEY);
    return true;
}

// What was not answered reads as not running: the panel tells only what it knows.
instrument_activity read_instrument_activity() {
    instrument_activity now;
    const int16_t output = ask_instrument(GET_OUTPUT, DEVICE_UNKNOWN_INT16);
    now.output_on = output != DEVICE_UNKNOWN_INT16 && output != 0;
    // In: which status word. An unanswered request keeps the 2, which has no sequence bit.
    const int32_t status = ask_instrument(GET_STATUS, int32_t{2});
    now.sequence_running = (status & STATUS_SEQUENCE_RUNNING) != 0;
    now.sequence_held = now.sequence_running && (status & STATUS_SEQUENCE_HELD) != 0;
    now.volt = ask_instrument(GET_VOLT_SETPOINT, DEVICE_UNKNOWN_REAL);
    now.curr = ask_instrument(GET_CURR_SETPOINT, DEVICE_UNKNOWN_REAL);
    return now;
}

std::string close_question_text(const instrument_activity &now) {
    std::string lines;
    if (now.sequence_running)
        lines += now.sequence_held ? "- its sequence stays held, the output on where it stopped\n"
                                   : "- its sequence goes on running, driving the output\n";
    else if (now.output_on) {
        lines += "- its output stays on";
        if (!std::isnan(now.volt) && !std::isnan(now.curr))
            lines += " at " + format_fixed(now.volt, 2) + " V, " + format_fixed(now.curr, 3) + " A";
        lines += "\n";
    }
    if (lines.empty())
        return {};
    return "When the panel closes, the instrument goes on by itself:\n" + lines + "\nClose the panel?";
}

bool operator_may_close() {
    if (!close_question_wanted())
        return true;
    const std::string text = close_question_text(read_instrument_activity());
    if (text.empty())
        return true; // nothing runs, or the instrument does not answer: nothing to tell
    int do_not_ask = 0;
    if (confirm_check_popup(CLOSE_QUESTION_TITLE, text.c_str(), CLOSE_QUESTION_CHECK, &do_not_ask) != 1)
        return false;
    std::string error;
    if (do_not_ask && !keep_choice_not_to_ask(error))
        message_popup("Error", ("Closing without the question could not be kept: " + error +
                                ". The question comes again next time.")
                                   .c_str());
    return true;
}
