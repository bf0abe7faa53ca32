// The Qt view under the offscreen platform: widgets follow the model, and operator
// edits reach the model's one operator path.
#include "comma_locale.h"
#include "panelui.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "qt_widgets.h"
#include "temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace panelui;

namespace {

enum ids { SETPOINT = 2, COUNT, APPLY, SWITCH, READING, TICKER, PLOT, TABS, MODE, NOTE, FAST, MESSAGE };

std::vector<std::pair<int, int>> calls; // (control, event)
std::vector<std::vector<int>> page_calls;

int record(int, int control, int event, void *, int, int) {
    calls.push_back({control, event});
    return 0;
}

int record_page(int panel, int event, void *, int data1, int data2) {
    page_calls.push_back({panel, event, data1, data2});
    return 0;
}

class qt_view_test : public ::testing::Test {
protected:
    void SetUp() override {
        reset_model();
        calls.clear();
        page_calls.clear();
        view = std::make_unique<qt_view>();
        const std::string file = std::string(FIXTURE_DIR) + "/panels/controls.uir";
        panel = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
        ASSERT_GT(panel, 0);
        for (int id : {SETPOINT, APPLY, SWITCH, TICKER, FAST})
            set_ctrl_attribute(panel, id, ATTR_CALLBACK_FUNCTION_POINTER, record);
        display_panel(panel);
    }
    void TearDown() override { view.reset(); }
    template <typename W> W *widget(int id) { return qobject_cast<W *>(view->control_widget(panel, id)); }

    std::unique_ptr<qt_view> view;
    int panel = 0;
};

TEST_F(qt_view_test, a_program_write_shows_and_raises_no_callback) {
    set_ctrl_val(panel, SETPOINT, 7.25);
    set_ctrl_val(panel, READING, 3.5);
    set_ctrl_val(panel, NOTE, "written");
    set_ctrl_attribute(panel, SETPOINT, ATTR_MAX_VALUE, 8.0);
    EXPECT_DOUBLE_EQ(widget<QDoubleSpinBox>(SETPOINT)->value(), 7.25);
    EXPECT_DOUBLE_EQ(widget<QDoubleSpinBox>(SETPOINT)->maximum(), 8.0);
    EXPECT_EQ(widget<QLineEdit>(READING)->text(), "3.50");
    EXPECT_EQ(widget<QLineEdit>(NOTE)->text(), "written");
    EXPECT_TRUE(calls.empty());
}

TEST_F(qt_view_test, a_message_longer_than_its_field_shows_its_beginning) {
    set_ctrl_val(panel, MESSAGE,
                 "Status: Instrument link up: tcp:127.0.0.1:5025, VELTRA MODEL 7, serial 1234");
    auto *line = widget<QLineEdit>(MESSAGE);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->cursorPosition(), 0);
    EXPECT_EQ(line->text().left(7), "Status:");
}

// What the operator types, key by key, then Enter: the value entered, or a refusal
// that leaves the field as it was, sends nothing and says why at the field.
struct typed_row {
    int control;
    const char *keys;
    bool taken;
    const char *shown; // the field's text afterwards
    const char *refusal;
};

class qt_typed_entries : public qt_view_test, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The rows hold in the C locale and under a German desktop's (Qt's default and
        // the process's numbers).
        if (GetParam()) {
            german.emplace();
            ASSERT_TRUE(german->active()) << "de_DE.UTF-8 is missing: run scripts/setup";
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        }
        qt_view_test::SetUp(); // the view puts its own number locale in place, as panelhost does
        set_ctrl_attribute(panel, COUNT, ATTR_CALLBACK_FUNCTION_POINTER, record);
    }
    void TearDown() override {
        qt_view_test::TearDown();
        QLocale::setDefault(QLocale::c());
        german.reset();
    }
    std::optional<comma_locale> german;
};

