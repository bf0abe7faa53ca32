// The task page with a 245-step task file: loading and drawing it with the Qt view
// (offscreen, including both graphs' repaint) against reading the file alone plus a
// bare QCustomPlot replot of the same points; and uploading its 245 steps through the
// router (the sequence page caches each, the simulator stores each) against the same
// 245 requests sent bare, broadcast as the page sends them (as the full-refresh
// figure's bare requests are).
#include "bench_host.h"
#include "core_events.h"
#include "device_events.h"
#include "device_records.h"
#include "panelui.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "ratio_table.h"
#include "task_file.h"

#include "../plugins/routine_plugin/routine_plugin.h"

#include <QApplication>
#include <QTabWidget>
#include <qcustomplot.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string task_path;
int page = 0;
long upload_requests = 0;

// Registers 11..255, a staircase of voltages and currents with varied times.
void write_task_file() {
    task_path = (std::filesystem::current_path() / "bench_245.task").string();
    std::ofstream out(task_path);
    out << "# 245 steps, one per register\n";
    for (int reg = FIRST_TASK_REGISTER; reg <= LAST_TASK_REGISTER; ++reg)
        out << reg << ' ' << (reg % 24) * 0.5 << ' ' << (reg % 7) * 0.25 << ' ' << 0.5 + (reg % 5)
            << " ramp\n";
}

void load_task() {
    panelui::set_presenter(nullptr); // the headless recorder answers the file dialog
    panelui::queue_file_answer(task_path);
    panelui::operator_press(page, LOAD_BUTTON);
}

void load_and_draw_with_view(benchmark::State &state) {
    for (auto _ : state) {
        load_task();
        QCoreApplication::processEvents(); // the queued replots of both graphs
    }
}

void read_and_bare_replot(benchmark::State &state) {
    // The page's two graphs as bare QCustomPlots: the same size, the same 3-pixel line
    // the page draws its profiles with, and the same fast-polyline hint the view sets
    // for wide lines, so the ratio is what the page, the model and the view add.
    QCustomPlot volt, curr;
    for (QCustomPlot *plot : {&volt, &curr}) {
        plot->setPlottingHint(QCP::phFastPolylines, true);
        plot->resize(520, 265);
        plot->show();
        plot->addGraph()->setPen(QPen(Qt::red, 3));
    }
    auto scratch = std::make_unique<task>();
    for (auto _ : state) {
        *scratch = task{};
        read_task_file(task_path, 7, *scratch);
        const int n = 2 * scratch->step_count + 1;
        QVector<double> x(scratch->time_points, scratch->time_points + n),
            v(scratch->volt_points, scratch->volt_points + n),
            c(scratch->curr_points, scratch->curr_points + n);
        volt.graph(0)->setData(x, v, true);
        curr.graph(0)->setData(x, c, true);
        for (QCustomPlot *plot : {&volt, &curr}) {
            plot->rescaleAxes();
            plot->replot();
        }
    }
}

void upload(benchmark::State &state) {
    for (auto _ : state)
        panelui::operator_press(page, UPLOAD_BUTTON);
}

void bare_requests(benchmark::State &state) {
    auto steps = std::make_unique<task>();
    read_task_file(task_path, 7, *steps);
    for (auto _ : state)
        for (int i = 0; i < steps->step_count; ++i) {
            step_record record = record_of(steps->steps[i]);
            send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &record);
        }
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    time_collector collected;

    if (!start_bench_host())
        return 1;
    write_task_file();
    page = page_of("routine_plugin");
    load_task();
    int dimmed = 1;
    get_ctrl_attribute(page, UPLOAD_BUTTON, ATTR_DIMMED, &dimmed);
    if (page <= 0 || dimmed) {
        std::fprintf(stderr, "task_bench: the task page did not load the file or cannot upload\n");
        return 1;
    }
    const long before = events_counted();
    panelui::operator_press(page, UPLOAD_BUTTON);
    upload_requests = events_counted() - before;
    benchmark::RegisterBenchmark("upload_245_steps", upload);
    benchmark::RegisterBenchmark("the_same_245_bare_requests", bare_requests);
    benchmark::RunSpecifiedBenchmarks(&collected);
    benchmark::ClearRegisteredBenchmarks();

    // The page in a window, on screen.
    auto view = std::make_unique<qt_view>();
    view->panel_widget(core_data.panel)->show();
    if (auto *tabs = qobject_cast<QTabWidget *>(view->control_widget(core_data.panel, TAB_CANVAS)))
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Tasks")
                tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    benchmark::RegisterBenchmark("load_and_draw_245_steps_with_view", load_and_draw_with_view);
    benchmark::RegisterBenchmark("read_file_and_bare_replot", read_and_bare_replot);
    benchmark::RunSpecifiedBenchmarks(&collected);

    auto &ns = collected.nanoseconds;
    const double drawn = ns["load_and_draw_245_steps_with_view"], bare_draw = ns["read_file_and_bare_replot"];
    table_row("Loading and drawing a 245-step task file with the view vs reading it and a bare replot of "
              "both graphs",
              nanos(drawn), nanos(bare_draw), drawn / bare_draw, 1.5);
    const double uploaded = ns["upload_245_steps"], bare_upload = ns["the_same_245_bare_requests"];
    table_row("Uploading 245 steps (" + std::to_string(upload_requests) +
                  " events counted) vs the same 245 bare requests, broadcast as the page sends them",
              nanos(uploaded), nanos(bare_upload), uploaded / bare_upload, 1.5);
    view.reset();
    std::remove(task_path.c_str());
    benchmark::Shutdown();
}
