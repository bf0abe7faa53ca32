// One picture of each page with the real view (offscreen), after an operator has
// worked it against the simulated instrument. The pictures are kept as artifacts.
#include "core_data.h"
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "staged_host.h"
#include "temp_dir.h"

#include "../../plugins/cadence/cadence.h"
#include "../../plugins/console_plugin/console_plugin.h"
#include "../../plugins/essentials/essentials.h"
#include "../../plugins/facility_plugin/facility_plugin.h"
#include "../../plugins/finetune/finetune.h"
#include "../../plugins/logger/logger.h"
#include "../../plugins/preparer_plugin/preparer_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// More than a handful of colours: something was drawn.
int colour_count(const QImage &image) {
    // Samples every second pixel of every second row, about a quarter of the image, so the result
    // can be lower than the true number of colours but not higher.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Each test hands shoot() a lambda that works the pages from inside the host's loop, copies what
// it needs into the test's locals, and checks those copies after the host has ended.
class page_screenshot : public ::testing::Test {
protected:
    void SetUp() override { prepare_staged_host(dir); }
    // Runs panelhost's core with the view; `work` runs in the loop, then the window is
    // grabbed into artifacts/<name>.png and closed. shown_page is the page whose tab
    // the view shows in the picture.
    QImage shoot(const QString &name, int page_index, std::function<void()> work) {
        // The view lives only as long as this call, so shown_by may be used inside `work` but not
        // after shoot() has returned.
        qt_view view;
        shown_by = &view;
        QImage picture;
        // The lambda holds references to locals of this call. They stay valid because the loop
        // that runs it is inside host_main below.
        QTimer::singleShot(0, [&] {
            auto *tabs = qobject_cast<QTabWidget *>(view.control_widget(core_data.panel, TAB_CANVAS));
            if (tabs)
                tabs->setCurrentIndex(page_index);
            // Runs after the tab choice above, so a select_page call inside `work` overrides
            // page_index.
            work();
            QCoreApplication::processEvents(); // let queued repaints and replots happen
            // Goes from the tab widget's current page back to its panel handle by comparing
            // widgets. With no match shown_page stays 0, which fails the tests that compare it
            // with a handle they required to be above 0.
            if (tabs)
                for (int page : panelui::find_control(core_data.panel, core_data.tab_control)->pages)
                    if (view.panel_widget(page) == tabs->currentWidget())
                        shown_page = page;
            QWidget *window = view.panel_widget(core_data.panel);
            // Grabbed before the close below, while the window is still shown. The tests judge
            // this image in memory and not the saved file.
            picture = window->grab().toImage();
            QDir().mkpath(QString(ARTIFACT_DIR));
            picture.save(QString(ARTIFACT_DIR) + "/" + name + ".png");
            window->close();
        });
        // Blocks until the close in the timer's lambda ends the loop, so `picture` is filled by
        // the time it is returned.
        host_main();
        return picture;
    }
    temp_dir dir;
    int shown_page = 0;
    qt_view *shown_by = nullptr; // the view of the running shot
};

// The tab of `page` made the active one, as the operator picks it.
void select_page(int page) {
    // Looks the page up in the model's own tab order, so the caller does not depend on where the
    // plug-in list puts it.
    const std::vector<int> &tabs = panelui::find_control(core_data.panel, core_data.tab_control)->pages;
    const auto index = std::find(tabs.begin(), tabs.end(), page) - tabs.begin();
    // A page that is not on the tab control gives an index equal to the size and fails here. The
    // failure leaves only this function; the caller goes on.
    ASSERT_LT(index, static_cast<std::ptrdiff_t>(tabs.size()));
    ASSERT_TRUE(
        panelui::operator_select_tab(core_data.panel, core_data.tab_control, static_cast<int>(index)));
}

std::string text_of(int page, int control) {
    // Starts empty, so a failed read gives an empty string besides the reported failure.
    char buffer[300] = "";
    EXPECT_EQ(get_ctrl_val(page, control, buffer, sizeof buffer), 0) << control;
    return buffer;
}

int value_of(int page, int control) {
    // -1 lies outside the switch states and counts the tests expect, so a failed read cannot pass
    // for a real value.
    int value = -1;
    EXPECT_EQ(get_ctrl_val(page, control, &value), 0) << control;
    return value;
}

TEST_F(page_screenshot, essentials_with_the_output_on) {
    QImage picture = shoot("essentials", 0, [] {
        const int page = page_of("essentials");
        // The current setpoint leaves room for the load: with the staged instrument's 10 ohms, 12
        // V draws 1.2 A, below 1.5, so the voltage can reach its setpoint.
        panelui::operator_set_value(page, CURR_SETPOINT, 1.5);
        panelui::operator_set_value(page, VOLT_SETPOINT, 12.0);
        panelui::operator_set_value(page, OUTPUT_SWITCH, 1);
        panelui::operator_press(page, MEASURE_BUTTON);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
}

TEST_F(page_screenshot, cadence_with_a_drawn_sequence) {
    // The sequence page is expected on the second tab. Only the picture depends on that index,
    // since the edits below go to the page by its handle.
    QImage picture = shoot("cadence", 1, [] {
        const int page = page_of("cadence");
        struct step {
            double volt, curr, time;
            int mode;
        };
        // One row for each register from 11 to 17, so the row count, the loop bound and the range
        // set below must change together.
        const step steps[] = {{2, 0.5, 1, 3}, {8, 1.0, 2, 4}, {8, 1.0, 1, 3}, {12, 1.5, 3, 4},
                              {5, 2.0, 1, 5}, {5, 2.0, 0, 2}, {3, 0.5, 2, 3}};
        panelui::operator_set_value(page, FIRST_REGISTER, 11);
        panelui::operator_set_value(page, LAST_REGISTER, 17);
        for (int i = 0; i < 7; ++i) {
            // The register is chosen first in each pass, so that the edits after it belong to that
            // step. With i = 3, register 14 gets 12 V, 1.5 A, time 3 and mode 4.
            panelui::operator_set_value(page, STEP_REGISTER, 11 + i);
            panelui::operator_set_value(page, STEP_VOLT, steps[i].volt);
            panelui::operator_set_value(page, STEP_CURR, steps[i].curr);
            panelui::operator_set_value(page, STEP_TIME, steps[i].time);
            panelui::operator_set_value(page, LATER_MODE_SELECTOR, steps[i].mode);
        }
        // Switched on last, once the range and all seven steps have been entered.
        panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
}

TEST_F(page_screenshot, routine_plugin_with_the_ramp_example_loaded) {
    int tasks = 0;
    std::string example, shown_file;
    std::size_t volt_points = 0;
    QImage picture = shoot("routine_plugin", 0, [&] {
        std::string directory;
        for (int i = 0; i < core_data.plugin_count; ++i)
            if (std::string(core_data.plugins[i].name) == "routine_plugin") {
                // Taken from the plug-in's own entry because the directory is needed as well as
                // the panel.
                tasks = core_data.plugins[i].panel;
                directory = core_data.plugins[i].path;
            }
        // A failed ASSERT leaves only this lambda. shoot() still grabs and closes the window, so
        // the host ends and the checks below report the rest.
        ASSERT_GT(tasks, 0);
        select_page(tasks);
        // The headless presenter answers the file dialog with the example beside the page.
        panelui::set_presenter(nullptr);
        // Joined without a separator, so the plug-in's path has to end in one.
        example = directory + "ramp.task";
        // Queued before the press, because the button's callback asks for the file while
        // operator_press is still running.
        panelui::queue_file_answer(example);
        EXPECT_TRUE(panelui::operator_press(tasks, 3)); // the page's load button
        panelui::set_presenter(shown_by);
        shown_file = text_of(tasks, 9);                             // the file path text
        // Any number of plots other than one leaves volt_points at 0, and the check after the shot
        // fails.
        const auto &plots = panelui::find_control(tasks, 5)->plots; // the voltage graph
        if (plots.size() == 1)
            volt_points = plots[0].y.size();
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(shown_page, tasks);
    // The example loaded: its path is shown and its 10 steps are drawn as 2n + 1 points.
    EXPECT_EQ(shown_file, example);
    EXPECT_EQ(volt_points, 21u);
    EXPECT_GT(colour_count(picture), 50);
}

TEST_F(page_screenshot, finetune_reading_automatically) {
    int page = 0;
    std::string first_reading;
    QImage picture = shoot("finetune", 0, [&] {
        // The output is set up on the essentials page first, so that the instrument has 12 V to
        // report when this page reads.
        const int essentials = page_of("essentials");
        panelui::operator_set_value(essentials, CURR_SETPOINT, 1.5);
        panelui::operator_set_value(essentials, VOLT_SETPOINT, 12.0);
        panelui::operator_set_value(essentials, OUTPUT_SWITCH, 1);
        // The page's own tab, wherever the plug-in list puts it.
        page = page_of("finetune");
        ASSERT_GT(page, 0);
        select_page(page);
        panelui::operator_set_value(page, INPUT_ACTION_SELECTOR, 2);
        panelui::operator_set_value(page, INT_SETTING_A, 120);
        panelui::operator_set_value(page, INT_SETTING_B, 250000);
        panelui::operator_set_value(page, INT_SETTING_C, -40);
        panelui::operator_set_value(page, SIGNAL_OPTION, 3);
        panelui::operator_press(page, READ_BUTTON);
        panelui::operator_set_value(page, AUTO_READ_SWITCH, 1);
        // Copied before the window is grabbed, since automatic reading is on by now and may write
        // the field again.
        first_reading = text_of(page, READING_1_TEXT);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
    EXPECT_EQ(shown_page, page);
    EXPECT_EQ(first_reading, "12.00"); // the output voltage the instrument reads
}

// The summary after the operator worked the essentials and sequence pages, with the
// further settings sent as the finetune page sends them.
TEST_F(page_screenshot, setups_with_a_filled_summary) {
    int setups = 0;
    std::map<int, std::string> texts;
    std::map<int, int> values;
    QImage picture = shoot("preparer_plugin", 0, [&] {
        setups = page_of("preparer_plugin");
        ASSERT_GT(setups, 0);
        select_page(setups);

        // These edits and the events below give the settings that the summary must show; nothing
        // is typed into the summary's own fields except the setup number.
        const int essentials = page_of("essentials");
        panelui::operator_set_value(essentials, VOLT_LIMIT, 24.0);
        panelui::operator_set_value(essentials, CURR_SETPOINT, 1.5);
        panelui::operator_set_value(essentials, VOLT_SETPOINT, 12.0);
        panelui::operator_set_value(essentials, OUTPUT_SWITCH, 1);
        const int cadence = page_of("cadence");
        panelui::operator_set_value(cadence, FIRST_REGISTER, 11);
        panelui::operator_set_value(cadence, LAST_REGISTER, 17);
        panelui::operator_set_value(cadence, DEFAULT_TIME, 2.0);
        panelui::operator_set_value(cadence, SEQUENCE_SWITCH, 1);
        // The first two members are the codes for signals 1 and 2: the summary shows 6 as "U Low"
        // and 9 as "I High".
        signal_selection selection{6, 9, 0, 0};
        send_event(SET_SIGNAL_SELECTION, CORE_ID, BROADCAST_ID, &selection);
        // send_event takes a pointer, so each value needs a variable of the exact type its
        // receiver reads. Action 4 appears in the summary as "LLocked".
        int32_t action = 4;
        send_event(SET_INPUT_ACTION, CORE_ID, BROADCAST_ID, &action);
        int32_t setting_a = 12;
        send_event(SET_INT_SETTING_A, CORE_ID, BROADCAST_ID, &setting_a);
        panelui::operator_set_value(setups, SETUP_NUMBER, 3);
        for (int control :
             {VOLT_SETPOINT_TEXT, VOLT_LIMIT_TEXT, CURR_SETPOINT_TEXT, FIRST_REGISTER_TEXT,
              LAST_REGISTER_TEXT, DEFAULT_TIME_TEXT, SIGNAL_1_TEXT, SIGNAL_2_TEXT, INPUT_ACTION_TEXT})
            texts[control] = text_of(setups, control);
        // Read apart from the texts because these controls hold integers.
        for (int control : {OUTPUT_VALUE, SEQ_SWITCH_VALUE, INT_SETTING_A_VALUE})
            values[control] = value_of(setups, control);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
    EXPECT_EQ(shown_page, setups);
    // Whole maps are compared, so one failure prints all the fields. Volts, amperes and the time
    // show two decimals, register numbers none.
    EXPECT_EQ(texts, (std::map<int, std::string>{{VOLT_SETPOINT_TEXT, "12.00"},
                                                 {VOLT_LIMIT_TEXT, "24.00"},
                                                 {CURR_SETPOINT_TEXT, "1.50"},
                                                 {FIRST_REGISTER_TEXT, "11"},
                                                 {LAST_REGISTER_TEXT, "17"},
                                                 {DEFAULT_TIME_TEXT, "2.00"},
                                                 {SIGNAL_1_TEXT, "U Low"},
                                                 {SIGNAL_2_TEXT, "I High"},
                                                 {INPUT_ACTION_TEXT, "LLocked"}}));
    EXPECT_EQ(values,
              (std::map<int, int>{{OUTPUT_VALUE, 1}, {SEQ_SWITCH_VALUE, 1}, {INT_SETTING_A_VALUE, 12}}));
}

TEST_F(page_screenshot, logger_watching_a_ramp) {
    const std::string log = dir.path() + "/trend.csv";
    int logger = 0, samples = -1, lines = 0;
    std::vector<int> drawn; // points of each graph the view shows
    QImage picture = shoot("logger", 0, [&] {
        logger = page_of("logger");
        ASSERT_GT(logger, 0);
        select_page(logger);
        // The ramp starts from the present setpoint, so the voltage is put at 0 before the
        // sequence runs.
        double volt = 0, curr = 1.5;
        send_event(SET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &volt);
        send_event(SET_CURR_SETPOINT, CORE_ID, BROADCAST_ID, &curr);
        // Up to 12 V over 20 s, then down to 4 V over 15 s, on the sequence.
        step_record up{11, 0, 12.0, 1.5, 20.0, 4, 0}, down{12, 0, 4.0, 1.5, 15.0, 4, 0};
        send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &up);
        send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &down);
        // The range names exactly the two registers written above. Steps and range are in place
        // before the switch and the run command start the sequence.
        register_range range{11, 12};
        send_event(SET_SEQ_RANGE, CORE_ID, BROADCAST_ID, &range);
        int32_t on = 1, run_command = 1;
        send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on);
        send_event(SEQ_COMMAND, CORE_ID, BROADCAST_ID, &run_command);
        // The interval is set before START_BUTTON so that the log runs at 0.25 s from its first
        // sample.
        panelui::operator_set_value(logger, SAMPLE_INTERVAL, 0.25);
        panelui::set_presenter(nullptr); // the save dialog answered from the queue, not shown
        panelui::queue_file_answer(log);
        panelui::operator_press(logger, START_BUTTON);
        panelui::set_presenter(shown_by);
        // Moves the model's time without waiting: 20 s for the rise and 12 of the 15 s of the
        // fall, so the sequence is still running in the picture.
        panelui::advance_time(32.0);
        samples = value_of(logger, SAMPLE_COUNT);
        // If the widget is missing or of another type, `drawn` stays empty and the comparison
        // below fails.
        if (auto *plot = qobject_cast<QCustomPlot *>(shown_by->control_widget(logger, TREND_GRAPH)))
            for (int i = 0; i < plot->graphCount(); ++i)
                drawn.push_back(plot->graph(i)->data()->size());
        std::ifstream in(log); // here: the view's real timer may sample again before the shot
        for (std::string line; std::getline(in, line);)
            ++lines;
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(shown_page, logger);
    EXPECT_EQ(samples, 128); // 32 s at 0.25 s
    // Three graphs, each holding all 128 samples, which shows that the view kept up with the
    // points appended to the model.
    EXPECT_EQ(drawn, (std::vector<int>{128, 128, 128}));
    EXPECT_EQ(lines, 2 + 128); // the header and one line per sample
}

// The simulator answers with the texts of the test's simulator.ini (tests/fixtures/e2e).
TEST_F(page_screenshot, facility_with_the_instruments_texts) {
    int page = 0;
    std::map<int, std::string> texts;
    QImage picture = shoot("facility", 0, [&] {
        page = page_of("facility_plugin");
        ASSERT_GT(page, 0);
        select_page(page);
        // Both requests are made before any text is read, because the expected texts are the
        // instrument's answers.
        panelui::operator_press(page, INFO_BUTTON);
        panelui::operator_press(page, AUX_BUTTON);
        for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
            texts[control] = text_of(page, control);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
    EXPECT_EQ(shown_page, page);
    // The version text is also the last field of the *IDN? reply in the console test, so a change
    // to the fixture's version touches both tests.
    EXPECT_EQ(texts, (std::map<int, std::string>{{INFO_TEXT, "VELTRA simulated power supply, 30 V / 5 A"},
                                                 {VERSION_TEXT, "3.102 end-to-end"},
                                                 {AUX_TEXT, "Serial SIM-0001, calibrated 2026-01-15"}}));
}

TEST_F(page_screenshot, console_after_a_short_session) {
    int page = 0;
    std::string reply, transcript;
    QImage picture = shoot("console", 0, [&] {
        page = page_of("console_plugin");
        ASSERT_GT(page, 0);
        select_page(page);
        // Commands that end in a question mark go through QUERY_BUTTON, which waits for a reply;
        // the others go through WRITE_BUTTON.
        const std::pair<const char *, int> session[] = {
            {"*IDN?", QUERY_BUTTON},   {"VOLT 12.5", WRITE_BUTTON}, {"CURR 1.5", WRITE_BUTTON},
            {"OUTP ON", WRITE_BUTTON}, {"VOLT?", QUERY_BUTTON},     {"OUTP?", QUERY_BUTTON},
            {"VOLT 99", WRITE_BUTTON}, {"SYST:ERR?", QUERY_BUTTON}, {"MEAS:VOLT?", QUERY_BUTTON}};
        for (auto [command, button] : session) {
            // The text goes in before the press, because the button sends what the field holds.
            panelui::operator_set_text(page, COMMAND_TEXT, command);
            panelui::operator_press(page, button);
        }
        // Holds the reply to the last query only, here MEAS:VOLT?.
        reply = text_of(page, REPLY_TEXT);
        // Read from the model, since text_of is limited to a buffer of 300 bytes.
        transcript = panelui::find_control(page, TRANSCRIPT)->text;
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
    EXPECT_EQ(shown_page, page);
    EXPECT_EQ(reply, "12.5");
    // "> " marks a command sent and "! " an error. The refused VOLT 99 already shows its error, so
    // the SYST:ERR? after it finds none left, and the output still measures 12.5.
    EXPECT_EQ(transcript, "> *IDN?\nVELTRA,MODEL 7,SIM-0001,3.102 end-to-end\n"
                          "> VOLT 12.5\n> CURR 1.5\n> OUTP ON\n"
                          "> VOLT?\n12.5\n"
                          "> OUTP?\n1\n"
                          "> VOLT 99\n! Error: -222,\"Data out of range\"\n"
                          "> SYST:ERR?\n0,\"No error\"\n"
                          "> MEAS:VOLT?\n12.5\n");
}

} // namespace
