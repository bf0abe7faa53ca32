// The trend and logging page. Once the operator starts it, the page samples the
// instrument on its own timer whatever page is shown, appends each sample to the
// trend and writes it to the CSV log; Stop, a write error or shutdown ends it.
#include "logger.h"

#include "core_events.h"
#include "csv_log.h"
#include "decimal.h"
#include "device_events.h"
#include "format_check.h"
#include "instrument_sampler.h"
#include "panelui.h"
#include "plugin_skeleton.h"
#include "sample_clock.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

plugin_base base;

constexpr int callback_list[] = {START_BUTTON, STOP_BUTTON,  SAMPLE_INTERVAL,
                                 TIME_WINDOW,  PAUSE_SWITCH, SAMPLE_TIMER};

const plugin_profile profile{"%sloggerp.uir", "Logger",        true,    "Unable to load the UIR file %s.",
                             callback_list,   logger_callback, nullptr, false};

// Plot colours of the trend.
constexpr int VOLT_COLOUR = 0x1F5FBF, CURR_COLOUR = 0xC0392B, POWER_COLOUR = 0x2E8B3E;

struct trend_plots {
    int volt = 0, curr = 0, power = 0;
};

bool running = false;
csv_log log_file;
std::string log_path;
int64_t start_utc_ms = 0;
double start_seconds = 0;
int samples = 0;
trend_plots plots;
bool paused = false;
double newest_drawn = 0;          // seconds of the newest sample on the trend
double next_frame = 0;            // seconds from which the next sample redraws the trend
double next_shown = 0;            // seconds from which the next sample shows in the texts
log_sample last_sample;           // the newest sample taken
std::deque<log_sample> held_back; // samples not drawn yet: while paused, or until the next frame
std::string last_directory;       // where the save dialog opens next

void broadcast(int32_t event_id, void *data) { plugin_broadcast(base, event_id, data); }

void set_status(const std::string &text) { plugin_set_status(base, text); }

// A message in the page's language: `original` is the lookup key and the format; a
// translation is used only when it takes the same arguments.
std::string translated(const char *original, const std::string &first = "", const std::string &second = "") {
    return format_text(plugin_format(base, original), first.c_str(), second.c_str());
}

void show_running(bool on) {
    const int panel = base.panel;
    set_ctrl_attribute(panel, START_BUTTON, ATTR_DIMMED, on ? 1 : 0);
    set_ctrl_attribute(panel, LOG_TO_FILE, ATTR_DIMMED, on ? 1 : 0);
    set_ctrl_attribute(panel, STOP_BUTTON, ATTR_DIMMED, on ? 0 : 1);
    set_ctrl_attribute(panel, SAMPLE_TIMER, ATTR_ENABLED, on ? 1 : 0);
}

// ---- the trend ----

// A rating the instrument gave: a positive finite number; NaN (the preset) otherwise.
double rating(int32_t event_id) {
    double rated = std::numeric_limits<double>::quiet_NaN();
    broadcast(event_id, &rated);
    return std::isfinite(rated) && rated > 0 ? rated : std::numeric_limits<double>::quiet_NaN();
}

// Each value axis shows at least 1 % of the instrument's rated maximum, so a few
// millivolts of noise are not drawn full-scale: volts and amperes share the left axis,
// so the larger rating rules it; the right axis takes the rated power, or the product
// of the ratings when the instrument does not report one. An axis whose rating is not
// known keeps no least span.
void keep_least_spans() {
    const double volt_max = rating(GET_VOLT_MAX), curr_max = rating(GET_CURR_MAX);
    double power_max = rating(GET_THIRD_MAX);
    if (std::isnan(power_max))
        power_max = volt_max * curr_max; // NaN unless both are known
    const double left = std::isnan(volt_max)   ? curr_max
                        : std::isnan(curr_max) ? volt_max
                                               : std::max(volt_max, curr_max);
    const auto span = [](double rated) { return std::isnan(rated) ? 0.0 : rated * LEAST_SPAN_OF_RATING; };
    set_ctrl_attribute(base.panel, TREND_GRAPH, ATTR_YMIN_SPAN, span(left));
    set_ctrl_attribute(base.panel, TREND_GRAPH, ATTR_Y2MIN_SPAN, span(power_max));
}

