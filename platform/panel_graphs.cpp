// Graphs of the panel model: plots drawn and appended, their point bounds and axes.
#include "panel_model_state.h"
#include "panelui.h"

#include <algorithm>

namespace panelui {

namespace {

// Points a plot may hold beyond the graph's bound before appends drop the oldest:
// dropping them in one move every max/8 appends keeps an append's cost constant.
std::size_t append_slack(const control &c) { return c.max_plot_points / 8; }

// Drops the oldest points of a plot down to the graph's bound once it holds more than
// the bound and `slack`; true when it dropped some.
bool keep_newest_points(const control &c, plot &pl, std::size_t slack = 0) {
    // A bound of 0 means no limit. With a bound of 800 and a slack of 100, a plot grows to 900
    // points untouched, and the 901st cuts it back to the newest 800.
    if (c.max_plot_points == 0 || pl.x.size() <= c.max_plot_points + slack)
        return false;
    // x and y lose the same number of points from the front, so each x keeps its own y.
    const auto extra = static_cast<std::ptrdiff_t>(pl.x.size() - c.max_plot_points);
    pl.x.erase(pl.x.begin(), pl.x.begin() + extra);
    pl.y.erase(pl.y.begin(), pl.y.begin() + extra);
    return true;
}

} // namespace

// Trims every plot exactly to the bound, without slack, for when the bound itself changes. The
// result tells set_ctrl_attribute whether the view has anything to redraw.
bool keep_newest_points(control &c) {
    bool dropped = false;
    // The trimming call stands to the left of ||, so it still runs for the later plots once one
    // has dropped points.
    for (plot &pl : c.plots)
        dropped = keep_newest_points(c, pl) || dropped;
    return dropped;
}

} // namespace panelui

using namespace panelui;

namespace {

// Converts each element to double. assign() replaces the old contents but can keep the vector's
// storage, which is what makes the spare vectors worth keeping.
template <typename T> void copy_points(const void *data, std::size_t count, std::vector<double> &out) {
    const T *from = static_cast<const T *>(data);
    out.assign(from, from + count);
}

// An unknown type code returns false and leaves the output as it was.
bool read_points(const void *data, std::size_t count, int type, std::vector<double> &out) {
    switch (type) {
    case VAL_INTEGER: copy_points<int32_t>(data, count, out); return true;
    case VAL_FLOAT: copy_points<float>(data, count, out); return true;
    case VAL_DOUBLE: copy_points<double>(data, count, out); return true;
    default: return false;
    }
}

// Moves a plot's storage to the pool, so the plot must be discarded afterwards. At most 16 vectors
// of up to 4096 doubles are kept, 512 KiB of points; larger ones are freed with the plot.
void keep_points(plot &pl) {
    for (std::vector<double> *points : {&pl.x, &pl.y})
        if (points->capacity() > 0 && points->capacity() <= 4096 && state.spare_points.size() < 16)
            state.spare_points.push_back(std::move(*points));
}

// The vector handed out still holds its former points, so the caller must overwrite it, as
// read_points does.
std::vector<double> spare_points() {
    if (state.spare_points.empty())
        return {};
    std::vector<double> points = std::move(state.spare_points.back());
    state.spare_points.pop_back();
    return points;
}

// The entry check of the graph functions: on nullptr, status holds the code to return, telling a
// wrong panel, a wrong id and a control that is not a graph apart where the codes differ.
control *graph_at(int p, int id, int &status) {
    control *c = control_at(p, id);
    status = c ? (c->kind == control_kind::graph ? 0 : UIE_BAD_CONTROL) : lookup_error(p);
    return status == 0 ? c : nullptr;
}

} // namespace

int delete_graph_plot(int p, int id, int plot_handle, int) {
    int status = 0;
    control *c = graph_at(p, id, status);
    if (!c)
        return status;
    // Storage goes to the pool before the plots are erased. Their handles stay readable after the
    // move, so the erase below still finds them.
    for (plot &pl : c->plots)
        if (plot_handle == ALL_PLOTS || pl.handle == plot_handle)
            keep_points(pl);
    if (plot_handle == ALL_PLOTS)
        c->plots.clear();
    else
        std::erase_if(c->plots, [&](const plot &pl) { return pl.handle == plot_handle; });
    notify(p, id, change::graph);
    return 0;
}