TEST_P(qt_typed_entries, are_entered_whole_or_refused_with_the_field_unchanged) {
    const typed_row rows[] = {
        {SETPOINT, "2,5", true, "2.50", ""},
        {SETPOINT, "2.5", true, "2.50", ""},
        {SETPOINT, ",5", true, "0.50", ""},
        {SETPOINT, "1,000.5", false, "1.50",
         "\"1,000.5\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {SETPOINT, "2,5,1", false, "1.50",
         "\"2,5,1\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {SETPOINT, "abc", false, "1.50", ""}, // letters are refused key by key: nothing typed
        {SETPOINT, "45", false, "1.50", "45 V is above the maximum of 10.00 V: not sent"},
        {SETPOINT, "-1", false, "1.50", "-1 V is below the minimum of 0.00 V: not sent"},
        {COUNT, "4", true, "4", ""},
        {COUNT, "70000", false, "0", "70000 is above the maximum of 5: not sent"},
        {COUNT, "99999999999", false, "0", "99999999999 is above the maximum of 5: not sent"},
    };
    for (const typed_row &row : rows) {
        SCOPED_TRACE(row.keys);
        set_ctrl_val(panel, SETPOINT, 1.5);
        set_ctrl_val(panel, COUNT, 0);
        calls.clear();
        auto *box = qobject_cast<QAbstractSpinBox *>(view->control_widget(panel, row.control));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, row.keys);
        EXPECT_TRUE(calls.empty()); // nothing until Enter
        QTest::keyClick(box, Qt::Key_Enter);
        EXPECT_EQ(box->text(), row.shown);
        EXPECT_EQ(box->toolTip().toStdString(), row.refusal);
        const bool changed = std::find(calls.begin(), calls.end(),
                                       std::make_pair(row.control, EVENT_VAL_CHANGED)) != calls.end();
        EXPECT_EQ(changed, row.taken); // the page sends on a change only
        double value = 0;
        get_ctrl_val(panel, row.control, &value);
        if (!row.taken) {
            EXPECT_DOUBLE_EQ(value, row.control == SETPOINT ? 1.5 : 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(locales, qt_typed_entries, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "de_DE" : "C"; });

// A refresh timer that writes the instrument's values into the fields on every tick.
int refresh_fields(int panel, int, int event, void *, int, int) {
    if (event == EVENT_TIMER_TICK) {
        set_ctrl_val(panel, SETPOINT, 0.5);
        set_ctrl_val(panel, NOTE, "from the instrument");
    }
    return 0;
}

// The operator types `keys` one by one into `widget` while the refresh timer ticks
// between the keystrokes (the view's QTimer calls fire_timer on each timeout).
void type_while_refreshing(QWidget *widget, int panel, const QString &keys) {
    for (QChar key : keys) {
        QTest::keyClicks(widget, QString(key));
        fire_timer(panel, TICKER);
    }
}

class qt_refreshed_field : public qt_view_test {
protected:
    void SetUp() override {
        qt_view_test::SetUp();
        set_ctrl_attribute(panel, TICKER, ATTR_CALLBACK_FUNCTION_POINTER, refresh_fields);
        set_ctrl_attribute(panel, NOTE, ATTR_CALLBACK_FUNCTION_POINTER, record);
        set_ctrl_attribute(panel, TICKER, ATTR_ENABLED, 1);
        fire_timer(panel, TICKER);
    }
};

TEST_F(qt_refreshed_field, a_spin_box_keeps_what_the_operator_types_and_enters_it) {
    auto *box = widget<QDoubleSpinBox>(SETPOINT);
    ASSERT_EQ(box->text(), "0.50");
    box->setFocus();
    box->selectAll();
    type_while_refreshing(box, panel, "7.5");
    EXPECT_EQ(box->text(), "7.5");
    EXPECT_TRUE(calls.empty());
    double value = 0;
    get_ctrl_val(panel, SETPOINT, &value);
    EXPECT_DOUBLE_EQ(value, 0.5); // the program's write reached the model

    QTest::keyClick(box, Qt::Key_Enter);
    get_ctrl_val(panel, SETPOINT, &value);
    EXPECT_DOUBLE_EQ(value, 7.5);
    EXPECT_EQ(box->text(), "7.50");
    EXPECT_EQ(calls,
              (std::vector<std::pair<int, int>>{{SETPOINT, EVENT_VAL_CHANGED}, {SETPOINT, EVENT_COMMIT}}));

    // After the entry, the refresh shows in the field again.
    fire_timer(panel, TICKER);
    EXPECT_EQ(box->text(), "0.50");
}

TEST_F(qt_refreshed_field, escape_in_a_spin_box_shows_the_latest_program_value) {
    auto *box = widget<QDoubleSpinBox>(SETPOINT);
    box->setFocus();
    box->selectAll();
    type_while_refreshing(box, panel, "12.25");
    EXPECT_EQ(box->text(), "12.25");
    set_ctrl_val(panel, SETPOINT, 3.0); // the latest program write
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(box->text(), "3.00");
    EXPECT_TRUE(calls.empty());
    // Focus leaving after Escape enters nothing.
    widget<QLineEdit>(NOTE)->setFocus();
    EXPECT_TRUE(calls.empty());
}

TEST_F(qt_refreshed_field, focus_leaving_a_spin_box_enters_what_was_typed) {
    auto *box = widget<QDoubleSpinBox>(SETPOINT);
    box->setFocus();
    box->selectAll();
    type_while_refreshing(box, panel, "4");
    QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason); // Tab, or a click elsewhere
    QApplication::sendEvent(box, &focus_out);
    double value = 0;
    get_ctrl_val(panel, SETPOINT, &value);
    EXPECT_DOUBLE_EQ(value, 4.0);
    EXPECT_EQ(box->text(), "4.00");
}

TEST_F(qt_refreshed_field, a_line_edit_keeps_what_the_operator_types_until_enter_or_escape) {
    auto *line = widget<QLineEdit>(NOTE);
    ASSERT_EQ(line->text(), "from the instrument");
    line->setFocus();
    line->selectAll();
    type_while_refreshing(line, panel, "typed");
    EXPECT_EQ(line->text(), "typed");
    QTest::keyClick(line, Qt::Key_Enter);
    char text[64] = "";
    get_ctrl_val(panel, NOTE, text, sizeof text);
    EXPECT_STREQ(text, "typed");
    // Enter: the entry, then the key itself.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{
                         {NOTE, EVENT_VAL_CHANGED}, {NOTE, EVENT_COMMIT}, {NOTE, EVENT_ENTER_KEY}}));

    calls.clear();
    fire_timer(panel, TICKER);
    EXPECT_EQ(line->text(), "from the instrument");
    line->selectAll();
    type_while_refreshing(line, panel, "gone");
    EXPECT_EQ(line->text(), "gone");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(line->text(), "from the instrument");
    EXPECT_TRUE(calls.empty());
}

TEST_F(qt_view_test, a_window_grows_its_graph_and_keeps_the_other_controls_in_place) {
    QWidget *window = view->panel_widget(panel);
    const QRect setpoint = widget<QDoubleSpinBox>(SETPOINT)->geometry();
    const QRect plot = widget<QCustomPlot>(PLOT)->geometry();
    const QRect reading = widget<QLineEdit>(READING)->geometry();
    EXPECT_EQ(window->minimumSize(), QSize(400, 300)); // the designed size is the least

    window->resize(600, 450);
    EXPECT_EQ(widget<QCustomPlot>(PLOT)->geometry(), plot.adjusted(0, 0, 200, 150));
    EXPECT_EQ(widget<QDoubleSpinBox>(SETPOINT)->geometry(), setpoint);
    EXPECT_EQ(widget<QLineEdit>(READING)->geometry(), reading.translated(0, 150));
    // A program write of an attribute keeps the control where the window put it.
    set_ctrl_attribute(panel, PLOT, ATTR_DIMMED, 1);
    EXPECT_EQ(widget<QCustomPlot>(PLOT)->geometry(), plot.adjusted(0, 0, 200, 150));

    window->resize(400, 300);
    EXPECT_EQ(widget<QCustomPlot>(PLOT)->geometry(), plot);
}

TEST_F(qt_view_test, the_window_state_is_written_and_read_back) {
    temp_dir dir;
    const QString settings = QString::fromStdString(dir.path() + "/config/window.ini");
    const int tabs_id = tab_convert_from_canvas(panel, TABS);
    ASSERT_EQ(tabs_id, TABS);
    const std::string page_file = std::string(FIXTURE_DIR) + "/panels/page.uir";
    const int a = load_panel(panel, page_file.c_str(), 1), b = load_panel(panel, page_file.c_str(), 1);
    tab_add_panels(panel, TABS, 1, {a, b});
    view->remember_window_state(settings);
    view->panel_widget(panel)->resize(640, 480);
    ASSERT_TRUE(operator_select_tab(panel, TABS, 1));
    view->save_window_state();
    ASSERT_TRUE(QFile::exists(settings));

    // The next start: a fresh model and view, the same panel file.
    view.reset();
    reset_model();
    view = std::make_unique<qt_view>();
    view->remember_window_state(settings);
    const std::string file = std::string(FIXTURE_DIR) + "/panels/controls.uir";
    panel = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
    tab_convert_from_canvas(panel, TABS);
    const int a2 = load_panel(panel, page_file.c_str(), 1), b2 = load_panel(panel, page_file.c_str(), 1);
    tab_add_panels(panel, TABS, 1, {a2, b2});
    display_panel(panel);
    EXPECT_EQ(view->panel_widget(panel)->size(), QSize(640, 480));
    EXPECT_EQ(find_control(panel, TABS)->active_page, a2);
    view->restore_last_tab();
    EXPECT_EQ(find_control(panel, TABS)->active_page, b2);
}