void new_trend() {
    const int panel = base.panel;
    delete_graph_plot(panel, TREND_GRAPH, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    held_back.clear();
    newest_drawn = 0;
    next_frame = 0;
    next_shown = 0;
    const double none = 0;
    set_ctrl_attribute(panel, TREND_GRAPH, ATTR_ACTIVE_YAXIS, VAL_LEFT_YAXIS);
    const auto new_plot = [&](int colour, const char *name) {
        const int plot = plot_xy(panel, TREND_GRAPH, &none, &none, 0, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE,
                                 0, 0, 1, colour);
        set_plot_attribute(panel, TREND_GRAPH, plot, ATTR_PLOT_NAME, name);
        return plot;
    };
    plots.volt = new_plot(VOLT_COLOUR, "Voltage (V)");
    plots.curr = new_plot(CURR_COLOUR, "Current (A)");
    set_ctrl_attribute(panel, TREND_GRAPH, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS);
    plots.power = new_plot(POWER_COLOUR, "Power (W)");
    set_ctrl_attribute(panel, TREND_GRAPH, ATTR_ACTIVE_YAXIS, VAL_LEFT_YAXIS);
    keep_least_spans();
}

// The time axis follows the newest sample over the chosen window (0: all of it).
void follow_newest(double newest) {
    int window = 0;
    get_ctrl_val(base.panel, TIME_WINDOW, &window);
    if (window <= 0) {
        set_axis_scaling_mode(base.panel, TREND_GRAPH, VAL_XAXIS, VAL_AUTOSCALE, 0, 0);
        return;
    }
    const double left = std::max(0.0, newest - window);
    set_axis_scaling_mode(base.panel, TREND_GRAPH, VAL_XAXIS, VAL_MANUAL, left, left + window);
}

void draw(const std::deque<log_sample> &batch) {
    if (batch.empty())
        return;
    std::vector<double> t, v, i, p;
    for (const log_sample &s : batch) {
        t.push_back(s.seconds);
        v.push_back(s.volt);
        i.push_back(s.curr);
        p.push_back(s.power);
    }
    const int panel = base.panel;
    append_to_plot(panel, TREND_GRAPH, plots.volt, t.data(), v.data(), t.size(), VAL_DOUBLE, VAL_DOUBLE);
    append_to_plot(panel, TREND_GRAPH, plots.curr, t.data(), i.data(), t.size(), VAL_DOUBLE, VAL_DOUBLE);
    append_to_plot(panel, TREND_GRAPH, plots.power, t.data(), p.data(), t.size(), VAL_DOUBLE, VAL_DOUBLE);
    newest_drawn = batch.back().seconds;
    follow_newest(newest_drawn);
}

// The trend is redrawn at most TREND_FRAMES_PER_SECOND times a second: faster sampling
// appends its samples in batches, so drawing costs the same at any sampling rate.
void add_to_trend(const log_sample &s) {
    held_back.push_back(s);
    if (held_back.size() > TREND_POINTS_MAX)
        held_back.pop_front();
    if (paused || s.seconds < next_frame - 1e-6) // a tick a hair early still opens its frame
        return;
    next_frame = s.seconds + 1.0 / TREND_FRAMES_PER_SECOND;
    draw(held_back);
    held_back.clear();
}

void set_paused(bool on) {
    paused = on;
    if (!paused) {
        draw(held_back);
        held_back.clear();
        follow_newest(newest_drawn); // with the window chosen while paused
    }
}

// ---- sampling and the log ----

void show_sample(const log_sample &s) {
    const int panel = base.panel;
    plugin_show_fixed(panel, LAST_VOLT_TEXT, s.volt, 3);
    plugin_show_fixed(panel, LAST_CURR_TEXT, s.curr, 3);
    plugin_show_fixed(panel, LAST_POWER_TEXT, s.power, 3);
    static const char *const states[] = {"Off", "On, CV", "On, CC", "On, sequence"};
    const bool known = s.output_state >= 0 && s.output_state <= 3;
    set_ctrl_val(panel, LAST_STATE_TEXT,
                 is_unknown(s.output_state) ? UNKNOWN_TEXT
                 : known                    ? states[s.output_state]
                                            : ("Unknown (" + std::to_string(s.output_state) + ")").c_str());
    set_ctrl_attribute(panel, LAST_STATE_TEXT, ATTR_UNKNOWN, is_unknown(s.output_state) ? 1 : 0);
    set_ctrl_val(panel, SAMPLE_COUNT, samples);
}

// Ends sampling and closes the log; `status` goes to the status line when not empty.
void stop(const std::string &status) {
    if (!running)
        return;
    running = false;
    if (samples > 0)
        show_sample(last_sample);
    if (!paused) { // the samples of the last, unfinished frame
        draw(held_back);
        held_back.clear();
    }
    log_file.close();
    show_running(false);
    if (!status.empty())
        set_status(status);
}

void stop_on_write_error(const std::string &reason) {
    // The reason comes first: a long path may be cut off the status line.
    const std::string message = translated(
        "Logging stopped: the log file could not be written (%s). Every line written before is kept in %s.",
        reason, log_path);
    stop(message);
    plugin_popup(base, profile, message.c_str());
}

// A sample starts unknown, so an unanswered request logs an empty field and leaves a
// gap in the trend (a NaN point), never 0.
void take_sample() {
    log_sample s;
    static_cast<instrument_sample &>(s) = take_instrument_sample(base);
    s.seconds = clock_seconds() - start_seconds;
    ++samples;
    last_sample = s;
    if (s.seconds >= next_shown - 1e-6) { // the texts, like the trend, change once a frame
        next_shown = s.seconds + 1.0 / TREND_FRAMES_PER_SECOND;
        show_sample(s);
    }
    add_to_trend(s);
    std::string error;
    if (log_file.is_open() && !log_file.write(csv_line(s), error))
        stop_on_write_error(error);
}

void mark_start() {
    start_utc_ms = clock_utc_ms();
    start_seconds = clock_seconds();
}

// The save dialog, then the file opened for append and the header written. False
// (with the reason told) when there is no log to write.
bool open_log() {
    const std::string proposed =
        (last_directory.empty() ? std::string() : last_directory + "/") + "veltra-log.csv";
    char path[FILE_PATH_SIZE] = "";
    const int chosen = file_save_popup(proposed.c_str(), "*.csv", "Log to file", path);
    if (chosen == VAL_NO_FILE_SELECTED)
        return false;
    log_path = path;
    // The file is appended to, never truncated; one with something in it is changed
    // only when the operator says so.
    std::error_code ignored;
    if (chosen == VAL_EXISTING_FILE_SELECTED && std::filesystem::is_regular_file(log_path, ignored) &&
        std::filesystem::file_size(log_path, ignored) > 0 && ignored.value() == 0) {
        char title[POPUP_TEXT_SIZE];
        plugin_title(base, profile, title, sizeof title);
        if (confirm_popup(title,
                          translated("The file %s exists. Append the log to it?", log_path, "").c_str()) != 1)
            return false;
    }
    if (const auto slash = log_path.rfind('/'); slash != std::string::npos)
        last_directory = log_path.substr(0, slash);
    std::string error;
    if (!log_file.open(log_path, error)) {
        const std::string message = translated("The log file %s cannot be opened (%s).", log_path, error);
        set_status(message);
        plugin_popup(base, profile, message.c_str());
        return false;
    }
    mark_start(); // the time the dialog took is not part of the log
    int32_t model = 0;
    broadcast(GET_MODEL, &model);
    char firmware[DEVICE_TEXT_SIZE] = "";
    broadcast(GET_FIRMWARE_VERSION, firmware);
    firmware[sizeof firmware - 1] = '\0';
    if (!log_file.write(csv_header(model, firmware, start_utc_ms), error)) {
        log_file.close();
        const std::string message = translated("The log file %s cannot be written (%s).", log_path, error);
        set_status(message);
        plugin_popup(base, profile, message.c_str());
        return false;
    }
    set_status(translated(chosen == VAL_EXISTING_FILE_SELECTED ? "Logging, appended to %s" : "Logging to %s",
                          log_path));
    return true;
}

void start() {
    if (running)
        return;
    const int panel = base.panel;
    mark_start();
    int to_file = 0;
    get_ctrl_val(panel, LOG_TO_FILE, &to_file);
    log_path.clear();
    if (to_file && !open_log())
        return;
    if (!to_file)
        set_status(translated("Sampling, no log file"));
    set_ctrl_val(panel, LOG_FILE_TEXT, log_path.c_str());
    samples = 0;
    new_trend();
    follow_newest(0);
    double interval = 0.5;
    get_ctrl_val(panel, SAMPLE_INTERVAL, &interval);
    set_ctrl_attribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, interval);
    running = true;
    show_running(true);
}