int set_axis_scaling_mode(int p, int id, int axis_code, int mode, double min, double max) {
    int status = 0;
    control *c = graph_at(p, id, status);
    if (!c)
        return status;
    if (axis_code != VAL_XAXIS && axis_code != VAL_LEFT_YAXIS && axis_code != VAL_RIGHT_YAXIS)
        return UIE_BAD_VALUE;
    axis &a = axis_code == VAL_XAXIS ? c->x_axis : axis_code == VAL_LEFT_YAXIS ? c->y_axis : c->y2_axis;
    if (mode == VAL_MANUAL) {
        // The negated test refuses equal bounds and NaN as well as reversed ones.
        if (!(min < max))
            return UIE_BAD_VALUE;
        a.manual = true;
        a.min = min;
        a.max = max;
    } else {
        // The old bounds stay stored but no longer apply.
        a.manual = false;
    }
    notify(p, id, change::axes);
    return 0;
}

int plot_xy(int p, int id, const void *x, const void *y, std::size_t count, int x_type, int y_type,
            int plot_style, int, int, int, int color) {
    int status = 0;
    control *c = graph_at(p, id, status);
    if (!c)
        return status;
    // Null arrays are accepted with a count of 0, which creates an empty plot.
    if ((count > 0 && (!x || !y)))
        return UIE_BAD_VALUE;
    plot pl;
    pl.x = spare_points();
    pl.y = spare_points();
    if (!read_points(x, count, x_type, pl.x) || !read_points(y, count, y_type, pl.y)) {
        // Both vectors return to the pool, and no handle has been used up yet.
        keep_points(pl);
        return UIE_BAD_VALUE;
    }
    pl.style = plot_style;
    pl.color = color & 0xFFFFFF;
    // The active axis is read when the plot is made; changing it later affects new plots, not this
    // one.
    pl.y_axis = c->active_y_axis;
    pl.handle = c->next_plot_handle++;
    keep_newest_points(*c, pl);
    c->plots.push_back(std::move(pl));
    notify(p, id, change::graph);
    return c->plots.back().handle;
}

int set_plot_attribute(int p, int id, int plot_handle, int attribute, const char *value) {
    int status = 0;
    control *c = graph_at(p, id, status);
    if (!c)
        return status;
    if (attribute != ATTR_PLOT_NAME)
        return UIE_BAD_ATTRIBUTE;
    auto it = std::find_if(c->plots.begin(), c->plots.end(),
                           [&](const plot &pl) { return pl.handle == plot_handle; });
    if (it == c->plots.end() || !value)
        return UIE_BAD_VALUE;
    it->name = value;
    notify(p, id, change::graph);
    return 0;
}

int append_to_plot(int p, int id, int plot_handle, const void *x, const void *y, std::size_t count,
                   int x_type, int y_type) {
    int status = 0;
    control *c = graph_at(p, id, status);
    if (!c)
        return status;
    auto it = std::find_if(c->plots.begin(), c->plots.end(),
                           [&](const plot &pl) { return pl.handle == plot_handle; });
    if (it == c->plots.end() || (count > 0 && (!x || !y)))
        return UIE_BAD_VALUE;
    // Both arrays are converted before the plot is touched, so a bad y type cannot leave x longer
    // than y.
    std::vector<double> xs, ys;
    if (!read_points(x, count, x_type, xs) || !read_points(y, count, y_type, ys))
        return UIE_BAD_VALUE;
    if (count == 0)
        return 0;
    it->x.insert(it->x.end(), xs.begin(), xs.end());
    it->y.insert(it->y.end(), ys.begin(), ys.end());
    keep_newest_points(*c, *it, append_slack(*c));
    c->appended_plot = plot_handle;
    // Trimming may leave fewer points than were appended: 500 points into a graph bounded to 100
    // leave 100, and that is the number the view is told.
    c->appended_count = std::min(count, it->x.size());
    notify(p, id, change::plot_appended);
    return 0;
}
