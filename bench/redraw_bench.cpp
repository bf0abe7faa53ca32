// Sequence redraw over registers 11 to 253: empty and full cache, headless and with
// the Qt view (offscreen, including the graph repaint), against bare QCustomPlot
// replots of both graphs with 487 points each.
#include "bench_host.h"
#include "panelui.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "ratio_table.h"

#include "../plugins/cadence/cadence.h"

#include <QApplication>
#include <QTabWidget>
#include <qcustomplot.h>

#include <memory>

namespace {

std::unique_ptr<qt_view> view;
int page = 0;
long replots = 0, redraws_with_view = 0;

void show_full_range() {
    panelui::operator_set_value(page, FIRST_REGISTER, 11);
    panelui::operator_set_value(page, LAST_REGISTER, 253);
}

void redraw_full_cache() {
    int axis = 0;
    get_ctrl_val(page, TIME_AXIS_SWITCH, &axis);
    panelui::operator_set_value(page, TIME_AXIS_SWITCH, axis); // a commit: redraw from the cache
}

void empty_cache(benchmark::State &state) {
    for (auto _ : state)
        panelui::operator_press(page, RELOAD_BUTTON); // forget every step, ask 243
}

void full_cache(benchmark::State &state) {
    for (auto _ : state)
        redraw_full_cache();
}

void full_cache_with_view(benchmark::State &state) {
    for (auto _ : state) {
        redraw_full_cache();
        QCoreApplication::processEvents(); // the queued replots of both graphs
        ++redraws_with_view;
    }
}

// The page's two graphs (voltage and current) as bare QCustomPlots of the same size,
// each given its 487 points and replotted, as one redraw of the page replots both.
void bare_replot(benchmark::State &state) {
    QCustomPlot volt, curr;
    volt.resize(315, 265);
    curr.resize(316, 265);
    QVector<double> x(487), y(487);
    for (int i = 0; i < 487; ++i) {
        x[i] = 11 + i / 2;
        y[i] = (i % 7) * 1.5;
    }
    for (QCustomPlot *plot : {&volt, &curr}) {
        plot->show();
        plot->addGraph();
    }
    for (auto _ : state)
        for (QCustomPlot *plot : {&volt, &curr}) {
            plot->graph(0)->setData(x, y, true);
            plot->rescaleAxes();
            plot->replot();
        }
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    time_collector collected;

    // Headless first: no view observes the model.
    if (!start_bench_host())
        return 1;
    page = page_of("cadence");
    show_full_range();
    const long before = events_counted();
    panelui::operator_press(page, RELOAD_BUTTON);
    const long requests_per_reload = events_counted() - before;
    benchmark::RegisterBenchmark("redraw_empty_cache_headless", empty_cache);
    benchmark::RegisterBenchmark("redraw_full_cache_headless", full_cache);
    benchmark::RunSpecifiedBenchmarks(&collected);
    benchmark::ClearRegisteredBenchmarks();

    // Then the same page in a window.
    view = std::make_unique<qt_view>();
    view->panel_widget(core_data.panel)->show();
    if (auto *tabs = qobject_cast<QTabWidget *>(view->control_widget(core_data.panel, TAB_CANVAS)))
        tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    if (auto *plot = qobject_cast<QCustomPlot *>(view->control_widget(page, VOLT_GRAPH)))
        QObject::connect(plot, &QCustomPlot::afterReplot, [] { ++replots; });
    benchmark::RegisterBenchmark("redraw_full_cache_with_view", full_cache_with_view);
    benchmark::RegisterBenchmark("bare_qcustomplot_replot_of_both_graphs", bare_replot);
    benchmark::RunSpecifiedBenchmarks(&collected);

    auto &ns = collected.nanoseconds;
    const double with_view = ns["redraw_full_cache_with_view"],
                 bare = ns["bare_qcustomplot_replot_of_both_graphs"];
    table_row(
        "Sequence redraw 11-253, full cache, with the view vs a bare replot of both graphs (487 points each)",
        nanos(with_view), nanos(bare), with_view / bare, 2.0);
    std::printf("(headless: empty cache %s, full cache %s)\n",
                nanos(ns["redraw_empty_cache_headless"]).c_str(),
                nanos(ns["redraw_full_cache_headless"]).c_str());
    char note[256];
    std::snprintf(note, sizeof note,
                  "- Sequence redraw headless: empty cache (%ld requests) %s, full cache %s.",
                  requests_per_reload, nanos(ns["redraw_empty_cache_headless"]).c_str(),
                  nanos(ns["redraw_full_cache_headless"]).c_str());
    bench_note(note);
    std::snprintf(note, sizeof note, "- With the view, the voltage graph replotted %.2f times per redraw.",
                  redraws_with_view ? double(replots) / double(redraws_with_view) : 0.0);
    bench_note(note);
    view.reset();
    benchmark::Shutdown();
}
