// The task page's entry points and callbacks: the instrument's identity is read once
// when the page is created; a chosen task file is read into scratch storage and
// shown only when the whole file is accepted, then drawn and uploaded on request.
#include "routine_plugin.h"

#include "core_events.h"
#include "decimal.h"
#include "device_events.h"
#include "format_check.h"
#include "model_rules.h"
#include "panelui.h"
#include "plugin_skeleton.h"
#include "task_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

extern "C" {
PANEL_EXPORT double max_volt = 0.0;
PANEL_EXPORT double max_curr = 0.0;
PANEL_EXPORT int32_t max_reg = 0;
PANEL_EXPORT int32_t min_reg = 0;
PANEL_EXPORT int32_t datavalid = 0;
}

namespace {

constexpr int callback_list[] = {LOAD_BUTTON, UPLOAD_BUTTON, TIME_AXIS_SWITCH};

const plugin_profile profile{
    "%sroutine_pluginp.uir", "Routine Plugin (id=%ld)", false,   "Unable to load the UIR file %s.",
    callback_list,           routine_plugin_callback,   nullptr, false};

constexpr int LOAD_LABEL = 3; // the file dialog's "Load" button label

constexpr const char *UNREADABLE_FORMAT = "The task file %s cannot be opened or read.";
constexpr const char *TOO_MANY_FORMAT =
    "The task file %s holds more than 245 steps (line %ld): the registers 11 to 255 take 245 at most.";

struct routine_state {
    plugin_base base;
    double firmware_version = 0.0;
    int32_t model_number = 0;
    task shown;                // the task the page draws and uploads
    task scratch;              // a file being read; kept only when the whole file is accepted
    std::string refused_lines; // "4, 7": steps of the task shown the instrument cannot take
    // The instrument's default step time, which a step of time 0 takes: the last one
    // answered or sent by another page; NaN until then.
    double default_time = NAN;
};

routine_state state;

void broadcast(int32_t event_id, void *data) { plugin_broadcast(state.base, event_id, data); }

bool is_sequence_capable() { return ::is_sequence_capable(state.model_number, state.firmware_version); }

void read_firmware_version() {
    char text[FILE_PATH_SIZE];
    plugin_read_firmware_version(state.base, "%sroutine_pluginp.uir", text, state.firmware_version);
}

// Why "Upload to instrument" is dimmed, for its tooltip.
void explain_upload() {
    std::string why;
    if (!is_sequence_capable())
        why = "Model " + std::to_string(state.model_number) +
              " takes sequences from firmware 3.001; this one has " + format_fixed(state.firmware_version, 3);
    else if (!datavalid)
        why = "Load a task file first";
    set_ctrl_attribute(state.base.panel, UPLOAD_BUTTON, ATTR_TOOLTIP, why.c_str());
}

int create_page(const void *parent) {
    plugin_create_page(state.base, profile, parent);
    read_firmware_version();
    broadcast(GET_MODEL, &state.model_number);
    explain_upload();
    return state.base.panel;
}

// A message under the title "Error", its format translated first.
void report_error(const char *original, const char *file, long line) {
    message_popup("Error", format_text(plugin_format(state.base, original), file, line).c_str());
}

// What the page just did, in the operator's words, as the page's status message.
void confirm(const std::string &what) { set_status_message(state.base.panel, what.c_str()); }

// The lines of the steps the instrument cannot take: a voltage or current above its
// rating (GET_VOLT_MAX, GET_CURR_MAX; unchecked while the instrument does not say) or
// below zero, or a negative time. The file's grammar accepts them; the upload does not.
std::string lines_beyond_rating(const task &t) {
    double volt_max = DEVICE_UNKNOWN_REAL, curr_max = DEVICE_UNKNOWN_REAL;
    broadcast(GET_VOLT_MAX, &volt_max);
    broadcast(GET_CURR_MAX, &curr_max);
    std::string lines;
    for (int i = 0; i < t.step_count; ++i) {
        const task_step &s = t.steps[i];
        const bool beyond = s.volt < 0 || s.curr < 0 || s.time < 0 ||
                            (!std::isnan(volt_max) && s.volt > volt_max) ||
                            (!std::isnan(curr_max) && s.curr > curr_max);
        if (beyond)
            lines += (lines.empty() ? "" : ", ") + std::to_string(s.line);
    }
    return lines;
}

void report_refused_lines() {
    const bool several = state.refused_lines.find(',') != std::string::npos;
    confirm(std::string("Task file: ") + (several ? "lines " : "line ") + state.refused_lines +
            " beyond the instrument's rating or negative; not uploaded until the file is fixed");
}

void publish(const task &t) {
    max_volt = t.max_volt;
    max_curr = t.max_curr;
    max_reg = t.max_reg;
    min_reg = t.min_reg;
}

// Reads a task file for the instrument's model. Returns 0 when the whole file was
// accepted and is now the task shown; 1 when it was refused (after a popup), and
// then nothing the operator sees or uploads has changed.
int load_task_file(const char *file, int32_t model_number) {
    const task_outcome outcome = read_task_file(file, model_number, state.scratch);
    const std::string line = std::to_string(outcome.line);
    switch (outcome.status) {
    case task_status::accepted:
        state.shown = state.scratch;
        publish(state.shown);
        confirm("Read " + std::to_string(state.shown.step_count) + " steps from " + file);
        state.refused_lines = lines_beyond_rating(state.shown);
        if (!state.refused_lines.empty())
            report_refused_lines();
        return 0;
    case task_status::invalid_line:
        message_popup("Error", "Invalid file format.");
        confirm(std::string("Not read: line ") + line + " of " + file +
                " is not a step (mode, voltage, current, time)");
        return 1;
    case task_status::too_many_steps:
        report_error(TOO_MANY_FORMAT, file, outcome.line);
        confirm(std::string("Not read: line ") + line + " of " + file +
                " is one step more than the registers hold");
        return 1;
    case task_status::unreadable:
        report_error(UNREADABLE_FORMAT, file, 0);
        confirm(std::string("Not read: ") + file + " cannot be opened");
        return 1;
    }
    return 1;
}

// A manual range must have its minimum below its maximum. When the task's own range
// is empty (all times zero, times that add up below zero, no steps) the drawn points
// give the range, or a unit range from `fallback` when they span nothing either.
void set_x_range(int panel, int graph, double min, double max, std::span<const double> x, double fallback) {
    if (!(min < max)) {
        const auto [low, high] = std::minmax_element(x.begin(), x.end());
        min = x.empty() ? fallback : *low;
        max = x.empty() || !(*low < *high) ? min + 1.0 : *high;
    }
    set_axis_scaling_mode(panel, graph, VAL_XAXIS, VAL_MANUAL, min, max);
}

void draw(int graph, double largest, const double *y, int color, const char *name, bool over_time) {
    const int panel = state.base.panel;
    const task &t = state.shown;
    const int points = t.step_count > 0 ? 2 * t.step_count + 1 : 0; // an empty task draws nothing
    set_axis_scaling_mode(panel, graph, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, largest == 0.0 ? 0.1 : largest);
    if (over_time) {
        // The drawn end: CLR steps take no time, so it may come before the total time.
        const double end = points > 0 ? t.time_points[points - 1] : t.total_time;
        set_x_range(panel, graph, 0.0, end, std::span(t.time_points, points), 0.0);
    } else {
        double x[TASK_SERIES_SIZE];
        std::copy_n(t.reg_points, points, x);
        set_x_range(panel, graph, t.min_reg, t.max_reg, std::span(x, points), FIRST_TASK_REGISTER);
    }
    if (points == 0)
        return;
    const void *x = over_time ? static_cast<const void *>(t.time_points) : t.reg_points;
    const int plot = plot_xy(panel, graph, x, y, static_cast<std::size_t>(points),
                             over_time ? VAL_DOUBLE : VAL_INTEGER, VAL_DOUBLE, VAL_FAT_LINE, 0, 0, 1, color);
    set_plot_attribute(panel, graph, plot, ATTR_PLOT_NAME, name);
}

int load_pressed() {
    char file[FILE_PATH_SIZE] = "";
    if (file_select_popup(state.base.path, "*.*", "", "Open file", LOAD_LABEL, 0, 0, 1, 1, file) <= 0)
        return 0;
    if (load_task_file(file, state.model_number) != 0)
        return 1;
    set_ctrl_val(state.base.panel, FILE_PATH_TEXT, file);
    datavalid = 1;
    quandel_update_graphs();
    if (is_sequence_capable())
        set_ctrl_attribute(state.base.panel, UPLOAD_BUTTON, ATTR_DIMMED, 0);
    explain_upload();
    return 0;
}

// One SET_SEQ_STEP per step, in file order; the reserved bytes go out as zero.
// A task with steps the instrument cannot take is not uploaded at all.
void upload() {
    if (!state.refused_lines.empty())
        return report_refused_lines();
    const task &t = state.shown;
    for (int i = 0; i < t.step_count; ++i) {
        step_record record = record_of(t.steps[i]);
        broadcast(SET_SEQ_STEP, &record);
    }
    if (t.step_count > 0)
        confirm("Uploaded " + std::to_string(t.step_count) + " steps to registers " +
                std::to_string(t.min_reg) + " to " + std::to_string(t.max_reg - 1));
    else
        confirm("Nothing uploaded: the task has no steps");
}

int committed(int control) {
    switch (control) {
    case LOAD_BUTTON: return load_pressed();
    case TIME_AXIS_SWITCH:
        if (datavalid)
            quandel_update_graphs();
        return 0;
    case UPLOAD_BUTTON: upload(); return 0;
    default: return 0;
    }
}

bool drawn_over_time() {
    int over_time = 0;
    get_ctrl_val(state.base.panel, TIME_AXIS_SWITCH, &over_time);
    return over_time != 0;
}

// Steps of time 0 are drawn with the instrument's default step time, as the sequence
// page draws them; before any is known, with none.
// A default step time read or sent: kept when it is one (an unanswered request keeps
// the last one known).
void note_default_time(double time) {
    if (std::isfinite(time) && time >= 0.0)
        state.default_time = time;
}

void redraw(bool ask_default_time) {
    const int panel = state.base.panel;
    const bool over_time = drawn_over_time();
    if (over_time && ask_default_time) {
        double answer = DEVICE_UNKNOWN_REAL;
        broadcast(GET_SEQ_DEFAULT_TIME, &answer);
        note_default_time(answer);
    }
    write_time_points(state.shown, std::isnan(state.default_time) ? 0.0 : state.default_time);
    // The X axes name what they show now, in the Cadence page's words.
    for (int graph : {VOLT_GRAPH, CURR_GRAPH})
        set_ctrl_attribute(panel, graph, ATTR_XNAME, over_time ? "Time (s)" : "Register");
    delete_graph_plot(panel, VOLT_GRAPH, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    delete_graph_plot(panel, CURR_GRAPH, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    draw(VOLT_GRAPH, state.shown.max_volt, state.shown.volt_points, 0xFF0000, "Task voltage", over_time);
    draw(CURR_GRAPH, state.shown.max_curr, state.shown.curr_points, 0x00FF00, "Task current", over_time);
}

// Another page set the default step time, or every page re-reads the instrument: a
// task drawn over time follows. The notice is drawn as sent: asking back inside its
// broadcast could reach the instrument before it was told.
event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_CREATE_PANEL: return static_cast<event_result>(create_page(data));
    case SET_SEQ_DEFAULT_TIME:
        if (data) {
            note_default_time(*static_cast<const double *>(data));
            if (datavalid && drawn_over_time())
                redraw(false);
        }
        return 0;
    case REFRESH_SETTINGS:
        if (datavalid && drawn_over_time())
            redraw(true);
        return 0;
    default: return 0;
    }
}

} // namespace

int quandel_update_graphs() {
    redraw(true);
    return 0;
}

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] {
        plugin_store_init(state.base, plugin_id, send_event, path);
        state.refused_lines.clear();
        state.default_time = NAN;
    });
}

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int routine_plugin_callback(int, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    return static_cast<int>(plugin_guarded([&] { return static_cast<event_result>(committed(control)); }));
}
