#include "qt_view.h"

#include "qt_widgets.h"

#include "decimal.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace panelui;

namespace {

// Where a file dialog starts: a relative start (none, or a bare file name) is taken in
// the user's documents folder (else the home folder), never in the working folder,
// which is the program's and may be the read-only installed tree.
QString dialog_start(const std::string &start) {
    const QString text = QString::fromStdString(start);
    if (!text.isEmpty() && !QDir::isRelativePath(text))
        return text;
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty() || !QDir(base).exists())
        base = QDir::homePath();
    return text.isEmpty() ? base : QDir(base).filePath(text);
}

// A panel: a top-level window whose close button goes to the model as EVENT_CLOSE
// (the panel callback decides whether the program ends), or a page of a tab control.
// Each time it is shown it first calls `showing` (which builds its controls once).
class panel_widget_impl : public QWidget {
public:
    panel_widget_impl(int handle, QWidget *parent, std::function<void()> showing,
                      std::function<void()> resized)
        : QWidget(parent), handle_(handle), showing_(std::move(showing)), resized_(std::move(resized)) {}

protected:
    void closeEvent(QCloseEvent *event) override {
        event->ignore();
        operator_close(handle_);
    }
    void showEvent(QShowEvent *event) override {
        showing_();
        QWidget::showEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        resized_();
    }

private:
    int handle_;
    std::function<void()> showing_, resized_;
};

// Where a control sits in a panel that has grown by `growth` past its designed size:
// its designed geometry, moved and grown by its shares of the growth.
QRect placed(const control &c, QSize growth) {
    const double dx = std::max(0, growth.width()), dy = std::max(0, growth.height());
    return QRect(c.left + static_cast<int>(std::lround(c.move_right * dx)),
                 c.top + static_cast<int>(std::lround(c.move_down * dy)),
                 c.width + static_cast<int>(std::lround(c.grow_width * dx)),
                 c.height + static_cast<int>(std::lround(c.grow_height * dy)));
}

QStringList history_list(const control &c) {
    QStringList entries;
    for (const std::string &entry : c.history)
        entries.append(QString::fromStdString(entry));
    return entries;
}

QColor rgb(int colour) { return QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }

// A value the instrument did not confirm: grey italics, and a tooltip that says so.
// Only a change of the mark touches the widget's font and palette.
void show_unknown_mark(const control &c, QWidget &w) {
    if (w.property("panel_unknown").toBool() == c.unknown)
        return;
    w.setProperty("panel_unknown", c.unknown);
    QFont font = w.font();
    font.setItalic(c.unknown);
    w.setFont(font);
    QPalette palette = w.palette();
    const QPalette standard = QApplication::palette(&w);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(role, c.unknown ? QColor(128, 128, 128) : standard.color(role));
    w.setPalette(palette);
    w.setToolTip(c.unknown ? QStringLiteral("Not confirmed by the instrument") : QString());
}

// A graph's property: its automatic axes are rescaled before its next replot.
constexpr const char *rescale_pending = "panelui_rescale_pending";

// A range an operator can read: at least `min_span` wide (about its centre), so noise
// is not drawn full-scale, and with a margin of 5 % of its span on each side, so a
// trace at its bound stays in sight.
QCPRange readable(QCPRange range, double min_span) {
    if (range.size() < min_span) {
        const double centre = range.center();
        range = QCPRange(centre - min_span / 2, centre + min_span / 2);
    }
    const double margin = range.size() * 0.05;
    return QCPRange(range.lower - margin, range.upper + margin);
}

// An automatic value axis fits the points. When the model sets the key range (a time
// window), only the points in it count: they are the ones shown, and a trend of many
// points is not scanned whole on every append.
void fit_value_axis(const control &c, QCustomPlot &plot, QCPAxis *axis) {
    const double min_span = (axis == plot.yAxis2 ? c.y2_axis : c.y_axis).min_span;
    const QCPRange keys = c.x_axis.manual ? plot.xAxis->range() : QCPRange(); // QCPRange(): every key
    QCPRange range;
    bool found_any = false;
    for (int i = 0; i < plot.plottableCount(); ++i) {
        QCPAbstractPlottable *plottable = plot.plottable(i);
        if (plottable->valueAxis() != axis)
            continue;
        bool found = false;
        const QCPRange r = plottable->getValueRange(found, QCP::sdBoth, keys);
        if (!found)
            continue;
        if (found_any)
            range.expand(r);
        else
            range = r;
        found_any = true;
    }
    if (!found_any)
        return;
    if (!QCPRange::validRange(range) && min_span <= 0) {
        // One value and no least span: centred, the span kept, as rescale() does.
        const double centre = range.center(), span = axis->range().size();
        axis->setRange(QCPRange(centre - span / 2, centre + span / 2));
        return;
    }
    axis->setRange(readable(range, min_span));
}

