// The panel model behind panelui.h, as seen by a view and by tests: what each panel
// and control holds, the one operator path that raises events, timers, the
// presenter of popups and the driver of the event loop.
#pragma once

#include "panelui.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace panelui {

enum class control_kind {
    numeric,           // numeric input
    numeric_indicator, // numeric read-only display
    gauge,             // meter scaled by its maximum (read-only)
    text_input,
    text_indicator,
    button, // command button
    toggle, // toggle switch, int 0/1
    led,    // lamp, int 0/1 (read-only)
    ring,   // selector with explicit values, int
    graph,  // x/y plots (read-only)
    timer,  // no widget
    canvas, // placeholder that becomes a tab control
    tab,    // tab control
    label,  // decoration
    // multi-line text, read-only but selectable
    text_box,
};

enum class data_type { dbl, int32, text, none };

struct ring_item {
    std::string label;
    int value = 0;
};

struct plot {
    int handle = 0;
    std::vector<double> x, y;
    int style = VAL_THIN_LINE;
    int color = 0; // 0xRRGGBB
    int y_axis = VAL_LEFT_YAXIS;
    std::string name; // ATTR_PLOT_NAME: shown in the graph's legend when not empty
};

struct axis {
    bool manual = false;
    double min = 0, max = 1;
    std::string caption;
    double min_span =
        0; // ATTR_YMIN_SPAN, ATTR_Y2MIN_SPAN: a value axis scaled automatically shows at least this span
};

struct control {
    int id = 0;
    std::string name;
    control_kind kind = control_kind::label;
    data_type type = data_type::none;
    std::string label;
    double value = 0; // numeric, toggle, led, ring
    std::string text; // text kinds
    double min = -1e9, max = 1e9;
    double increment = 1;
    int precision = 2;
    bool dimmed = false, visible = true;
    bool unknown = false; // ATTR_UNKNOWN: the view shows the value as unknown
    int left = 0, top = 0, width = 100, height = 24;
    // When a window grows past its designed size, the share of the growth (0 to 1) by
    // which the control moves right and down, and widens and heightens.
    double move_right = 0, move_down = 0, grow_width = 0, grow_height = 0;
    ctrl_callback_fn callback = nullptr;
    void *callback_data = nullptr;
    // timers
    double interval = 1.0;
    bool enabled = false;
    double next_due = 0;
    // ring
    std::vector<ring_item> items;
    // toggle, led
    std::string on_text = "On", off_text = "Off";
    int on_color = 0x00C000;
    // graph
    std::vector<plot> plots;
    int next_plot_handle = 1;
    axis x_axis, y_axis;
    int x_precision = -1;
    axis y2_axis;                       // the right Y axis, shown once a plot or caption uses it
    int active_y_axis = VAL_LEFT_YAXIS; // the axis of the plots made from now on
    // Points each plot keeps, 0: unbounded. A plot drawn or bounded anew holds at most
    // this many; appends let it grow by max_plot_points / 8 more, then drop the
    // oldest down to max_plot_points in one move.
    std::size_t max_plot_points = 0;
    int appended_plot = 0;          // the plot and count of the last append_to_plot,
    std::size_t appended_count = 0; // for a view that adds only those points
    // tab
    std::vector<int> pages;
    int active_page = 0;

    // text kinds
    int max_length = 0;               // most bytes of text, 0: no limit (text input, indicator)
    int history_size = 0;             // text input: entries of recall history kept
    std::vector<std::string> history; // text input: oldest first
    int max_lines = 0;                // text box: lines kept, 0: no limit

    // Operator entry (numeric and text inputs). While the operator edits a field, the
    // field keeps the operator's text (`draft`): program writes change the value, and
    // the field shows it once the edit ends.
    bool editing = false;
    std::string draft;
    std::string unit;    // numeric: the unit the operator's messages name ("V"), may be empty
    std::string refusal; // why the operator's last entry was refused; empty once one is taken
    std::string tooltip; // ATTR_TOOLTIP: what the operator reads pointing at the control

    bool takes_operator_input() const;
    bool is_numeric() const;
    // A text input or text indicator: one that takes a MaxLength limit.
    bool takes_text_limit() const;
    // Cuts the text to max_length bytes at a character boundary, and a text box to
    // its max_lines newest lines.
    void fit_text();
};

struct panel {
    int handle = 0;
    int parent = 0;
    std::string file;
    std::string title;
    int width = 600, height = 400;
    bool displayed = false;
    panel_callback_fn callback = nullptr;
    void *callback_data = nullptr;
    std::map<int, control> controls;
    std::vector<control *> by_id; // controls indexed by id, for fast look-up
    // The panel's last status message (set_status_message); a window's status line is
    // the text control `status_line` (0: none), which shows the message of the page on
    // screen, or the window's own.
    std::string status;
    int status_line = 0;
};

// Parses a panel file (resource 1) into a panel without a handle. Returns false with
// a reason naming the file and line.
bool read_panel_file(const std::string &path, panel &out, std::string &error);

// Inspection. Pointers stay valid until the panel is discarded or the model reset.
const panel *find_panel(int handle);
const control *find_control(int panel, int control);
std::vector<int> panel_handles();

