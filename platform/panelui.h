// panelui: the UI platform layer every module draws through.
//
// One model of panels and controls, shared by the host and every plug-in (it lives
// in libpanelui). A value or attribute written through these functions raises no
// event; only operator actions (panelui_model.h) do. Every function returns a
// negative code for an invalid panel, control or attribute and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using ctrl_callback_fn = int (*)(int panel, int control, int event, void *callback_data, int event_data1,
                                 int event_data2);
using panel_callback_fn = int (*)(int panel, int event, void *callback_data, int event_data1,
                                  int event_data2);

// Attributes.
constexpr int ATTR_DIMMED = 500;                    // int 0/1
constexpr int ATTR_CALLBACK_FUNCTION_POINTER = 513; // ctrl_callback_fn / panel_callback_fn
constexpr int ATTR_VISIBLE = 530;                   // int 0/1
constexpr int ATTR_LEFT = 531;                      // int pixels
constexpr int ATTR_TOP = 532;                       // int pixels
constexpr int ATTR_WIDTH = 533;                     // int pixels
constexpr int ATTR_TITLE = 573;                     // panel title text
constexpr int ATTR_MAX_VALUE = 730;                 // double (numeric kinds)
constexpr int ATTR_MIN_VALUE = 731;                 // double (numeric kinds)
constexpr int ATTR_XPRECISION = 1091;               // int: X axis label decimals, -1 automatic
constexpr int ATTR_ACTIVE_YAXIS = 1092;             // int: Y axis of the plots made from now on (graphs)
constexpr int ATTR_MAX_PLOT_POINTS = 1093;          // int: points each plot keeps, 0 unbounded (graphs)
constexpr int ATTR_INTERVAL = 1270;                 // double seconds (timers)
constexpr int ATTR_ENABLED = 1271;                  // int 0/1 (timers)

// Attributes of this project's own, from 9000 up, clear of the numbers above.
constexpr int ATTR_TEXT_MAX_BYTES = 9000; // int bytes of text, 0 no limit (text inputs, indicators)
// int 0/1: the value shown is not known (the instrument did not answer). The control
// keeps its value; the view shows it as unknown: a numeric input or text greyed and
// marked "not confirmed", a gauge without its needle, a lamp or switch neither lit
// nor off ("?"), a numeric indicator as "----". Writing a value leaves the mark.
constexpr int ATTR_UNKNOWN = 9001;
constexpr int ATTR_ON_COLOR = 9002; // int 0xRRGGBB: the colour of a lit lamp (leds)
constexpr int ATTR_TOOLTIP = 9003;  // text the operator reads pointing at a control (why it is dimmed)
constexpr int ATTR_XNAME = 9004;    // text: the caption of a graph's X axis
// double >= 0: the least span the left (YMIN) or right (Y2MIN) value axis of a graph
// shows while it is scaled automatically, so noise is not drawn full-scale; 0 none.
constexpr int ATTR_YMIN_SPAN = 9005;
constexpr int ATTR_Y2MIN_SPAN = 9006;
// text: a plot's name (set_plot_attribute). A graph with a named plot shows a legend
// inside its plot area, listing its named plots in the order they were drawn.
constexpr int ATTR_PLOT_NAME = 9007;

// The shortest timer interval in seconds: shorter ones (and non-finite ones) are refused.
constexpr double MIN_TIMER_INTERVAL = 0.001;

// Events.
constexpr int EVENT_COMMIT = 1;
constexpr int EVENT_VAL_CHANGED = 2;
constexpr int EVENT_CLOSE = 11;
constexpr int EVENT_TIMER_TICK = 15;
constexpr int EVENT_TAB_CHANGED = 6000; // page change: data1 = page shown, data2 = page hidden
constexpr int EVENT_ENTER_KEY = 9000;   // Enter pressed in a text input, after its commit

// Parent of a top-level panel.
constexpr int VAL_TOP_LEVEL = 0;

