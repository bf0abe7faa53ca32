// What the panel model's source files share: the model's state, and the look-ups,
// notices and callback calls every part of the model uses. Internal to libpanelui.
#pragma once

#include "panelui_model.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace panelui {

struct model_state {
    std::map<int, panel> panels;
    std::vector<panel *> by_handle; // panels indexed by handle, for fast look-up
    int next_handle = 1;
    std::string load_error;
    double now = 0;
    observer *view = nullptr;
    presenter *shown_by = nullptr;
    loop_driver *loop = nullptr;
    std::deque<std::function<void()>> tasks;
    bool quitting = false;
    // The directory of the last file chosen, by the directory a dialog was asked to
    // open in: each caller's dialog comes back where its operator last was.
    std::map<std::string, std::string> last_directories;
    // The point storage of deleted plots, for the next plots drawn: a page that
    // redraws its graphs on every refresh then allocates nothing.
    std::vector<std::vector<double>> spare_points;
    // No plug-in callback runs re-entrantly: while a callback or a modal popup is under
    // way (`busy`), timer ticks are held, each timer once, in the order they fell due,
    // and delivered when the last of them has returned.
    int busy = 0;
    std::vector<std::pair<int, int>> held_ticks; // (panel, timer control)
    bool delivering = false;
    // While a plug-in waits for the outside world (keep_window_alive), the window
    // repaints but runs nothing of the operator's: each operator action that arrives
    // is held, in order, and performed with the held ticks, before them.
    int waiting = 0;
    std::deque<std::function<void()>> held_input;
    // A window set its own status message while a callback ran: a report on the action
    // under way (such as a command that could not be sent), which the page's own
    // confirmation of that action, coming after it, must not hide.
    bool window_spoke = false;
};

extern model_state state;

presenter &current_presenter();
panel *panel_at(int handle);
control *control_at(int handle, int id);
// UIE_BAD_CONTROL when the panel exists, UIE_BAD_PANEL when it does not.
int lookup_error(int handle);
void notify(int p, int c, change what);
void notify_panel(int p);
double clamp_to(const control &c, double v);
// A value as the control stores it: an int control's value rounded into the int range.
double stored_number(const control &c, double v);
// Copies `from` into `buffer`, cut to `size` and always terminated.
void copy_text(const std::string &from, char *buffer, std::size_t size);
void call_control(int p, int id, int event);
// True when the program waits for the outside world: `action`, an operator action,
// is then held and performed once the wait and every callback under way have ended.
bool hold_input(std::function<void()> action);
// Performs what was held (operator input first, then timer ticks), unless a callback
// or a wait is still under way.
void deliver_held();
void call_panel(int p, int event, int data1, int data2);

// Status: writes the message of the page on screen (or the window's own) into the
// window's status line.
void show_status(int window);

// Graphs: drops each plot's oldest points down to the graph's bound; true when it
// dropped some.
bool keep_newest_points(control &c);

} // namespace panelui