TEST_F(qt_view_test, ctrl_q_closes_the_window_as_its_close_button_does) {
    set_panel_attribute(panel, ATTR_CALLBACK_FUNCTION_POINTER, record_page);
    QWidget *window = view->panel_widget(panel);
    // The offscreen platform has no active window to take the key, so the shortcut is
    // found by its key and activated as Qt activates it on Ctrl+Q.
    QShortcut *quit = nullptr;
    for (QShortcut *s : window->findChildren<QShortcut *>())
        if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_Q))
            quit = s;
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->context(), Qt::WindowShortcut); // from any control of the window
    emit quit->activated();
    EXPECT_EQ(page_calls, (std::vector<std::vector<int>>{{panel, EVENT_CLOSE, 0, 0}}));
}

TEST_F(qt_view_test, a_dimmed_control_takes_no_edit) {
    set_ctrl_attribute(panel, APPLY, ATTR_DIMMED, 1);
    set_ctrl_attribute(panel, SETPOINT, ATTR_DIMMED, 1);
    QTest::mouseClick(widget<QPushButton>(APPLY), Qt::LeftButton);
    EXPECT_FALSE(widget<QDoubleSpinBox>(SETPOINT)->isEnabled());
    EXPECT_TRUE(calls.empty());
    set_ctrl_attribute(panel, APPLY, ATTR_DIMMED, 0);
    QTest::mouseClick(widget<QPushButton>(APPLY), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{APPLY, EVENT_COMMIT}}));
}

TEST_F(qt_view_test, a_toggle_click_goes_through_the_model) {
    auto *toggle = widget<QPushButton>(SWITCH);
    QTest::mouseClick(toggle, Qt::LeftButton);
    int on = 0;
    get_ctrl_val(panel, SWITCH, &on);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(toggle->text(), "On");
    EXPECT_EQ(calls.front(), std::make_pair(int(SWITCH), EVENT_VAL_CHANGED));
}

// A callback that waits for the outside world keeps the window alive: the window
// repaints during the wait, and a click that arrives meanwhile reaches the model only
// after the waiting callback has returned.
class paint_counter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(qt_view_test, a_wait_repaints_the_window_and_runs_a_click_after_it) {
    static QWidget *window = nullptr;
    static QPushButton *toggle = nullptr;
    static paint_counter *counter = nullptr;
    static int switch_during_wait = -1;
    paint_counter painted;
    counter = &painted;
    window = view->panel_widget(panel);
    toggle = widget<QPushButton>(SWITCH);
    ASSERT_NE(toggle, nullptr);
    window->installEventFilter(&painted);
    set_ctrl_attribute(panel, FAST, ATTR_ENABLED, 0); // no tick to come after the click
    constexpr std::pair<int, int> wait_ended{-1, -1};
    set_ctrl_attribute(
        panel, APPLY, ATTR_CALLBACK_FUNCTION_POINTER, +[](int p, int control, int event, void *, int, int) {
            calls.push_back({control, event});
            if (event != EVENT_COMMIT)
                return 0;
            QMetaObject::invokeMethod(toggle, "click", Qt::QueuedConnection); // the operator clicks
            window->update();
            counter->paints = 0;
            // A request waiting for its reply, a slice at a time, until the window has
            // repainted and the click has come in.
            for (int slice = 0; slice < 1000 && (counter->paints == 0 || !toggle->isChecked()); ++slice)
                keep_window_alive();
            get_ctrl_val(p, SWITCH, &switch_during_wait);
            calls.push_back({-1, -1});
            return 0;
        });
    ASSERT_TRUE(operator_press(panel, APPLY));
    EXPECT_GT(painted.paints, 0);
    EXPECT_EQ(switch_during_wait, 0) << "the click ran inside the wait";
    const std::vector<std::pair<int, int>> expected{
        {APPLY, EVENT_COMMIT}, wait_ended, {SWITCH, EVENT_VAL_CHANGED}, {SWITCH, EVENT_COMMIT}};
    EXPECT_EQ(calls, expected);
    int on = 0;
    get_ctrl_val(panel, SWITCH, &on);
    EXPECT_EQ(on, 1);
    window->removeEventFilter(&painted);
}

TEST_F(qt_view_test, a_timer_runs_only_while_enabled) {
    QTimer *ticker = view->timer(panel, TICKER);
    QTimer *fast = view->timer(panel, FAST);
    ASSERT_NE(ticker, nullptr);
    EXPECT_FALSE(ticker->isActive());
    EXPECT_TRUE(fast->isActive()); // enabled by the panel file
    EXPECT_EQ(fast->interval(), 200);
    set_ctrl_attribute(panel, TICKER, ATTR_INTERVAL, 0.25);
    set_ctrl_attribute(panel, TICKER, ATTR_ENABLED, 1);
    EXPECT_TRUE(ticker->isActive());
    EXPECT_EQ(ticker->interval(), 250);
    set_ctrl_attribute(panel, TICKER, ATTR_ENABLED, 0);
    EXPECT_FALSE(ticker->isActive());
    fire_timer(panel, TICKER); // a late timeout of a stopped timer ticks nothing
    EXPECT_TRUE(calls.empty());
}

TEST_F(qt_view_test, a_graph_shows_the_points_and_ranges_it_was_given) {
    const double x[] = {11, 12, 12, 13}, y[] = {0, 5, 8, 8};
    plot_xy(panel, PLOT, x, y, 4, VAL_DOUBLE, VAL_DOUBLE, VAL_FAT_LINE, 0, 0, 1, 0xFF8000);
    set_axis_scaling_mode(panel, PLOT, VAL_XAXIS, VAL_MANUAL, 10, 14);
    set_axis_scaling_mode(panel, PLOT, VAL_LEFT_YAXIS, VAL_MANUAL, 0, 10);
    set_ctrl_attribute(panel, PLOT, ATTR_XPRECISION, 0);
    auto *plot = widget<QCustomPlot>(PLOT);
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_EQ(plot->graph(0)->data()->size(), 4);
    EXPECT_EQ(plot->graph(0)->pen().color(), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(plot->graph(0)->pen().width(), 3);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 10);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 14);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 10);
    EXPECT_EQ(plot->xAxis->numberPrecision(), 0);
    delete_graph_plot(panel, PLOT, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    EXPECT_EQ(plot->graphCount(), 0);
}