// Graph data types, plot styles, axes and drawing.
constexpr int VAL_INTEGER = 1; // int32_t
constexpr int VAL_FLOAT = 3;   // float
constexpr int VAL_DOUBLE = 4;  // double
constexpr int VAL_THIN_LINE = 0;
constexpr int VAL_FAT_LINE = 5;
constexpr int VAL_XAXIS = 0;
constexpr int VAL_LEFT_YAXIS = 1;
constexpr int VAL_RIGHT_YAXIS = 2;
constexpr int VAL_MANUAL = 0;
constexpr int VAL_AUTOSCALE = 1;
constexpr int VAL_IMMEDIATE_DRAW = 1;
constexpr int ALL_PLOTS = -1;

// Results of file_select_popup.
constexpr int VAL_NO_FILE_SELECTED = 0;
constexpr int VAL_EXISTING_FILE_SELECTED = 1;
constexpr int VAL_NEW_FILE_SELECTED = 2; // file_save_popup: a name that is not a file yet
constexpr std::size_t FILE_PATH_SIZE = 260;

// Error codes (all negative).
constexpr int UIE_FILE_NOT_FOUND = -12;
constexpr int UIE_BAD_PANEL_FILE = -13;
constexpr int UIE_NO_SUCH_RESOURCE = -14;
constexpr int UIE_BAD_PANEL = -42;
constexpr int UIE_BAD_CONTROL = -43;
constexpr int UIE_BAD_ATTRIBUTE = -44;
constexpr int UIE_BAD_VALUE = -45;

// Panels.
// Loads panel `resource` (always 1) of a panel file as a child of `parent` (0: top
// level). Returns the panel handle (> 0) or a negative code; nothing half-built is
// left behind and panel_load_error() tells the file, line and reason.
int load_panel(int parent, const char *file, int resource);
const char *panel_load_error();
int display_panel(int panel);
int set_panel_attribute(int panel, int attribute, int value);
int set_panel_attribute(int panel, int attribute, const char *value);
int set_panel_attribute(int panel, int attribute, panel_callback_fn value);
// Copies the panel title into `buffer` (cut to `size`, always terminated).
int get_panel_attribute(int panel, int attribute, char *buffer, std::size_t size);

// The event loop: runs on the calling thread until quit_user_interface().
int run_user_interface();
int quit_user_interface(int code);
// Repaints at once, so a new value shows while the caller keeps the thread busy.
int process_draw_events();
// For a caller that waits for the outside world (an instrument's reply) on the UI
// thread: call it every few milliseconds while waiting. The window repaints what needs
// it (exposed, resized, values written meanwhile) and the call returns at once, never
// running operator input or a plug-in's callback: operator actions and timer ticks that
// arrive meanwhile are held. Once the callback under way has returned, the held actions
// run in the order they came, then the held ticks (for a wait while the plug-ins start:
// at the end of the first callback after it, or at the next tick). Headless it does
// nothing.
int keep_window_alive();

// Control values, moved in the control's own type (converted where they differ).
int set_ctrl_val(int panel, int control, double value);
int set_ctrl_val(int panel, int control, int value);
int set_ctrl_val(int panel, int control, const char *value);
int get_ctrl_val(int panel, int control, double *value);
int get_ctrl_val(int panel, int control, int *value);
int get_ctrl_val(int panel, int control, int16_t *value);
// Copies a text value into `buffer` (cut to `size`, always terminated).
int get_ctrl_val(int panel, int control, char *buffer, std::size_t size);

// Text inputs and text boxes. A text control with a maximum length
// (ATTR_TEXT_MAX_BYTES, panel-file key MaxLength) never holds more: a program
// write is cut to it at a character boundary, an operator entry beyond it is refused.
// Adds `text` as the newest entry of a text input's recall history, which the
// operator steps through with Up and Down. The panel-file key History sets how many
// entries are kept (none without it); an empty text, or one equal to the newest
// entry, is not added.
int add_text_history(int panel, int control, const char *text);
// Appends `text` as the new last line of a text box; once the box holds more lines
// than its MaxLines (panel file), the oldest go.
int append_text_line(int panel, int control, const char *text);