// The right Y axis shows once a plot or a caption uses it; zoom and pan then move it
// with the others.
void show_right_axis(const control &c, QCustomPlot &plot) {
    const bool used = !c.y2_axis.caption.empty() ||
                      std::any_of(c.plots.begin(), c.plots.end(),
                                  [](const auto &pl) { return pl.y_axis == VAL_RIGHT_YAXIS; });
    plot.yAxis2->setVisible(used);
    if (!used)
        return;
    plot.yAxis2->setLabel(QString::fromStdString(c.y2_axis.caption));
    if (c.y2_axis.manual)
        plot.yAxis2->setRange(c.y2_axis.min, c.y2_axis.max);
    else if (!c.plots.empty())
        fit_value_axis(c, plot, plot.yAxis2);
    plot.axisRect()->setRangeDragAxes({plot.xAxis, plot.yAxis, plot.yAxis2});
    plot.axisRect()->setRangeZoomAxes({plot.xAxis, plot.yAxis, plot.yAxis2});
}

// A graph's properties: its legend's corner is chosen anew at the next layout, and
// the size of the plot area it was last chosen for.
constexpr const char *legend_pending = "panelui_legend_pending";
constexpr const char *legend_chosen_for = "panelui_legend_chosen_for";
// Set once points are appended to a graph: a live trend, whose newest points come in
// on the right.
constexpr const char *legend_live = "panelui_legend_live";

// The named plots are listed in a legend inside the plot area, over a translucent
// ground; its corner is chosen once the plot is drawn (place_legend).
void show_legend(const control &c, QCustomPlot &plot) {
    const bool named =
        std::any_of(c.plots.begin(), c.plots.end(), [](const auto &pl) { return !pl.name.empty(); });
    plot.legend->setVisible(named);
    if (!named)
        return;
    QFont font = plot.font();
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    plot.legend->setFont(font);
    plot.legend->setBrush(QColor(255, 255, 255, 200));
    plot.legend->setBorderPen(QPen(QColor(160, 160, 160)));
    plot.setProperty(legend_pending, true);
}

bool segment_meets(const QRectF &area, const QPointF &from, const QPointF &to) {
    if (std::max(from.x(), to.x()) < area.left() || std::min(from.x(), to.x()) > area.right() ||
        std::max(from.y(), to.y()) < area.top() || std::min(from.y(), to.y()) > area.bottom())
        return false; // wholly beside it: the common case, decided at once
    if (area.contains(from) || area.contains(to))
        return true;
    const QLineF segment(from, to);
    const QLineF edges[] = {{area.topLeft(), area.topRight()},
                            {area.topRight(), area.bottomRight()},
                            {area.bottomRight(), area.bottomLeft()},
                            {area.bottomLeft(), area.topLeft()}};
    return std::any_of(std::begin(edges), std::end(edges), [&](const QLineF &edge) {
        return segment.intersects(edge, nullptr) == QLineF::BoundedIntersection;
    });
}

// How many drawn line segments pass through `area` (pixels).
int segments_in(QCustomPlot &plot, const QRectF &area) {
    int count = 0;
    const auto visit = [&](const QCPAbstractPlottable &p, auto begin, auto end) {
        bool first = true;
        QPointF last;
        for (auto it = begin; it != end; ++it) {
            const QPointF at(p.keyAxis()->coordToPixel(it->key), p.valueAxis()->coordToPixel(it->value));
            if (!std::isfinite(at.x()) || !std::isfinite(at.y())) { // a gap
                first = true;
                continue;
            }
            if (!first && segment_meets(area, last, at))
                ++count;
            first = false;
            last = at;
        }
    };
    for (int i = 0; i < plot.plottableCount(); ++i) {
        const QCPAbstractPlottable *p = plot.plottable(i);
        if (const auto *graph = qobject_cast<const QCPGraph *>(p))
            visit(*graph, graph->data()->constBegin(), graph->data()->constEnd());
        else if (const auto *curve = qobject_cast<const QCPCurve *>(p))
            visit(*curve, curve->data()->constBegin(), curve->data()->constEnd());
    }
    return count;
}