TEST_F(qt_view_test, a_plot_whose_x_goes_backwards_is_drawn_in_the_order_given) {
    const int32_t x[] = {30, 30, 20, 20, 25, 25, 31};
    const double y[] = {4, 1, 1, 2, 2, 3, 3};
    plot_xy(panel, PLOT, x, y, 7, VAL_INTEGER, VAL_DOUBLE, VAL_FAT_LINE, 0, 0, 1, 0x00FF00);
    auto *plot = widget<QCustomPlot>(PLOT);
    EXPECT_EQ(plot->graphCount(), 0); // a graph would sort the points by X
    ASSERT_EQ(plot->plottableCount(), 1);
    auto *curve = qobject_cast<QCPCurve *>(plot->plottable(0));
    ASSERT_NE(curve, nullptr);
    std::vector<std::pair<double, double>> drawn;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        drawn.push_back({it->key, it->value});
    EXPECT_EQ(drawn, (std::vector<std::pair<double, double>>{
                         {30, 4}, {30, 1}, {20, 1}, {20, 2}, {25, 2}, {25, 3}, {31, 3}}));
    EXPECT_EQ(curve->pen().color(), QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(curve->pen().width(), 3);
    // A redraw in ascending order is a graph again, and nothing of the curve is left.
    delete_graph_plot(panel, PLOT, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    EXPECT_EQ(plot->plottableCount(), 0);
    const double ascending[] = {1, 2, 3};
    plot_xy(panel, PLOT, ascending, ascending, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_FAT_LINE, 0, 0, 1, 0);
    EXPECT_EQ(plot->plottableCount(), 1);
    EXPECT_EQ(plot->graphCount(), 1);
}

TEST_F(qt_view_test, the_file_dialog_shows_every_file_from_the_last_directory) {
    temp_dir first, second;
    const std::string chosen = second.write("no_dot_name", "11 1 1 1\n");
    QStringList filters, shown;
    QString directory;
    auto inspect_and = [&](bool choose) {
        QTimer::singleShot(0, [&, choose] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            filters = dialog->nameFilters();
            directory = dialog->directory().absolutePath();
            if (choose) {
                dialog->selectFile(QString::fromStdString(chosen));
                static_cast<QDialog *>(dialog)->accept(); // as the Open button does
            } else {
                dialog->reject();
            }
        });
    };
    char path[FILE_PATH_SIZE];
    inspect_and(true);
    ASSERT_EQ(file_select_popup(first.path().c_str(), "*.*", "", "Open file", 3, 0, 0, 1, 1, path),
              VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(std::string(path), chosen); // a name without a dot can be chosen
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].endsWith("(*)")) << filters[0].toStdString();
    EXPECT_EQ(directory, QDir(QString::fromStdString(first.path())).absolutePath());
    inspect_and(false);
    EXPECT_EQ(file_select_popup(first.path().c_str(), "*.*", "", "Open file", 3, 0, 0, 1, 1, path),
              VAL_NO_FILE_SELECTED);
    EXPECT_EQ(directory, QDir(QString::fromStdString(second.path())).absolutePath());
}

TEST_F(qt_view_test, appended_points_are_added_to_the_graph_without_drawing_it_anew) {
    const double x[] = {0, 1}, y[] = {5, 6};
    set_ctrl_attribute(panel, PLOT, ATTR_MAX_PLOT_POINTS, 3);
    const int volts = plot_xy(panel, PLOT, x, y, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x0000FF);
    set_ctrl_attribute(panel, PLOT, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS);
    const int watts = plot_xy(panel, PLOT, x, y, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x00FF00);
    auto *plot = widget<QCustomPlot>(PLOT);
    ASSERT_EQ(plot->graphCount(), 2);
    const QPointer<QCPGraph> first = plot->graph(0); // null once that graph is deleted
    EXPECT_EQ(first->valueAxis(), plot->yAxis);
    EXPECT_EQ(plot->graph(1)->valueAxis(), plot->yAxis2);
    EXPECT_TRUE(plot->yAxis2->visible());

    const double more_x[] = {2, 3}, more_y[] = {7, 8};
    ASSERT_EQ(append_to_plot(panel, PLOT, volts, more_x, more_y, 2, VAL_DOUBLE, VAL_DOUBLE), 0);
    ASSERT_EQ(append_to_plot(panel, PLOT, watts, more_x, more_y, 1, VAL_DOUBLE, VAL_DOUBLE), 0);
    set_axis_scaling_mode(panel, PLOT, VAL_XAXIS, VAL_MANUAL, 1, 4);
    plot->replot();               // as the queued replot does: the automatic axes are rescaled first
    ASSERT_FALSE(first.isNull()); // the same graph, not one built anew
    ASSERT_EQ(plot->graph(0), first.data());
    ASSERT_EQ(first->data()->size(), 3); // the model's bound: the oldest point went
    EXPECT_DOUBLE_EQ(first->data()->begin()->key, 1);
    EXPECT_DOUBLE_EQ((first->data()->end() - 1)->value, 8);
    EXPECT_EQ(plot->graph(1)->data()->size(), 3);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 1);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 4);
    // The automatic axis took the new points (6 to 8 shown), and its 5 % margin.
    EXPECT_NEAR(plot->yAxis->range().upper, 8.1, 1e-9);
}

TEST_F(qt_view_test, under_a_key_window_the_automatic_value_axes_fit_the_points_shown) {
    const double x[] = {0, 1, 2, 3, 4, 5}, y[] = {0, 1, 4, 9, 16, 25}, negative[] = {0, -1, -4, -9, -16, -25};
    const int left = plot_xy(panel, PLOT, x, y, 6, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x0000FF);
    set_ctrl_attribute(panel, PLOT, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS);
    plot_xy(panel, PLOT, x, negative, 6, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x00FF00);
    auto *plot = widget<QCustomPlot>(PLOT);
    set_axis_scaling_mode(panel, PLOT, VAL_XAXIS, VAL_MANUAL, 1.5, 3.5);
    plot->replot();
    // x 2 and 3 are shown: 4 to 9, with a margin of 5 % of the span on each side.
    EXPECT_DOUBLE_EQ(plot->yAxis->range().lower, 3.75);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 9.25);
    EXPECT_DOUBLE_EQ(plot->yAxis2->range().lower, -9.25);
    const double more_x = 3.25, more_y = 100;
    append_to_plot(panel, PLOT, left, &more_x, &more_y, 1, VAL_DOUBLE, VAL_DOUBLE);
    plot->replot();
    EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 104.8);
    set_axis_scaling_mode(panel, PLOT, VAL_XAXIS, VAL_AUTOSCALE, 0, 0);
    plot->replot();
    EXPECT_DOUBLE_EQ(plot->yAxis->range().lower, -5); // every point again: 0 to 100
    EXPECT_DOUBLE_EQ(plot->yAxis2->range().lower, -26.25);
}

