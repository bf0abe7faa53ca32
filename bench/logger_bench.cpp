// The logger page with the Qt view (offscreen): one sample appended to a trend that
// holds its bound of points, against a bare QCustomPlot addData and replot of the same
// three plots; and the processor time of sampling at 20 Hz with the trend on screen,
// already at its bound, and the log written, against the wall time it ran.
#include "bench_host.h"
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "ratio_table.h"

#include "../plugins/logger/logger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

std::unique_ptr<qt_view> view;
int page = 0;

double process_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One sample drawn as the page draws a frame: one point appended to each of the three
// plots through the platform, then the view's queued replot.
void append_one_sample_with_view(benchmark::State &state) {
    const auto &plots = panelui::find_control(page, TREND_GRAPH)->plots;
    const int handles[3] = {plots[0].handle, plots[1].handle, plots[2].handle};
    double next = plots[0].x.back() + 0.05;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const double y = panelui::find_control(page, TREND_GRAPH)->plots[i].y.back();
            append_to_plot(page, TREND_GRAPH, handles[i], &next, &y, 1, VAL_DOUBLE, VAL_DOUBLE);
        }
        next += 0.05;
        QCoreApplication::processEvents(); // the queued replot
    }
}

void bare_add_data_and_replot(benchmark::State &state) {
    QCustomPlot plot;
    plot.resize(860, 426);
    plot.show();
    plot.yAxis2->setVisible(true);
    // The same points as the page's trend holds.
    const auto &plots = panelui::find_control(page, TREND_GRAPH)->plots;
    QCPGraph *graphs[] = {plot.addGraph(), plot.addGraph(), plot.addGraph(plot.xAxis, plot.yAxis2)};
    for (int i = 0; i < 3; ++i)
        graphs[i]->setData(QVector<double>(plots[i].x.begin(), plots[i].x.end()),
                           QVector<double>(plots[i].y.begin(), plots[i].y.end()), true);
    const double step = 0.05, points = static_cast<double>(TREND_POINTS_MAX);
    double next = plots[0].x.back() + step;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            graphs[i]->addData(next, plots[i].y.back());
            graphs[i]->data()->removeBefore(next - (points - 0.5) * step);
        }
        next += step;
        plot.rescaleAxes();
        plot.replot(QCustomPlot::rpQueuedReplot); // painted as the view's plot is,
        QCoreApplication::processEvents();        // in the event loop
    }
}

// Samples at 20 Hz on the real timer for `seconds`; returns the share of one core.
double sampling_share(double seconds, double &used) {
    QElapsedTimer wall;
    const double before = process_seconds();
    wall.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QApplication::exit(0); });
    QApplication::exec();
    used = process_seconds() - before;
    return used / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