// Status messages. Each panel keeps its own last message. A window whose panel file
// names a StatusLine shows there the newest message of the window itself, and, each
// time a page of its tab control comes on screen, that page's own message (the
// window's when the page has none): never another page's. A page's message shows at
// once while the page is on screen.
int set_status_message(int panel, const char *text);
// Copies the panel's last status message into `buffer` (cut to `size`, always terminated).
int get_status_message(int panel, char *buffer, std::size_t size);

// Control attributes.
int set_ctrl_attribute(int panel, int control, int attribute, int value);
int set_ctrl_attribute(int panel, int control, int attribute, double value);
int set_ctrl_attribute(int panel, int control, int attribute, ctrl_callback_fn value);
// Text attributes: ATTR_TOOLTIP, ATTR_XNAME.
int set_ctrl_attribute(int panel, int control, int attribute, const char *value);
int get_ctrl_attribute(int panel, int control, int attribute, int *value);
int get_ctrl_attribute(int panel, int control, int attribute, double *value);

// Popups. Modal in the real view; recorded by the headless presenter.
int message_popup(const char *title, const char *text);
// A Yes/No question: 1 for yes, 0 for no (a closed box answers no).
int confirm_popup(const char *title, const char *text);
// A Yes/No question with a check box labelled `check_label` under the text: 1 for
// yes, 0 for no (a closed box answers no). `checked` (may be null) holds the box's
// state as shown, 0 or 1, and receives it as the operator left it, whatever the answer.
int confirm_check_popup(const char *title, const char *text, const char *check_label, int *checked);
// Returns VAL_NO_FILE_SELECTED when cancelled, VAL_EXISTING_FILE_SELECTED with the
// full path in `path` (FILE_PATH_SIZE bytes) when a file was chosen. A path that
// does not fit is refused with a popup and answers VAL_NO_FILE_SELECTED.
int file_select_popup(const char *directory, const char *pattern, const char *extensions, const char *title,
                      int button, int restrict_dir, int restrict_ext, int allow_cancel, int allow_make_dir,
                      char *path);

// The save dialog: asks for a file to write, starting at `start` (a directory, or a
// file path to propose). Returns VAL_NO_FILE_SELECTED when cancelled, otherwise the
// full path in `path` (FILE_PATH_SIZE bytes) and VAL_EXISTING_FILE_SELECTED when the
// file exists already or VAL_NEW_FILE_SELECTED when it does not. The dialog asks
// nothing about an existing file: the caller decides what writing to it means. A path
// that does not fit is refused with a popup and answers VAL_NO_FILE_SELECTED.
int file_save_popup(const char *start, const char *pattern, const char *title, char *path);

// Graphs. `x` and `y` are read during the call only.
int delete_graph_plot(int panel, int control, int plot, int draw_mode);
int set_axis_scaling_mode(int panel, int control, int axis, int mode, double min, double max);
// Returns the new plot's handle (> 0) or a negative code.
int plot_xy(int panel, int control, const void *x, const void *y, std::size_t count, int x_type, int y_type,
            int plot_style, int point_style, int line_style, int point_frequency, int color);
// Plot attributes: ATTR_PLOT_NAME. `value` is copied.
int set_plot_attribute(int panel, int control, int plot, int attribute, const char *value);
// Adds `count` points to the end of an existing plot, without drawing the plot anew.
// When the graph's ATTR_MAX_PLOT_POINTS is set, a plot may grow to that bound and an
// eighth more (rounded down); the append that would pass it drops the oldest points
// down to the bound in one move.
int append_to_plot(int panel, int control, int plot, const void *x, const void *y, std::size_t count,
                   int x_type, int y_type);

// Tab control.
// Turns a canvas control into a tab control; returns its control id or a negative code.
int tab_convert_from_canvas(int panel, int canvas);
// Adds pages (child panels of `panel`) to the tab control; the list ends at the first
// value that is not a positive panel handle. The first page ever added becomes the
// visible one and receives EVENT_TAB_CHANGED with data2 = 0.
int tab_add_panels(int panel, int tab_control, int row, std::initializer_list<int> pages);