TEST_F(qt_view_test, an_automatic_axis_keeps_its_least_span_so_noise_is_not_drawn_full_scale) {
    const double x[] = {0, 1, 2}, noise[] = {2.0, 2.001, 2.0}, flat[] = {7, 7, 7};
    plot_xy(panel, PLOT, x, noise, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x0000FF);
    auto *plot = widget<QCustomPlot>(PLOT);
    plot->replot();
    EXPECT_NEAR(plot->yAxis->range().size(), 0.001 * 1.1, 1e-9); // no least span yet: the noise fills it
    // A least span set while the plot is shown applies at the next drawing.
    ASSERT_EQ(set_ctrl_attribute(panel, PLOT, ATTR_YMIN_SPAN, 0.5), 0);
    plot->replot();
    EXPECT_NEAR(plot->yAxis->range().size(), 0.55, 1e-9); // 0.5 and its margins
    EXPECT_NEAR(plot->yAxis->range().center(), 2.0005, 1e-9);
    // A flat trace sits in the middle, the same span every time it is drawn.
    delete_graph_plot(panel, PLOT, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    plot_xy(panel, PLOT, x, flat, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x0000FF);
    plot->replot();
    plot->replot();
    EXPECT_NEAR(plot->yAxis->range().size(), 0.55, 1e-9);
    EXPECT_NEAR(plot->yAxis->range().center(), 7, 1e-9);
}

TEST_F(qt_view_test, named_plots_are_listed_in_a_legend_inside_the_plot_area) {
    const double x[] = {0, 1, 2}, y[] = {1, 2, 3}, back[] = {2, 1, 0};
    auto *plot = widget<QCustomPlot>(PLOT);
    plot->resize(400, 300); // room for the legend: the fixture's graph is a small one
    plot_xy(panel, PLOT, x, y, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x0000FF);
    plot->replot();
    EXPECT_FALSE(plot->legend->visible()); // one plot, no name: nothing to tell apart

    const int volts = plot_xy(panel, PLOT, x, y, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0xFF0000);
    const int curve =
        plot_xy(panel, PLOT, back, y, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0x00FF00);
    set_plot_attribute(panel, PLOT, volts, ATTR_PLOT_NAME, "Voltage (V)");
    set_plot_attribute(panel, PLOT, curve, ATTR_PLOT_NAME, "Current (A)");
    plot->replot();
    ASSERT_TRUE(plot->legend->visible());
    ASSERT_EQ(plot->legend->itemCount(), 2); // the unnamed plot is not listed
    QStringList names;
    for (int i = 0; i < plot->legend->itemCount(); ++i)
        names << qobject_cast<QCPPlottableLegendItem *>(plot->legend->item(i))->plottable()->name();
    EXPECT_EQ(names, (QStringList{"Voltage (V)", "Current (A)"}));
    // Inside the axis rect, not beside it.
    EXPECT_TRUE(plot->axisRect()->rect().contains(plot->legend->outerRect()));

    delete_graph_plot(panel, PLOT, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    plot->replot();
    EXPECT_FALSE(plot->legend->visible());
    EXPECT_EQ(plot->legend->itemCount(), 0);
}

// The legend takes the corner of the plot area where it hides the fewest segments of
// the traces, top right when they tie.
TEST_F(qt_view_test, the_legend_takes_the_corner_where_it_hides_least) {
    struct corner_case {
        const char *what;
        std::vector<double> y; // over x 0 to 10, on a manual axis of 0 to 10
        Qt::Alignment corner;
    };
    auto *plot = widget<QCustomPlot>(PLOT);
    plot->resize(400, 300);
    set_axis_scaling_mode(panel, PLOT, VAL_XAXIS, VAL_MANUAL, 0, 10);
    set_axis_scaling_mode(panel, PLOT, VAL_LEFT_YAXIS, VAL_MANUAL, 0, 10);
    const auto draw = [&](double from, double to) {
        const double x[] = {0, 10}, y[] = {from, to};
        delete_graph_plot(panel, PLOT, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
        const int trace =
            plot_xy(panel, PLOT, x, y, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_FAT_LINE, 0, 0, 1, 0xFF0000);
        set_plot_attribute(panel, PLOT, trace, ATTR_PLOT_NAME, "Task voltage");
        plot->replot();
        return plot->axisRect()->insetLayout()->insetAlignment(0);
    };
    EXPECT_EQ(draw(5, 5), Qt::AlignTop | Qt::AlignRight); // a level in the middle hides nowhere
    // The height of the legend's box, drawn at the top.
    const double behind = plot->yAxis->pixelToCoord(plot->legend->rect().center().y());
    ASSERT_GT(behind, 5);
    const struct {
        const char *what;
        double from, to; // over x 0 to 10, on an axis of 0 to 10
        Qt::Alignment corner;
    } cases[] = {
        {"a rise to the top right", 0, 10, Qt::AlignTop | Qt::AlignLeft},
        {"a level behind the legend", behind, behind, Qt::AlignBottom | Qt::AlignRight},
        {"a fall from the top left", 10, 0, Qt::AlignTop | Qt::AlignRight},
        {"a level in the middle", 5, 5, Qt::AlignTop | Qt::AlignRight},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(draw(c.from, c.to), c.corner);
        EXPECT_TRUE(plot->axisRect()->rect().contains(plot->legend->outerRect()));
    }
}

// A live trend's newest points come in on the right, often at the top of its scale:
// its legend goes top left, over the oldest points, even where top right hides less.
TEST_F(qt_view_test, a_live_trends_legend_stays_clear_of_its_newest_points) {
    auto *plot = widget<QCustomPlot>(PLOT);
    plot->resize(400, 300);
    set_axis_scaling_mode(panel, PLOT, VAL_XAXIS, VAL_MANUAL, 0, 10);
    set_axis_scaling_mode(panel, PLOT, VAL_LEFT_YAXIS, VAL_MANUAL, 0, 10);
    const double x[] = {0, 1}, y[] = {0, 0};
    const int trace = plot_xy(panel, PLOT, x, y, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0xFF0000);
    set_plot_attribute(panel, PLOT, trace, ATTR_PLOT_NAME, "Voltage (V)");
    plot->replot();
    const double more_x[] = {2, 6, 10}, more_y[] = {10, 10, 10}; // the newest at the top right
    ASSERT_EQ(append_to_plot(panel, PLOT, trace, more_x, more_y, 3, VAL_DOUBLE, VAL_DOUBLE), 0);
    plot->replot();
    EXPECT_EQ(plot->axisRect()->insetLayout()->insetAlignment(0), Qt::AlignTop | Qt::AlignLeft);
    EXPECT_TRUE(plot->axisRect()->rect().contains(plot->legend->outerRect()));
}

TEST_F(qt_view_test, the_save_dialog_returns_the_name_typed_and_asks_nothing_more) {
    temp_dir dir;
    dir.write("log.csv", "earlier log\n"); // the caller, not the dialog, asks about it
    const QString chosen = QString::fromStdString(dir.path() + "/log.csv");
    QString title, asked;
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            title = dialog->windowTitle();
            dialog->selectFile(chosen);
            // A question of the dialog's own would come up inside accept(): answer it.
            QTimer::singleShot(0, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = box->text();
                    if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                        yes->click();
                    else
                        box->accept();
                }
            });
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides accept()
        }
    });
    char path[FILE_PATH_SIZE] = "";
    EXPECT_EQ(file_save_popup(dir.path().c_str(), "*.csv", "Log to file", path), VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(QString(path), chosen);
    EXPECT_EQ(title, "Log to file");
    EXPECT_EQ(asked, "");

    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    EXPECT_EQ(file_save_popup("", "*.csv", "Log to file", path), VAL_NO_FILE_SELECTED);
}

