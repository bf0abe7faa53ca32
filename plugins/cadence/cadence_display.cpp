// Draws the sequence between the first and the last register as a voltage and a
// current profile, over register numbers or over accumulated step time.
#include "cadence.h"
#include "cadence_state.h"

#include "device_events.h"
#include "model_rules.h"
#include "panelui.h"

#include <algorithm>

namespace {

constexpr int MAX_POINTS = 2 * CACHED_STEPS + 2; // 488: the full range needs 487

struct graph_layout {
    int control;
    int wide_width, narrow_width;
    int colour;
    const char *name; // the trace's name in the graph's legend
};

constexpr graph_layout volt_layout{VOLT_GRAPH, 321, 315, 0xFF0000, "Sequence voltage"};
constexpr graph_layout curr_layout{CURR_GRAPH, 322, 316, 0x00FF00, "Sequence current"};

// One profile's points: ramps, holds and jumps as the step modes ask.
struct profile {
    double y[MAX_POINTS];
    double largest = 0.0;
    double previous = 0.0;

    void add(int j, double value, int mode, int ramp_mode) {
        y[j + 1] = value;
        largest = std::max(largest, value);
        if (mode == ramp_mode)
            y[j] = previous;
        else if (mode == 2)
            y[j] = y[j + 1] = previous;
        else
            y[j] = y[j + 1];
        previous = y[j + 1];
    }
};

void draw(int panel, const graph_layout &layout, const float *x, const profile &p, int points, double x_min,
          double x_max) {
    set_axis_scaling_mode(panel, layout.control, VAL_XAXIS, VAL_MANUAL, x_min, x_max);
    set_axis_scaling_mode(panel, layout.control, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0,
                          p.largest == 0.0 ? 0.1 : p.largest);
    const bool wide = p.largest >= 10.0;
    set_ctrl_attribute(panel, layout.control, ATTR_LEFT, wide ? 356 : 362);
    set_ctrl_attribute(panel, layout.control, ATTR_WIDTH, wide ? layout.wide_width : layout.narrow_width);
    const int plot = plot_xy(panel, layout.control, x, p.y, static_cast<std::size_t>(points), VAL_FLOAT,
                             VAL_DOUBLE, points > 100 ? VAL_THIN_LINE : VAL_FAT_LINE, 0, 0, 1, layout.colour);
    set_plot_attribute(panel, layout.control, plot, ATTR_PLOT_NAME, layout.name);
}

} // namespace

int quandel_update_sequence_display() {
    if (!is_sequence_capable())
        return 0;
    const int panel = cadence().base.panel;
    int first = 0, last = 0, over_time = 0;
    double default_time = 0;
    get_ctrl_val(panel, FIRST_REGISTER, &first);
    get_ctrl_val(panel, LAST_REGISTER, &last);
    get_ctrl_val(panel, TIME_AXIS_SWITCH, &over_time);
    get_ctrl_val(panel, DEFAULT_TIME, &default_time);
    // Registers without a cache entry are skipped, so the points always fit.
    first = std::max(first, FIRST_CACHED_REGISTER);
    last = std::min(last, LAST_CACHED_REGISTER);

    float x[MAX_POINTS];
    profile volt, curr;
    double t = 0.0;
    int j = 1;
    for (int reg = first; reg <= last; ++reg) {
        cached_step &step = cached(reg);
        if (!step.defined) {
            step_record record = empty_step(reg);
            broadcast(GET_SEQ_STEP, &record);
            store_step(record);
        }
        if (over_time) {
            x[j] = static_cast<float>(t);
            t += drawn_step_time(step.mode, step.time, default_time);
            x[j + 1] = static_cast<float>(t);
        } else {
            x[j] = static_cast<float>(reg);
            x[j + 1] = static_cast<float>(reg + 1);
        }
        volt.add(j, step.volt, step.mode, 4);
        curr.add(j, step.curr, step.mode, 5);
        j += 2;
    }
    if (j > 1)
        set_ctrl_attribute(panel, VOLT_GRAPH, ATTR_XPRECISION, over_time ? -1 : 0);
    // The X axes name what they show now, in the Tasks page's words.
    for (int graph : {VOLT_GRAPH, CURR_GRAPH})
        set_ctrl_attribute(panel, graph, ATTR_XNAME, over_time ? "Time (s)" : "Register");

    delete_graph_plot(panel, VOLT_GRAPH, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    delete_graph_plot(panel, CURR_GRAPH, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    if (j == 1)
        return 0;

    // Lead-in point: the drawing starts where the sequence ends.
    x[0] = over_time ? 0.0f : static_cast<float>(first);
    const double x_min = x[0], x_max = over_time ? t : x[j - 1];
    const int first_mode = cached(first).mode;
    volt.y[0] = volt.y[j - 1];
    if (first_mode == 4)
        volt.y[1] = volt.y[j - 1];
    curr.y[0] = curr.y[j - 1];
    if (first_mode == 5)
        curr.y[1] = curr.y[j - 1];

    draw(panel, volt_layout, x, volt, j, x_min, x_max);
    draw(panel, curr_layout, x, curr, j, x_min, x_max);
    return 0;
}
