// The question asked before the operator closes the window while the instrument
// keeps working (its output on, a sequence running), and the setting that turns it off.
#pragma once

#include <cmath>
#include <string>

constexpr const char *CLOSE_QUESTION_TITLE = "Close the panel";
constexpr const char *CLOSE_QUESTION_CHECK = "Do not ask again when closing";

// What the instrument goes on doing by itself once the panel is gone.
struct instrument_activity {
    bool output_on = false;
    bool sequence_running = false; // held or not
    bool sequence_held = false;
    double volt = NAN, curr = NAN; // the setpoints; NaN when not answered
};

// The user's settings file of the host: panelhost.ini in the user's configuration
// folder. [Close] AskWhileRunning = 0 turns the question off; 1, no file, no key or a
// broken value (reported on stderr) asks.
std::string close_settings_path();
bool close_question_wanted();

// Asks the instrument through the router (GET_OUTPUT, GET_STATUS, the setpoints).
instrument_activity read_instrument_activity();

// The question's text, naming what goes on; empty when nothing does.
std::string close_question_text(const instrument_activity &now);

// For an operator's close (the close button, Ctrl+Q): true when the window may close.
// Asks only when the question is wanted and the instrument answers that something
// goes on; "Yes" with the box checked keeps the question off for later runs.
bool operator_may_close();