TEST_F(qt_view_test, picking_a_tab_tells_the_page_hidden_then_the_page_shown) {
    ASSERT_EQ(tab_convert_from_canvas(panel, TABS), TABS);
    const std::string file = std::string(FIXTURE_DIR) + "/panels/page.uir";
    int a = load_panel(panel, file.c_str(), 1), b = load_panel(panel, file.c_str(), 1);
    set_panel_attribute(a, ATTR_CALLBACK_FUNCTION_POINTER, record_page);
    set_panel_attribute(b, ATTR_CALLBACK_FUNCTION_POINTER, record_page);
    set_panel_attribute(b, ATTR_TITLE, "Second");
    tab_add_panels(panel, TABS, 1, {a, b, 0});
    auto *tabs = widget<QTabWidget>(TABS);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Page");
    EXPECT_EQ(tabs->tabText(1), "Second");
    page_calls.clear();
    tabs->setCurrentIndex(1); // as the operator's click does
    EXPECT_EQ(page_calls,
              (std::vector<std::vector<int>>{{a, EVENT_TAB_CHANGED, b, a}, {b, EVENT_TAB_CHANGED, b, a}}));
    EXPECT_EQ(find_control(panel, TABS)->active_page, b);
}

TEST_F(qt_view_test, a_page_shows_every_write_made_before_it_first_showed) {
    ASSERT_EQ(tab_convert_from_canvas(panel, TABS), TABS);
    const std::string file = std::string(FIXTURE_DIR) + "/panels/controls.uir";
    const int first = load_panel(panel, file.c_str(), 1), later = load_panel(panel, file.c_str(), 1),
              asked = load_panel(panel, file.c_str(), 1);
    tab_add_panels(panel, TABS, 1, {first, later, asked, 0});
    const double x[] = {1, 2, 3}, y[] = {4, 5, 6};
    for (int page : {later, asked}) {
        set_ctrl_val(page, SETPOINT, 7.25);
        set_ctrl_attribute(page, SETPOINT, ATTR_MAX_VALUE, 8.0);
        set_ctrl_attribute(page, APPLY, ATTR_DIMMED, 1);
        set_ctrl_attribute(page, COUNT, ATTR_VISIBLE, 0);
        set_ctrl_val(page, NOTE, "written");
        set_ctrl_val(page, SWITCH, 1);
        plot_xy(page, PLOT, x, y, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_FAT_LINE, 0, 0, 1, 0xFF8000);
        set_axis_scaling_mode(page, PLOT, VAL_XAXIS, VAL_MANUAL, 0, 4);
    }
    auto *tabs = widget<QTabWidget>(TABS);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_TRUE(tabs->widget(1)->findChildren<QWidget *>().isEmpty()); // nothing built off screen
    tabs->setCurrentIndex(1);

    // Shown by the operator's pick, or asked for while still off screen.
    for (int page : {later, asked}) {
        SCOPED_TRACE(page == later ? "shown" : "asked for");
        auto *box = qobject_cast<QDoubleSpinBox *>(view->control_widget(page, SETPOINT));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), tabs->widget(page == later ? 1 : 2));
        EXPECT_DOUBLE_EQ(box->value(), 7.25);
        EXPECT_DOUBLE_EQ(box->maximum(), 8.0);
        EXPECT_FALSE(view->control_widget(page, APPLY)->isEnabled());
        EXPECT_TRUE(view->control_widget(page, COUNT)->isHidden());
        EXPECT_EQ(qobject_cast<QLineEdit *>(view->control_widget(page, NOTE))->text(), "written");
        EXPECT_TRUE(qobject_cast<QPushButton *>(view->control_widget(page, SWITCH))->isChecked());
        auto *plot = qobject_cast<QCustomPlot *>(view->control_widget(page, PLOT));
        ASSERT_EQ(plot->graphCount(), 1);
        EXPECT_EQ(plot->graph(0)->data()->size(), 3);
        EXPECT_EQ(plot->graph(0)->pen().color(), QColor(0xFF, 0x80, 0x00));
        EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 4);
    }
    EXPECT_EQ(tabs->widget(1)->findChildren<QDoubleSpinBox *>("SETPOINT").size(), 1); // built once
}

TEST_F(qt_view_test, a_popup_is_a_modal_message_box) {
    QString seen;
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = box->windowTitle() + "|" + box->text();
            box->accept();
        }
    });
    message_popup("Title", "Text of the popup");
    EXPECT_EQ(seen, "Title|Text of the popup");
}

// Inside the real message box's event loop, the timers' timeouts (what a QTimer calls)
// reach no callback; one tick comes once the box is closed.
TEST_F(qt_view_test, timer_ticks_wait_for_a_modal_box_and_come_once) {
    std::size_t ticks_inside = 0;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        const std::size_t before = calls.size();
        for (int i = 0; i < 3; ++i)
            fire_timer(panel, FAST);
        ticks_inside = calls.size() - before;
        box->accept();
    });
    calls.clear();
    message_popup("Title", "Text of the popup");
    EXPECT_EQ(ticks_inside, 0u);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{FAST, EVENT_TIMER_TICK}}));
}

TEST_F(qt_view_test, a_question_is_a_modal_yes_no_box_and_only_yes_says_yes) {
    struct answer_case {
        QMessageBox::StandardButton pressed; // NoButton: the box is closed
        int expected;
    };
    for (const answer_case c : {answer_case{QMessageBox::Yes, 1}, answer_case{QMessageBox::No, 0},
                                answer_case{QMessageBox::NoButton, 0}}) {
        SCOPED_TRACE(c.pressed);
        QString seen;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = box->windowTitle() + "|" + box->text();
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            if (c.pressed == QMessageBox::NoButton)
                box->close();
            else
                box->button(c.pressed)->click();
        });
        EXPECT_EQ(confirm_popup("Title", "Append?"), c.expected);
        EXPECT_EQ(seen, "Title|Append?");
    }
}