// Puts the legend in the corner of the plot area where it hides the fewest segments
// of the traces (top right when they tie), so a profile at its top on the right keeps
// it in sight. Chosen when a plot is drawn anew or the area changes size, never on an
// append; a live trend's legend stays top left. True when the legend moved.
bool place_legend(QCustomPlot &plot) {
    if (!plot.legend->visible())
        return false;
    const QRect area = plot.axisRect()->rect();
    if (!plot.property(legend_pending).toBool() && plot.property(legend_chosen_for).toSize() == area.size())
        return false;
    plot.setProperty(legend_pending, false);
    plot.setProperty(legend_chosen_for, area.size());
    QCPLayoutInset *inset = plot.axisRect()->insetLayout();
    const int index = inset->elements(false).indexOf(plot.legend);
    if (plot.property(legend_live).toBool()) {
        // A live trend scrolls from right to left: the top left holds its oldest points,
        // so the newest stay in sight whatever their level.
        if (index < 0 || inset->insetAlignment(index) == (Qt::AlignTop | Qt::AlignLeft))
            return false;
        inset->setInsetAlignment(index, Qt::AlignTop | Qt::AlignLeft);
        return true;
    }
    const QSize size = plot.legend->minimumOuterSizeHint();
    const Qt::Alignment corners[] = {Qt::AlignTop | Qt::AlignRight, Qt::AlignTop | Qt::AlignLeft,
                                     Qt::AlignBottom | Qt::AlignRight, Qt::AlignBottom | Qt::AlignLeft};
    Qt::Alignment best = corners[0];
    int fewest = std::numeric_limits<int>::max();
    const QRectF field(inset->rect()); // the plot area within the inset's own margins
    for (Qt::Alignment corner : corners) {
        const QPointF at((corner & Qt::AlignLeft) ? field.left() : field.right() - size.width(),
                         (corner & Qt::AlignTop) ? field.top() : field.bottom() - size.height());
        // The box drawn lies within the legend's margins; a pen's width around it counts
        // too: a trace along its edge is hidden.
        const QRectF box = QRectF(at, QSizeF(size)).marginsRemoved(QMarginsF(plot.legend->margins()));
        const int hidden = segments_in(plot, box.adjusted(-2, -2, 2, 2));
        if (hidden < fewest) {
            fewest = hidden;
            best = corner;
        }
    }
    if (index < 0 || inset->insetAlignment(index) == best)
        return false;
    inset->setInsetAlignment(index, best);
    return true;
}

// The axes the model sets by hand take its ranges.
void apply_manual_ranges(const control &c, QCustomPlot &plot) {
    if (c.x_axis.manual)
        plot.xAxis->setRange(c.x_axis.min, c.x_axis.max);
    if (c.y_axis.manual)
        plot.yAxis->setRange(c.y_axis.min, c.y_axis.max);
}

// The axes the model leaves automatic fit the points; the right one shows when used.
void rescale_automatic_axes(const control &c, QCustomPlot &plot) {
    if (!c.x_axis.manual && !c.plots.empty())
        plot.xAxis->rescale();
    if (!c.y_axis.manual && !c.plots.empty())
        fit_value_axis(c, plot, plot.yAxis);
    show_right_axis(c, plot);
}

// An input's typing goes to the model's operator path: an edit in progress keeps the
// operator's text on screen while the program writes the control.
entry_hooks entry_hooks_of(int handle, int id) {
    return {[handle, id](const QString &text) { operator_edit(handle, id, text.toStdString()); },
            [handle, id](const QString &text) { operator_enter(handle, id, text.toStdString()); },
            [handle, id] { operator_cancel_edit(handle, id); }, nullptr};
}

bool shows_caption_above(control_kind kind) {
    switch (kind) {
    case control_kind::button:
    case control_kind::led:
    case control_kind::label:
    case control_kind::timer:
    case control_kind::canvas:
    case control_kind::tab:
    case control_kind::graph: return false;
    default: return true;
    }
}

} // namespace

qt_view::qt_view() {
    // Numbers show and are typed with the decimal point and no group separators,
    // whatever the desktop's locale, so the screen agrees with the files.
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(numbers);
    set_observer(this);
    set_presenter(this);
    set_loop_driver(this);
    for (int handle : panel_handles())
        panel_loaded(handle);
}

qt_view::~qt_view() {
    set_observer(nullptr);
    set_presenter(nullptr);
    set_loop_driver(nullptr);
    for (auto &[handle, widget] : panels_)
        if (widget && !widget->parentWidget())
            delete widget.data();
}

QWidget *qt_view::find_panel_widget(int panel) const {
    auto it = panels_.find(panel);
    return it == panels_.end() ? nullptr : it->second.data();
}

QWidget *qt_view::panel_widget(int panel) {
    build_controls(panel);
    return find_panel_widget(panel);
}