// The operator path: refused (false) on a dimmed or hidden control or on one that
// takes no input. A numeric entry outside [min, max], or one with a fraction for an
// integer control, is refused too: the value stays, nothing is called, and the
// control's `refusal` and its page's status message say why in the operator's words
// ("45 V is above the maximum of 30.00 V: not sent"). Otherwise the control callback
// receives EVENT_VAL_CHANGED (if the value changed) and EVENT_COMMIT. Either ends an
// edit in progress on the control.
bool operator_set_value(int panel, int control, double value);
bool operator_set_text(int panel, int control, const std::string &text);
// An edit in progress: the operator changed the text of a numeric or text input to
// `text`. Until the edit ends (operator_commit or operator_cancel_edit), a program
// write changes the control's value as always, but the view keeps showing `text`.
// Refused (false) on a control that takes no typed entry, dimmed or hidden.
bool operator_edit(int panel, int control, const std::string &text);
// Ends the edit by entering what the operator typed (Enter, Tab, focus leaving): as
// operator_set_value with the number typed (parse_typed_decimal: the decimal comma is
// a decimal point; a text that is not one number is refused as an entry out of range
// is), or operator_set_text with the text, so the
// operator's entry wins over any program write made during the edit. Without an edit
// in progress it commits the control's value as it is (EVENT_COMMIT only). An entry
// that is refused ends the edit too, and the field shows the control's value.
bool operator_commit(int panel, int control);
// operator_edit with `text`, then operator_commit: a whole entry typed at once.
bool operator_enter(int panel, int control, const std::string &text);
// Escape: ends the edit without entering anything; the field shows the control's
// value, including what the program wrote during the edit. No event.
bool operator_cancel_edit(int panel, int control);
// Enter pressed in a text input: the text is entered as operator_set_text does, then
// the callback receives EVENT_ENTER_KEY (a commit on leaving the field sends none).
bool operator_enter_text(int panel, int control, const std::string &text);
// A button press: EVENT_COMMIT.
bool operator_press(int panel, int control);
// Picks page `index` of a tab control: EVENT_TAB_CHANGED to the page hidden, then to
// the page shown.
bool operator_select_tab(int panel, int tab_control, int index);
// Closing a window: EVENT_CLOSE to its panel callback.
bool operator_close(int panel);

// Timers. A view with a real clock calls fire_timer; tests advance the virtual clock,
// which ticks every enabled timer that comes due, in time order.
void fire_timer(int panel, int control);
void advance_time(double seconds);
double virtual_now();

// What a view observes.
// graph: plots drawn anew; plot_appended: the last append_to_plot only (appended_plot,
// appended_count); axes: axis ranges and modes only.
enum class change { value, attributes, graph, pages, active_page, timer, history, plot_appended, axes };
class observer {
public:
    virtual ~observer() = default;
    virtual void panel_loaded(int panel) = 0;
    virtual void panel_changed(int panel) = 0; // title, displayed, callback
    virtual void control_changed(int panel, int control, change what) = 0;
};
void set_observer(observer *view); // nullptr: headless

// Popups and the file dialog.
// `directory` is where the dialog opens: the directory of the last file chosen in a
// dialog asked for the same directory, else the one asked for. The pattern "*.*"
// means every file, with or without a dot.
struct file_request {
    std::string directory, pattern, title;
};
class presenter {
public:
    virtual ~presenter() = default;
    virtual void message(const std::string &title, const std::string &text) = 0;
    // True with the chosen path, false when cancelled.
    virtual bool select_file(const file_request &request, std::string &path) = 0;
    // The save dialog: true with the path to write, false when cancelled.
    virtual bool select_save_file(const file_request &request, std::string &path) {
        (void)request;
        (void)path;
        return false;
    }
    // A Yes/No question: true for yes.
    virtual bool confirm(const std::string &title, const std::string &text) {
        (void)title;
        (void)text;
        return false;
    }
    // A Yes/No question with a check box labelled `check_label`: true for yes.
    // `checked` comes in as the box is shown and goes out as the operator left it.
    virtual bool confirm_with_check(const std::string &title, const std::string &text,
                                    const std::string &check_label, bool &checked) {
        (void)check_label;
        (void)checked;
        return confirm(title, text);
    }
};
void set_presenter(presenter *p); // nullptr: the headless recorder

struct recorded_popup {
    std::string title, text;
    std::string check; // a question's check box label; empty without one
};
// The headless recorder: every popup shown, and file answers taken from a queue
// (an empty text answers "cancelled"; an empty queue cancels too). The open and the
// save dialog take their answers from the same queue.
const std::vector<recorded_popup> &recorded_popups();
void clear_recorded_popups();
void queue_file_answer(const std::string &path);
// Yes/No questions: each asked is recorded, and answered from its own queue (an
// empty queue answers no and leaves a check box as it was shown). `check` is how
// the operator leaves the check box of a question that has one.
const std::vector<recorded_popup> &recorded_questions();
void queue_confirm_answer(bool yes, bool check = false);
// What each file dialog was asked to show, in order (directory, pattern, title).
const std::vector<file_request> &recorded_file_requests();

// The event loop. A view installs a real loop; headless, run_user_interface() runs
// the tasks posted with post_task until quit_user_interface() or until none is left.
class loop_driver {
public:
    virtual ~loop_driver() = default;
    virtual void run() = 0;
    virtual void quit() = 0;
    virtual void draw_now() = 0;
    // keep_window_alive(): repaint what needs it and return, leaving operator input
    // queued. The model holds the ticks and operator actions that still come.
    virtual void keep_alive() {}
};
void set_loop_driver(loop_driver *driver); // nullptr: headless
void post_task(std::function<void()> task);
bool quit_requested();

// Forgets every panel, popup, task and the clock (tests).
void reset_model();

} // namespace panelui