// The check box sits under the question, shows the state given, and comes back as
// the operator left it, whatever the answer.
TEST_F(qt_view_test, a_question_with_a_check_box_gives_back_the_box_as_left) {
    struct check_case {
        QMessageBox::StandardButton pressed;
        int shown, tick; // tick: the operator clicks the box
        int expected, left;
    };
    for (const check_case c :
         {check_case{QMessageBox::Yes, 0, 1, 1, 1}, check_case{QMessageBox::No, 0, 1, 0, 1},
          check_case{QMessageBox::Yes, 1, 0, 1, 1}, check_case{QMessageBox::No, 1, 1, 0, 0}}) {
        SCOPED_TRACE(c.pressed);
        QString seen;
        bool shown_checked = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->checkBox())
                return;
            seen = box->windowTitle() + "|" + box->text() + "|" + box->checkBox()->text();
            shown_checked = box->checkBox()->isChecked();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            if (c.tick)
                box->checkBox()->click();
            box->button(c.pressed)->click();
        });
        int checked = c.shown;
        EXPECT_EQ(confirm_check_popup("Close", "Close now?", "Do not ask again", &checked), c.expected);
        EXPECT_EQ(seen, "Close|Close now?|Do not ask again");
        EXPECT_EQ(shown_checked, c.shown != 0);
        EXPECT_EQ(checked, c.left);
    }
}

TEST_F(qt_view_test, closing_the_window_reaches_the_panel_callback_only) {
    set_panel_attribute(panel, ATTR_CALLBACK_FUNCTION_POINTER, record_page);
    view->panel_widget(panel)->close();
    EXPECT_EQ(page_calls, (std::vector<std::vector<int>>{{panel, EVENT_CLOSE, 0, 0}}));
    EXPECT_TRUE(view->panel_widget(panel)->isVisible()); // the callback decides
}

TEST_F(qt_view_test, a_value_written_outside_the_range_shows_as_written) {
    set_ctrl_val(panel, SETPOINT, 25.0); // the maximum is 10
    set_ctrl_val(panel, COUNT, -9);      // the range is -5..5
    auto *box = widget<QDoubleSpinBox>(SETPOINT);
    EXPECT_DOUBLE_EQ(box->value(), 25.0);
    EXPECT_EQ(box->text(), "25.00");
    EXPECT_EQ(widget<QSpinBox>(COUNT)->value(), -9);
    EXPECT_TRUE(calls.empty());

    // The operator's entry outside the range is refused; the field shows the value again.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "12");
    QTest::keyClick(box, Qt::Key_Enter);
    double value = 0;
    get_ctrl_val(panel, SETPOINT, &value);
    EXPECT_DOUBLE_EQ(value, 25.0);
    EXPECT_EQ(box->text(), "25.00");
    EXPECT_TRUE(calls.empty());
}

TEST_F(qt_view_test, numbers_show_and_are_typed_with_the_decimal_point_whatever_the_locale) {
    view.reset();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    reset_model();
    view = std::make_unique<qt_view>();
    const std::string file = std::string(FIXTURE_DIR) + "/panels/controls.uir";
    panel = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
    ASSERT_GT(panel, 0);
    display_panel(panel);

    set_ctrl_val(panel, READING, 1234.5);
    EXPECT_EQ(widget<QLineEdit>(READING)->text(), "1234.50");
    EXPECT_EQ(widget<QCustomPlot>(PLOT)->locale().decimalPoint(), "."); // the axes' tick labels
    auto *box = widget<QDoubleSpinBox>(SETPOINT);
    EXPECT_EQ(box->text(), "1.50");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "2.75");
    QTest::keyClick(box, Qt::Key_Enter);
    double value = 0;
    get_ctrl_val(panel, SETPOINT, &value);
    EXPECT_DOUBLE_EQ(value, 2.75);
}

TEST_F(qt_view_test, no_reading_shows_a_negative_zero) {
    for (double zero : {-0.0, -0.001, -0.0049}) {
        set_ctrl_val(panel, READING, zero);
        EXPECT_EQ(widget<QLineEdit>(READING)->text(), "0.00") << zero;
        EXPECT_EQ(shown_number(zero, 2), "0.00") << zero; // the gauges' labels
    }
    set_ctrl_val(panel, READING, -0.005);
    EXPECT_EQ(widget<QLineEdit>(READING)->text(), "-0.01");
}

// An unknown value never shows as a number or as "off": a numeric indicator reads
// "----", a toggle is neither on nor off, an input keeps its value in grey italics.
TEST_F(qt_view_test, an_unknown_value_shows_as_unknown_and_a_known_one_as_before) {
    set_ctrl_val(panel, READING, 4.25);
    set_ctrl_val(panel, SWITCH, 1);
    for (int id : {READING, SWITCH, SETPOINT})
        set_ctrl_attribute(panel, id, ATTR_UNKNOWN, 1);
    EXPECT_EQ(widget<QLineEdit>(READING)->text(), "----");
    EXPECT_EQ(widget<QPushButton>(SWITCH)->text(), "?");
    EXPECT_FALSE(widget<QPushButton>(SWITCH)->isChecked());
    auto *box = widget<QDoubleSpinBox>(SETPOINT);
    EXPECT_EQ(box->value(), 1.5);
    EXPECT_TRUE(box->font().italic());
    EXPECT_FALSE(box->toolTip().isEmpty());
    for (int id : {READING, SWITCH, SETPOINT})
        set_ctrl_attribute(panel, id, ATTR_UNKNOWN, 0);
    EXPECT_EQ(widget<QLineEdit>(READING)->text(), "4.25");
    EXPECT_EQ(widget<QPushButton>(SWITCH)->text(), "On");
    EXPECT_TRUE(widget<QPushButton>(SWITCH)->isChecked());
    EXPECT_FALSE(box->font().italic());
    EXPECT_TRUE(box->toolTip().isEmpty());
}

// Text controls with a length limit, a recall history and a text box.
enum text_ids { COMMAND = 2, FREE, SHORT, LOG };

class qt_text_view : public ::testing::Test {
protected:
    void SetUp() override {
        reset_model();
        calls.clear();
        view = std::make_unique<qt_view>();
        const std::string file = std::string(FIXTURE_DIR) + "/panels/texts.uir";
        panel = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
        ASSERT_GT(panel, 0);
        set_ctrl_attribute(panel, COMMAND, ATTR_CALLBACK_FUNCTION_POINTER, record);
        display_panel(panel);
    }
    void TearDown() override { view.reset(); }
    template <typename W> W *widget(int id) { return qobject_cast<W *>(view->control_widget(panel, id)); }
    std::string model_text(int id) { return find_control(panel, id)->text; }