QWidget *qt_view::control_widget(int panel, int control) {
    build_controls(panel);
    auto it = controls_.find({panel, control});
    return it == controls_.end() ? nullptr : it->second.widget.data();
}

QTimer *qt_view::timer(int panel, int control) const {
    auto it = controls_.find({panel, control});
    return it == controls_.end() ? nullptr : it->second.timer;
}

void qt_view::panel_loaded(int handle) {
    const panel *p = find_panel(handle);
    if (!p)
        return;
    QWidget *parent = p->parent ? find_panel_widget(p->parent) : nullptr;
    auto *w = new panel_widget_impl(
        handle, parent,
        [view = QPointer<qt_view>(this), handle] {
            if (view)
                view->build_controls(handle);
        },
        [view = QPointer<qt_view>(this), handle] {
            if (view)
                view->place_controls(handle);
        });
    // The designed size is the least: a window may grow, and its pages with it.
    w->setMinimumSize(p->width, p->height);
    w->resize(p->width, p->height);
    if (!parent) {
        auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), w);
        QObject::connect(quit, &QShortcut::activated, this, [handle] { operator_close(handle); });
    }
    w->setWindowTitle(QString::fromStdString(p->title));
    if (parent)
        w->hide(); // a child panel shows once it becomes a page of a tab control
    panels_[handle] = w;
    // Timers tick whether or not their panel is on screen; the other controls are
    // built when it first shows.
    for (const auto &[id, c] : p->controls)
        if (c.kind == control_kind::timer)
            build_control(handle, c, w);
    unbuilt_.insert(handle);
}

void qt_view::build_controls(int handle) {
    if (unbuilt_.erase(handle) == 0)
        return;
    const panel *p = find_panel(handle);
    QWidget *w = find_panel_widget(handle);
    if (!p || !w)
        return;
    for (const auto &[id, c] : p->controls)
        if (c.kind != control_kind::timer)
            build_control(handle, c, w);
}

void qt_view::panel_changed(int handle) {
    const panel *p = find_panel(handle);
    QWidget *w = find_panel_widget(handle);
    if (!p || !w)
        return;
    w->setWindowTitle(QString::fromStdString(p->title));
    if (!p->parent && p->displayed && !w->isVisible()) {
        restore_geometry(*w);
        w->show();
    }
    // A page's title labels its tab.
    if (p->parent)
        for (auto &[k, v] : controls_)
            if (k.first == p->parent)
                if (auto *tabs = qobject_cast<QTabWidget *>(v.widget.data())) {
                    int index = tabs->indexOf(w);
                    if (index >= 0)
                        tabs->setTabText(index, QString::fromStdString(p->title));
                }
}