std::string stopped_status() {
    if (samples == 1)
        return log_path.empty() ? translated("Logging stopped after 1 sample")
                                : translated("Logging stopped after 1 sample in %s", log_path);
    const std::string count = std::to_string(samples);
    return log_path.empty() ? translated("Logging stopped after %s samples", count)
                            : translated("Logging stopped after %s samples in %s", count, log_path);
}

int create_page(const void *parent) {
    plugin_create_page(base, profile, parent);
    set_ctrl_attribute(base.panel, TREND_GRAPH, ATTR_MAX_PLOT_POINTS, static_cast<int>(TREND_POINTS_MAX));
    show_running(false);
    new_trend();
    return base.panel;
}

event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_TEST: return plugin_core_test(base, profile);
    case CORE_CREATE_PANEL: return create_page(data);
    case CORE_SHUTDOWN: stop(""); return 0;
    default: return 0;
    }
}

} // namespace

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] {
        plugin_store_init(base, plugin_id, send_event, path);
        choose_sample_clock(std::string(base.path) + "logger.ini", "Logger");
    });
}

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int logger_callback(int panel, int control, int event, void *, int, int) {
    plugin_guarded([&] {
        if (control == SAMPLE_TIMER && event == EVENT_TIMER_TICK && running)
            take_sample();
        else if (event == EVENT_COMMIT && control == START_BUTTON)
            start();
        else if (event == EVENT_COMMIT && control == STOP_BUTTON)
            stop(stopped_status());
        else if (event == EVENT_VAL_CHANGED && control == SAMPLE_INTERVAL) {
            double interval = 0.5;
            get_ctrl_val(panel, SAMPLE_INTERVAL, &interval);
            set_ctrl_attribute(panel, SAMPLE_TIMER, ATTR_INTERVAL, interval);
        } else if (event == EVENT_VAL_CHANGED && control == PAUSE_SWITCH) {
            int on = 0;
            get_ctrl_val(panel, PAUSE_SWITCH, &on);
            set_paused(on != 0);
        } else if (event == EVENT_VAL_CHANGED && control == TIME_WINDOW && !paused) {
            follow_newest(newest_drawn);
        }
    });
    return 0;
}