    std::unique_ptr<qt_view> view;
    int panel = 0;
};

TEST_F(qt_text_view, up_and_down_recall_the_history_and_return_to_the_draft) {
    for (const char *entry : {"*IDN?", "VOLT 5", "CURR 1"})
        add_text_history(panel, COMMAND, entry);
    auto *line = widget<QLineEdit>(COMMAND);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "OUT");
    std::vector<QString> shown;
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down,
                        Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(line, key);
        shown.push_back(line->text());
    }
    EXPECT_EQ(shown,
              (std::vector<QString>{"CURR 1", "VOLT 5", "*IDN?", "*IDN?", "VOLT 5", "CURR 1", "OUT", "OUT"}));
    EXPECT_TRUE(calls.empty()); // browsing is not yet an entry
    QTest::keyClick(line, Qt::Key_Up);
    QTest::keyClick(line, Qt::Key_Up);
    QTest::keyClick(line, Qt::Key_Enter); // a recalled entry commits like a typed one, then Enter
    EXPECT_EQ(model_text(COMMAND), "VOLT 5");
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{
                         {COMMAND, EVENT_VAL_CHANGED}, {COMMAND, EVENT_COMMIT}, {COMMAND, EVENT_ENTER_KEY}}));
    // Leaving the field, as a click on a button does, commits a recalled entry too.
    QTest::keyClick(line, Qt::Key_Up);
    QFocusEvent focus_out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(line, &focus_out);
    EXPECT_EQ(model_text(COMMAND), "*IDN?");
}

// Enter sends one commit and one Enter; leaving the field afterwards sends nothing
// more, and leaving it after an edit commits without an Enter.
TEST_F(qt_text_view, enter_commits_once_and_says_enter_leaving_only_commits) {
    auto *line = widget<QLineEdit>(COMMAND);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "OUTP ON");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{
                         {COMMAND, EVENT_VAL_CHANGED}, {COMMAND, EVENT_COMMIT}, {COMMAND, EVENT_ENTER_KEY}}));
    calls.clear();
    QCoreApplication::processEvents();
    QTest::keyClicks(line, "X");
    QFocusEvent focus_out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(line, &focus_out);
    EXPECT_EQ(calls,
              (std::vector<std::pair<int, int>>{{COMMAND, EVENT_VAL_CHANGED}, {COMMAND, EVENT_COMMIT}}));
}

TEST_F(qt_text_view, a_new_history_entry_restarts_browsing_from_the_newest) {
    add_text_history(panel, COMMAND, "*IDN?");
    add_text_history(panel, COMMAND, "VOLT 5");
    auto *line = widget<QLineEdit>(COMMAND);
    QTest::keyClick(line, Qt::Key_Up);
    QTest::keyClick(line, Qt::Key_Up);
    ASSERT_EQ(line->text(), "*IDN?");
    add_text_history(panel, COMMAND, "*IDN?"); // sent again
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "*IDN?");
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "VOLT 5");
}

TEST_F(qt_text_view, the_field_takes_no_more_than_its_maximum_length) {
    auto *line = widget<QLineEdit>(COMMAND);
    QTest::keyClicks(line, "VOLT 12.5");
    EXPECT_EQ(line->text(), "VOLT 12.");
    line->clear();
    QTest::keyClicks(line, QString::fromUtf8("1234567\xC2\xB5")); // the last character takes two bytes
    EXPECT_EQ(line->text(), "1234567");
    QTest::keyClick(line, Qt::Key_Enter);
    EXPECT_EQ(model_text(COMMAND), "1234567");
    set_ctrl_attribute(panel, COMMAND, ATTR_TEXT_MAX_BYTES, 4);
    EXPECT_EQ(line->text(), "1234");
    QTest::keyClicks(line, "5");
    EXPECT_EQ(line->text(), "1234");
    EXPECT_EQ(widget<QLineEdit>(SHORT)->text(), "abcde");
}

// A paste (or any edit) that would pass the limit is refused whole, never cut to the
// room left; one that fits arrives whole.
TEST_F(qt_text_view, a_paste_beyond_the_maximum_length_is_refused_whole) {
    auto *line = widget<QLineEdit>(COMMAND);
    QClipboard *clipboard = QApplication::clipboard();
    struct paste_case {
        const char *shown, *pasted, *after;
    } const cases[] = {
        {"", "VOLT 12.5", ""},              // 9 bytes into an empty field of 8
        {"VOLT", " 12.5", "VOLT"},          // 4 + 5 bytes
        {"1234567", "\xC2\xB5", "1234567"}, // one character of two bytes, one byte left
        {"VOLT", " 1.5", "VOLT 1.5"},       // exactly the 8 bytes: whole
        {"", "*IDN?", "*IDN?"},
    };
    for (const paste_case &c : cases) {
        set_ctrl_val(panel, COMMAND, c.shown);
        line->end(false);
        clipboard->setText(QString::fromUtf8(c.pasted));
        ASSERT_EQ(clipboard->text(), QString::fromUtf8(c.pasted));
        line->paste();
        EXPECT_EQ(line->text().toStdString(), c.after) << c.shown << " + " << c.pasted;
        QTest::keyClick(line, Qt::Key_Escape); // the edit ends, so the next write shows
    }
    // Over a selection, the text that would result is what counts.
    set_ctrl_val(panel, COMMAND, "VOLT 5");
    line->setSelection(5, 1);
    line->insert("12.5");
    EXPECT_EQ(line->text(), "VOLT 5");
    line->setSelection(5, 1);
    line->insert("2.5");
    EXPECT_EQ(line->text(), "VOLT 2.5");
    QTest::keyClick(line, Qt::Key_Enter);
    EXPECT_EQ(model_text(COMMAND), "VOLT 2.5");
}

TEST_F(qt_text_view, a_text_box_shows_its_lines_read_only_and_selectable) {
    auto *box = widget<QPlainTextEdit>(LOG);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
    for (const char *line : {"> *IDN?", "VELTRA", "> VOLT 5", "> VOLT?"})
        append_text_line(panel, LOG, line);
    EXPECT_EQ(box->toPlainText(), "VELTRA\n> VOLT 5\n> VOLT?");
    box->selectAll();
    EXPECT_EQ(box->textCursor().selectedText(), QString("VELTRA\u2029> VOLT 5\u2029> VOLT?"));
    QTest::keyClicks(box, "typed");
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->toPlainText(), "VELTRA\n> VOLT 5\n> VOLT?");
    // What the program appends next follows the lines shown, nothing typed between.
    append_text_line(panel, LOG, "5.000");
    EXPECT_EQ(box->toPlainText(), "> VOLT 5\n> VOLT?\n5.000");
}

} // namespace