void qt_view::build_control(int handle, const control &c, QWidget *parent) {
    control_view v;
    const int id = c.id;
    switch (c.kind) {
    case control_kind::numeric:
        if (c.type == data_type::int32) {
            auto *box = new coercing_int_box(parent);
            box->hooks = entry_hooks_of(handle, id);
            v.widget = box;
        } else {
            auto *box = new coercing_double_box(parent);
            box->hooks = entry_hooks_of(handle, id);
            v.widget = box;
        }
        break;
    case control_kind::numeric_indicator:
    case control_kind::text_indicator: {
        auto *line = new QLineEdit(parent);
        line->setReadOnly(true);
        line->setFocusPolicy(Qt::NoFocus);
        v.widget = line;
        break;
    }
    case control_kind::gauge: v.widget = new gauge_widget(parent); break;
    case control_kind::text_input: {
        auto *line = new history_line_edit(parent);
        line->set_history(history_list(c));
        line->hooks = entry_hooks_of(handle, id);
        // Enter enters the text and then presses Enter (a commit on leaving sends none).
        line->hooks.entered = [handle, id](const QString &text) {
            operator_enter_text(handle, id, text.toStdString());
        };
        v.widget = line;
        break;
    }
    case control_kind::button: {
        auto *button = new QPushButton(QString::fromStdString(c.label), parent);
        QObject::connect(button, &QPushButton::clicked, this, [handle, id] { operator_press(handle, id); });
        v.widget = button;
        break;
    }
    case control_kind::toggle: {
        auto *button = new QPushButton(parent);
        button->setCheckable(true);
        QObject::connect(button, &QPushButton::clicked, this,
                         [handle, id](bool on) { operator_set_value(handle, id, on ? 1 : 0); });
        v.widget = button;
        break;
    }
    case control_kind::led: v.widget = new led_widget(parent); break;
    case control_kind::ring: {
        auto *combo = new QComboBox(parent);
        for (const ring_item &item : c.items)
            combo->addItem(QString::fromStdString(item.label), item.value);
        QObject::connect(combo, &QComboBox::activated, this, [handle, id, combo](int index) {
            operator_set_value(handle, id, combo->itemData(index).toInt());
        });
        v.widget = combo;
        break;
    }
    case control_kind::graph: {
        auto *plot = new QCustomPlot(parent);
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
        // Appends and axis changes ask for one rescale, done once before the next replot.
        QObject::connect(plot, &QCustomPlot::beforeReplot, this, [handle, id, plot] {
            if (!plot->property(rescale_pending).toBool())
                return;
            plot->setProperty(rescale_pending, false);
            if (const control *c = find_control(handle, id))
                rescale_automatic_axes(*c, *plot);
        });
        // Once the plot area is laid out, before drawing, the legend goes where it hides least.
        QObject::connect(plot, &QCustomPlot::afterLayout, this, [plot] {
            if (place_legend(*plot))
                plot->axisRect()->insetLayout()->update(QCPLayoutElement::upLayout);
        });
        plot->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(plot, &QCustomPlot::customContextMenuRequested, this, [plot](const QPoint &at) {
            QMenu menu(plot);
            QAction *save = menu.addAction(QObject::tr("Save as PNG..."));
            QAction *reset = menu.addAction(QObject::tr("Fit all points"));
            QAction *chosen = menu.exec(plot->mapToGlobal(at));
            if (chosen == save) {
                QString file = QFileDialog::getSaveFileName(plot, QObject::tr("Save graph"), QString(),
                                                            QObject::tr("PNG images (*.png)"));
                if (!file.isEmpty())
                    plot->savePng(file);
            } else if (chosen == reset) {
                plot->rescaleAxes();
                plot->replot();
            }
        });
        v.widget = plot;
        break;
    }
    case control_kind::timer: {
        v.timer = new QTimer(this);
        QObject::connect(v.timer, &QTimer::timeout, this, [handle, id] { fire_timer(handle, id); });
        break;
    }
    case control_kind::canvas:
    case control_kind::tab: {
        auto *tabs = new QTabWidget(parent);
        QObject::connect(tabs, &QTabWidget::currentChanged, this, [this, handle, id, tabs](int index) {
            if (!operator_select_tab(handle, id, index))
                control_changed(handle, id, change::active_page);
            (void)tabs;
        });
        v.widget = tabs;
        break;
    }
    case control_kind::label: {
        auto *label = new QLabel(QString::fromStdString(c.label), parent);
        label->setWordWrap(true);
        v.widget = label;
        break;
    }
    case control_kind::text_box: v.widget = new text_box_widget(parent); break;
    }
    if (v.widget) {
        v.widget->setGeometry(placed(c, growth(handle)));
        v.widget->setObjectName(QString::fromStdString(c.name));
    }
    if (!c.label.empty() && shows_caption_above(c.kind)) {
        v.caption = new QLabel(QString::fromStdString(c.label), parent);
        v.caption->adjustSize();
        const QRect at = placed(c, growth(handle));
        v.caption->move(at.left(), at.top() - 18);
    }
    auto &stored = controls_[{handle, id}] = v;
    sync_attributes(handle, c, stored);
    sync_value(handle, c, stored);
    if (c.kind == control_kind::graph)
        sync_graph(c, stored);
    if (c.kind == control_kind::timer)
        sync_timer(c, stored);
    if (c.kind == control_kind::tab)
        sync_pages(handle, c, stored);
}

void qt_view::control_changed(int handle, int id, change what) {
    const control *c = find_control(handle, id);
    auto it = controls_.find({handle, id});
    if (!c || it == controls_.end())
        return;
    control_view &v = it->second;
    switch (what) {
    case change::value: sync_value(handle, *c, v); break;
    case change::attributes:
        sync_attributes(handle, *c, v);
        sync_value(handle, *c, v);
        break;
    case change::graph: sync_graph(*c, v); break;
    case change::plot_appended: sync_appended(*c, v); break;
    case change::axes: sync_axes(*c, v); break;
    case change::pages:
    case change::active_page: sync_pages(handle, *c, v); break;
    case change::timer: sync_timer(*c, v); break;
    case change::history:
        if (auto *line = dynamic_cast<history_line_edit *>(v.widget.data()))
            line->set_history(history_list(*c));
        break;
    }
}