// Fills each plot of the fresh trend with points before the log's start (negative
// seconds), up to the bound and the slack appends may add, so the first sample
// drops the oldest points: the trend of a log that has run for hours.
void prefill_trend() {
    const std::size_t count = TREND_POINTS_MAX + TREND_POINTS_MAX / 8;
    std::vector<double> t(count), y(count);
    for (std::size_t i = 0; i < count; ++i) {
        t[i] = -0.05 * static_cast<double>(count - i);
        y[i] = 2.0 + 10.0 * std::fabs(std::sin(static_cast<double>(i) / 2000.0));
    }
    std::vector<int> handles;
    for (const auto &plot : panelui::find_control(page, TREND_GRAPH)->plots)
        handles.push_back(plot.handle);
    for (int handle : handles)
        append_to_plot(page, TREND_GRAPH, handle, t.data(), y.data(), count, VAL_DOUBLE, VAL_DOUBLE);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    time_collector collected;
    if (!start_bench_host())
        return 1;
    page = page_of("logger");
    panelui::set_presenter(nullptr); // the save dialog answered from the queue

    // A trend at its bound, filled headless, then drawn by the view at once.
    // The output follows a sequence of ramps, so the trend is not a flat line.
    for (int32_t reg = 11; reg <= 60; ++reg) {
        step_record ramp{reg, 0, reg % 2 ? 12.0 : 2.0, 1.5, 100.0, 4, 0};
        send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &ramp);
    }
    register_range range{11, 60};
    send_event(SET_SEQ_RANGE, CORE_ID, BROADCAST_ID, &range);
    int32_t on = 1;
    send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on);
    send_event(SEQ_COMMAND, CORE_ID, BROADCAST_ID, &on);
    panelui::operator_set_value(page, LOG_TO_FILE, 0);
    panelui::operator_set_value(page, TIME_WINDOW, 0); // all points on screen
    panelui::operator_set_value(page, SAMPLE_INTERVAL, 0.05);
    panelui::operator_press(page, START_BUTTON);
    panelui::advance_time(TREND_POINTS_MAX * 0.05 + 1);
    view = std::make_unique<qt_view>();
    panelui::set_presenter(nullptr);
    view->panel_widget(core_data.panel)->show();
    // The logger's tab, wherever the list puts it: a hidden trend is never replotted.
    if (auto *tabs = qobject_cast<QTabWidget *>(view->control_widget(core_data.panel, TAB_CANVAS)))
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(view->control_widget(page, TREND_GRAPH)))
                tabs->setCurrentIndex(i);
    if (!view->control_widget(page, TREND_GRAPH)->isVisible()) {
        std::fprintf(stderr, "logger_bench: the trend is not on screen\n");
        return 1;
    }
    panelui::operator_set_value(page, SAMPLE_INTERVAL, 3600); // ticks come from the benchmark only
    QCoreApplication::processEvents();
    benchmark::RegisterBenchmark("logger_append_one_sample_with_view", append_one_sample_with_view);
    benchmark::RegisterBenchmark("bare_qcustomplot_add_data_and_replot", bare_add_data_and_replot);
    benchmark::RunSpecifiedBenchmarks(&collected);
    panelui::operator_press(page, STOP_BUTTON);

    // A fresh log at 20 Hz, written to a file, the last minute on screen, the trend at
    // its bound.
    char log[] = "/tmp/logger-bench-XXXXXX";
    const int fd = mkstemp(log);
    if (fd >= 0)
        close(fd);
    panelui::operator_set_value(page, LOG_TO_FILE, 1);
    panelui::operator_set_value(page, TIME_WINDOW, 60);
    panelui::operator_set_value(page, SAMPLE_INTERVAL, 0.05);
    panelui::queue_file_answer(log);
    panelui::operator_press(page, START_BUTTON);
    prefill_trend();
    double used = 0;
    const double seconds = 10;
    const double share = sampling_share(seconds, used);
    double samples = 0;
    get_ctrl_val(page, SAMPLE_COUNT, &samples);
    panelui::operator_press(page, STOP_BUTTON);
    unlink(log);

    auto &ns = collected.nanoseconds;
    const double with_view = ns["logger_append_one_sample_with_view"],
                 bare = ns["bare_qcustomplot_add_data_and_replot"];
    table_row("Logger: one sample appended to a trend of 100 000 points, with the view vs a bare addData and "
              "replot",
              nanos(with_view), nanos(bare), with_view / bare, 1.5);
    char measured[64], baseline[64];
    // A run that took far fewer samples than 20 Hz gives measured nothing: it fails.
    const double expected = seconds * 20;
    const bool sampled = samples >= 0.9 * expected;
    if (sampled)
        std::snprintf(measured, sizeof measured, "%.2f %%", share * 100);
    else
        std::snprintf(measured, sizeof measured, "%.2f %% but %.0f of %.0f samples", share * 100, samples,
                      expected);
    std::snprintf(baseline, sizeof baseline, "%.0f s of one core", seconds);
    table_row("Logger: sampling at 20 Hz with the trend at its bound on screen and the log written, share of "
              "one core",
              measured, baseline, sampled ? share : std::numeric_limits<double>::infinity(), 0.03);
    char note[128];
    std::snprintf(note, sizeof note,
                  "- Logger at 20 Hz: %.0f samples in %.0f s (each line synced to the disk).", samples,
                  seconds);
    bench_note(note);
    view.reset();
    benchmark::Shutdown();
}