void qt_view::sync_attributes(int panel, const control &c, control_view &v) {
    const QRect at = placed(c, growth(panel));
    if (v.widget) {
        const QSignalBlocker block(v.widget);
        v.widget->setEnabled(!c.dimmed);
        v.widget->setVisible(c.visible);
        v.widget->setGeometry(at);
        if (c.editing) {
            // A new range or precision would rewrite the text the operator is typing.
        } else if (auto *box = dynamic_cast<coercing_double_box *>(v.widget.data())) {
            box->setDecimals(c.precision);
            box->set_bounds(c.min, c.max);
            box->setSingleStep(c.increment);
        } else if (auto *box = dynamic_cast<coercing_int_box *>(v.widget.data())) {
            box->set_bounds(to_int_clamped(std::ceil(c.min)), to_int_clamped(std::floor(c.max)));
            box->setSingleStep(std::max(1, to_int_clamped(c.increment)));
        } else if (auto *line = qobject_cast<QLineEdit *>(v.widget.data())) {
            set_max_bytes(*line, c.max_length);
        }
        // A refused entry's reason, or else what the page says of the control.
        v.widget->setToolTip(QString::fromStdString(c.refusal.empty() ? c.tooltip : c.refusal));
        if (c.kind == control_kind::numeric || c.kind == control_kind::text_input)
            show_refusal(*v.widget, QString::fromStdString(c.refusal));
    }
    if (v.caption) {
        v.caption->setVisible(c.visible);
        v.caption->setEnabled(!c.dimmed);
        v.caption->move(at.left(), at.top() - 18);
    }
}

QSize qt_view::growth(int panel) const {
    const panelui::panel *p = find_panel(panel);
    const QWidget *w = find_panel_widget(panel);
    return p && w ? w->size() - QSize(p->width, p->height) : QSize();
}

void qt_view::place_controls(int panel) {
    for (auto &[k, v] : controls_)
        if (k.first == panel)
            if (const control *c = find_control(panel, k.second); c && (v.widget || v.caption)) {
                const QRect at = placed(*c, growth(panel));
                if (v.widget)
                    v.widget->setGeometry(at);
                if (v.caption)
                    v.caption->move(at.left(), at.top() - 18);
            }
}

void qt_view::remember_window_state(const QString &settings_file) { settings_file_ = settings_file; }

int qt_view::main_window() const {
    for (const auto &[handle, widget] : panels_) {
        const panelui::panel *p = find_panel(handle);
        if (p && !p->parent && p->displayed)
            return handle;
    }
    return 0;
}

// The tab control of the main window, and its model (nullptr: none).
const control *qt_view::main_tabs(int window) const {
    const panelui::panel *p = find_panel(window);
    if (!p)
        return nullptr;
    for (const auto &[id, c] : p->controls)
        if (c.kind == control_kind::tab)
            return &c;
    return nullptr;
}

void qt_view::save_window_state() {
    const int window = main_window();
    QWidget *w = find_panel_widget(window);
    if (settings_file_.isEmpty() || !w)
        return;
    QDir().mkpath(QFileInfo(settings_file_).absolutePath());
    QSettings settings(settings_file_, QSettings::IniFormat);
    settings.setValue("window/geometry", w->saveGeometry());
    if (const control *tabs = main_tabs(window)) {
        const auto page = std::find(tabs->pages.begin(), tabs->pages.end(), tabs->active_page);
        settings.setValue("window/tab", static_cast<int>(page - tabs->pages.begin()));
    }
    settings.sync();
}

void qt_view::restore_geometry(QWidget &window) {
    if (settings_file_.isEmpty() || geometry_restored_)
        return;
    geometry_restored_ = true;
    const QSettings settings(settings_file_, QSettings::IniFormat);
    const QByteArray geometry = settings.value("window/geometry").toByteArray();
    if (!geometry.isEmpty())
        window.restoreGeometry(geometry);
}

void qt_view::restore_last_tab() {
    if (settings_file_.isEmpty())
        return;
    const int window = main_window();
    const control *tabs = main_tabs(window);
    const QSettings settings(settings_file_, QSettings::IniFormat);
    bool ok = false;
    const int index = settings.value("window/tab").toInt(&ok);
    if (tabs && ok && index >= 0 && index < static_cast<int>(tabs->pages.size()))
        operator_select_tab(window, tabs->id, index); // as the operator's pick: the page starts its timers
}

void qt_view::sync_value(int, const control &c, control_view &v) {
    QWidget *w = v.widget.data();
    if (!w || c.editing)
        return; // the field keeps the operator's text; the model notifies when the edit ends
    const QSignalBlocker block(w);
    show_unknown_mark(c, *w);
    if (auto *box = dynamic_cast<coercing_double_box *>(w))
        box->show_value(c.value);
    else if (auto *box = dynamic_cast<coercing_int_box *>(w))
        box->show_value(to_int_clamped(c.value));
    else if (auto *line = qobject_cast<QLineEdit *>(w)) {
        line->setText(c.kind != control_kind::numeric_indicator ? QString::fromStdString(c.text)
                      : c.unknown                               ? QStringLiteral("----")
                                                                : shown_number(c.value, c.precision));
        // A text longer than its field shows its beginning, where a message says what it is.
        if (line->isReadOnly())
            line->setCursorPosition(0);
    } else if (auto *gauge = dynamic_cast<gauge_widget *>(w)) {
        gauge->set_unknown(c.unknown);
        gauge->set_state(c.value, c.min, c.max, c.precision);
    } else if (auto *led = dynamic_cast<led_widget *>(w)) {
        led->set_unknown(c.unknown);
        led->set_state(c.value != 0, rgb(c.on_color), QString::fromStdString(c.label));
    } else if (auto *combo = qobject_cast<QComboBox *>(w))
        combo->setCurrentIndex(combo->findData(to_int_clamped(c.value)));
    else if (auto *button = qobject_cast<QPushButton *>(w); button && button->isCheckable()) {
        // An unknown switch is neither on nor off: not pressed, and a question mark.
        button->setChecked(!c.unknown && c.value != 0);
        button->setText(c.unknown ? QStringLiteral("?")
                                  : QString::fromStdString(c.value != 0 ? c.on_text : c.off_text));
    } else if (auto *box = dynamic_cast<text_box_widget *>(w))
        box->show_lines(QString::fromStdString(c.text));
}

void qt_view::sync_graph(const control &c, control_view &v) {
    auto *plot = qobject_cast<QCustomPlot *>(v.widget.data());
    if (!plot)
        return;
    plot->clearPlottables();
    for (const auto &pl : c.plots) {
        QCPAxis *value_axis = pl.y_axis == VAL_RIGHT_YAXIS ? plot->yAxis2 : plot->yAxis;
        const QPen pen(rgb(pl.color), pl.style == VAL_FAT_LINE ? 3 : 1);
        const QVector<double> keys(pl.x.begin(), pl.x.end());
        const QVector<double> values(pl.y.begin(), pl.y.end());
        QCPAbstractPlottable *drawn = nullptr;
        if (!std::is_sorted(pl.x.begin(), pl.x.end())) {
            // X goes backwards somewhere: a parametric curve keeps the points in order.
            auto *curve = new QCPCurve(plot->xAxis, value_axis);
            curve->setData(keys, values);
            drawn = curve;
        } else {
            QCPGraph *graph = plot->addGraph(plot->xAxis, value_axis);
            graph->setData(keys, values, true);
            drawn = graph;
        }
        drawn->setPen(pen);
        drawn->setName(QString::fromStdString(pl.name));
        if (pl.name.empty())
            drawn->removeFromLegend();
        else
            drawn->addToLegend();
    }
    show_legend(c, *plot);
    // Wide lines drawn segment by segment skip Qt's general stroker, which fills the
    // outline of a whole wide polyline; thin lines are quickest as one polyline.
    plot->setPlottingHint(
        QCP::phFastPolylines,
        std::any_of(c.plots.begin(), c.plots.end(), [](const auto &pl) { return pl.style == VAL_FAT_LINE; }));
    plot->xAxis->setLabel(QString::fromStdString(c.x_axis.caption));
    plot->yAxis->setLabel(QString::fromStdString(c.y_axis.caption));
    if (c.x_precision >= 0) {
        plot->xAxis->setNumberFormat("f");
        plot->xAxis->setNumberPrecision(c.x_precision);
    } else {
        plot->xAxis->setNumberFormat("gb");
        plot->xAxis->setNumberPrecision(6);
    }
    apply_manual_ranges(c, *plot);
    rescale_automatic_axes(c, *plot);
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Adds only the points of the last append to the plot's graph, drops what the model
// dropped (its oldest points); the automatic axes are rescaled once before the replot.
void qt_view::sync_appended(const control &c, control_view &v) {
    auto *plot = qobject_cast<QCustomPlot *>(v.widget.data());
    if (!plot)
        return;
    auto it = std::find_if(c.plots.begin(), c.plots.end(),
                           [&](const auto &pl) { return pl.handle == c.appended_plot; });
    const auto index = static_cast<int>(it - c.plots.begin());
    if (it == c.plots.end() || index >= plot->plottableCount()) {
        sync_graph(c, v);
        return;
    }
    const std::size_t count = std::min(c.appended_count, it->x.size());
    const std::size_t first = it->x.size() - count;
    auto *graph = qobject_cast<QCPGraph *>(plot->plottable(index));
    // A curve, or X going backwards among the new points, is drawn anew as sync_graph draws it.
    if (!graph || !std::is_sorted(it->x.begin() + static_cast<std::ptrdiff_t>(first > 0 ? first - 1 : 0),
                                  it->x.end())) {
        sync_graph(c, v);
        return;
    }
    QVector<double> keys(it->x.begin() + static_cast<std::ptrdiff_t>(first), it->x.end());
    QVector<double> values(it->y.begin() + static_cast<std::ptrdiff_t>(first), it->y.end());
    graph->addData(keys, values, true);
    if (!plot->property(legend_live).toBool()) {
        plot->setProperty(legend_live, true);
        plot->setProperty(legend_pending, true);
    }
    if (static_cast<std::size_t>(graph->data()->size()) > it->x.size())
        graph->data()->removeBefore(it->x.front());
    plot->setProperty(rescale_pending, true);
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Axis ranges and modes only: the plots stay as they are.
void qt_view::sync_axes(const control &c, control_view &v) {
    auto *plot = qobject_cast<QCustomPlot *>(v.widget.data());
    if (!plot)
        return;
    apply_manual_ranges(c, *plot);
    plot->setProperty(rescale_pending, true); // the automatic axes, before the replot
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void qt_view::sync_pages(int, const control &c, control_view &v) {
    auto *tabs = qobject_cast<QTabWidget *>(v.widget.data());
    if (!tabs)
        return;
    const QSignalBlocker block(tabs);
    for (std::size_t i = static_cast<std::size_t>(tabs->count()); i < c.pages.size(); ++i) {
        QWidget *page = find_panel_widget(c.pages[i]);
        const panel *p = find_panel(c.pages[i]);
        if (page && p)
            tabs->addTab(page, QString::fromStdString(p->title));
    }
    for (std::size_t i = 0; i < c.pages.size(); ++i)
        if (c.pages[i] == c.active_page)
            tabs->setCurrentIndex(static_cast<int>(i));
}

void qt_view::sync_timer(const control &c, control_view &v) {
    if (!v.timer)
        return;
    v.timer->setInterval(std::max(1, to_int_clamped(c.interval * 1000.0)));
    if (c.enabled && !v.timer->isActive())
        v.timer->start();
    else if (!c.enabled)
        v.timer->stop();
}

void qt_view::message(const std::string &title, const std::string &text) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool qt_view::confirm(const std::string &title, const std::string &text) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool qt_view::confirm_with_check(const std::string &title, const std::string &text,
                                 const std::string &check_label, bool &checked) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    auto *check = new QCheckBox(QString::fromStdString(check_label)); // the box owns it
    check->setChecked(checked);
    box.setCheckBox(check);
    const bool yes = box.exec() == QMessageBox::Yes;
    checked = check->isChecked();
    return yes;
}

bool qt_view::select_file(const file_request &request, std::string &path) {
    QString pattern = QString::fromStdString(request.pattern.empty() ? "*.*" : request.pattern);
    if (pattern == "*.*")
        pattern = "*"; // every file, also those without a dot
    QString chosen = QFileDialog::getOpenFileName(
        QApplication::activeWindow(), QString::fromStdString(request.title), dialog_start(request.directory),
        QObject::tr("Files (%1)").arg(pattern), nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return false;
    path = chosen.toStdString();
    return true;
}

bool qt_view::select_save_file(const file_request &request, std::string &path) {
    QString pattern = QString::fromStdString(request.pattern.empty() ? "*.*" : request.pattern);
    // The caller decides what writing to an existing file means (a log appends), so
    // the dialog does not speak of replacing it.
    QString chosen = QFileDialog::getSaveFileName(
        QApplication::activeWindow(), QString::fromStdString(request.title), dialog_start(request.directory),
        QObject::tr("Files (%1)").arg(pattern), nullptr,
        QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return false;
    path = chosen.toStdString();
    return true;
}

void qt_view::run() {
    if (quit_requested())
        return;
    restore_last_tab();
    QApplication::exec();
    save_window_state();
}

void qt_view::quit() { QApplication::exit(0); }

// A wait for the outside world: Qt delivers what the window needs (expose, resize,
// posted updates and replots, timers) and keeps the operator's input queued until
// the wait is over; socket notifiers (the stop signal's pipe) wait as well. A timer
// control that falls due meanwhile is held by the model.
void qt_view::keep_alive() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void qt_view::draw_now() {
    for (auto &[handle, widget] : panels_)
        if (widget && widget->isVisible())
            widget->repaint();
}
