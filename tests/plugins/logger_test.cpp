// The trend and logging page as its own host: a recording router answers the
// readings, the page's clock is the panel model's virtual clock, and the log goes
// to a temporary directory.
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "temp_dir.h"

#include "../../plugins/logger/csv_log.h"
#include "../../plugins/logger/logger.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

// HEADER and the timestamps in the expected log lines are written for this moment, so a change
// here has to be carried over to them.
constexpr double START = 1765000000.0; // 2025-12-06T05:46:40Z on the virtual clock

// What the instrument measures at the moment. The default power is the product of the other two,
// 12.5 x 1.25 = 15.625.
struct readings {
    double volt = 12.5, curr = 1.25, power = 15.625;
    int32_t state = 1;
};
// Global so that the router's lambdas, which capture nothing, can read it. A test assigns new
// values between two ticks to change what the next sample finds.
readings now;
// The status texts in the order the page sent them; SetUp empties the list, and tests that start
// several logs clear it in between.
std::vector<std::string> statuses;

// Each test gets its own page directory, a page created in it and a clock already standing at
// START. A typical run sets the interval, queues the answer to the file dialog, presses Start and
// moves the virtual clock; samples then come from the page's timer, and the test compares the
// requests sent, the file, the trend and the status texts. Nothing waits for real time, so the
// counts and timestamps are exact.
class logger_page : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        now = readings{};
        statuses.clear();
        // The comma expression stores the reading in the request's buffer and then yields 0 as the
        // event's result. The value is looked up at the time of the request, not when the answer
        // is registered.
        router().answer(MEASURE_VOLT,
                        [](void *d) { return *static_cast<double *>(d) = now.volt, event_result{0}; });
        router().answer(MEASURE_CURR,
                        [](void *d) { return *static_cast<double *>(d) = now.curr, event_result{0}; });
        router().answer(MEASURE_THIRD,
                        [](void *d) { return *static_cast<double *>(d) = now.power, event_result{0}; });
        router().answer(GET_OUTPUT_STATE,
                        [](void *d) { return *static_cast<int32_t *>(d) = now.state, event_result{0}; });
        router().answer_value(GET_MODEL, int32_t{7});
        // Quotes, a comma and a line break are put in on purpose. HEADER shows what must become of
        // them: the quotes are doubled and the break turns into a space, so the title stays one
        // field on one line.
        router().answer_text(GET_FIRMWARE_VERSION, "3.102 \"test\",\nfw");
        router().answer(CORE_SET_STATUS, [](void *d) {
            // Stored as a string, so the text remains after the sender's buffer is gone.
            statuses.push_back(static_cast<const char *>(d));
            return event_result{0};
        });
        page_dir = dir.path() + "/page/";
        // The panel file is copied next to an ini file that selects the panel clock. Without that
        // setting the timestamps would not follow the virtual time and no exact line could be
        // expected.
        dir.write("page/loggerp.uir", read_text(module.staged_dir() + "loggerp.uir"));
        dir.write("page/logger.ini", "[Logger]\nClock = panel\n");
        log = dir.path() + "/log.csv";
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/controls.uir", 1);
        set_ctrl_attribute(parent, 12, ATTR_ENABLED, 0); // its fast timer would tick all the way to START
        module.init(5, page_dir.c_str());                // the page keeps the pointer
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
        // Done after creation and before a log is started, so the first log begins exactly at
        // START.
        panelui::advance_time(START);
        // Clears the record of sent events; the answers registered above remain, and the samples
        // depend on them.
        router().clear();
    }
    static recording_router &router() { return recording_router::instance(); }
    // The dialog opened by Start takes its answer from the queue, so the file has to be queued
    // before the press.
    void start_logging(const std::string &file, double interval = 0.5) {
        ASSERT_TRUE(panelui::operator_set_value(page, SAMPLE_INTERVAL, interval));
        panelui::queue_file_answer(file);
        ASSERT_TRUE(panelui::operator_press(page, START_BUTTON));
    }
    // A sample asks for the voltage once, so the number of these requests is the number of samples
    // since the record was cleared.
    size_t samples_taken() const { return router().of(MEASURE_VOLT).size(); }
    int attribute(int control, int attr) {
        int v = -1;
        get_ctrl_attribute(page, control, attr, &v);
        return v;
    }
    // The timer's state is the measure of whether sampling runs; the buttons' dimming is checked
    // separately.
    bool sampling() { return attribute(SAMPLE_TIMER, ATTR_ENABLED) == 1; }
    const panelui::control &trend() { return *panelui::find_control(page, TREND_GRAPH); }

    // Declared first and so destroyed last: the directory is removed after the module that may
    // still hold the log open.
    temp_dir dir;
    plugin_module module = plugin_module::fresh_copy("logger");
    std::string page_dir, log;
    int32_t parent = 0;
    int page = 0;
};

// The two lines that open each log. The first is a single quoted field, so the commas inside it do
// not split it into columns; the second names the columns.
const char *const HEADER =
    "\"# VELTRA model 7, firmware 3.102 \"\"test\"\", fw, log started 2025-12-06T05:46:40.000Z\"\n"
    "time_utc,seconds,voltage_V,current_A,power_W,output_state,output_mode\n";

TEST_F(logger_page, samples_come_at_the_interval_from_start_to_stop) {
    start_logging(log, 0.25);
    EXPECT_TRUE(sampling());
    EXPECT_EQ(attribute(START_BUTTON, ATTR_DIMMED), 1);
    EXPECT_EQ(attribute(STOP_BUTTON, ATTR_DIMMED), 0);
    EXPECT_EQ(samples_taken(), 0u); // the first sample comes with the first tick
    panelui::advance_time(1.0);
    EXPECT_EQ(samples_taken(), 4u);
    // Model and firmware are asked for first because the header needs them. The ratings for the
    // trend's axes follow the status text, and then come four samples of four requests each.
    EXPECT_EQ(router().ids(),
              (std::vector<int32_t>{GET_MODEL,    GET_FIRMWARE_VERSION, CORE_TRANSLATE,   CORE_SET_STATUS,
                                    GET_VOLT_MAX, GET_CURR_MAX,         GET_THIRD_MAX,    MEASURE_VOLT,
                                    MEASURE_CURR, MEASURE_THIRD,        GET_OUTPUT_STATE, MEASURE_VOLT,
                                    MEASURE_CURR, MEASURE_THIRD,        GET_OUTPUT_STATE, MEASURE_VOLT,
                                    MEASURE_CURR, MEASURE_THIRD,        GET_OUTPUT_STATE, MEASURE_VOLT,
                                    MEASURE_CURR, MEASURE_THIRD,        GET_OUTPUT_STATE}));
    ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    panelui::advance_time(1.0);
    EXPECT_EQ(samples_taken(), 4u);
    EXPECT_FALSE(sampling());
    EXPECT_EQ(attribute(START_BUTTON, ATTR_DIMMED), 0);
    // Two header lines and one line for each of the four samples.
    EXPECT_EQ(lines_of(read_text(log)).size(), 2u + 4u);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Logging to " + log);
    EXPECT_EQ(statuses[1], "Logging stopped after 4 samples in " + log);
    double count = 0;
    get_ctrl_val(page, SAMPLE_COUNT, &count);
    EXPECT_EQ(count, 4);
}

TEST_F(logger_page, a_new_interval_applies_while_sampling) {
    start_logging(log, 1.0);
    panelui::advance_time(1.0);
    ASSERT_TRUE(panelui::operator_set_value(page, SAMPLE_INTERVAL, 0.1));
    panelui::advance_time(1.0);
    // One sample came at the old interval of 1.0 s and ten more in the next second at 0.1 s, so
    // the new interval took hold without a restart.
    EXPECT_EQ(samples_taken(), 1u + 10u);
    // Below the shortest interval is refused: the interval stays.
    EXPECT_FALSE(panelui::operator_set_value(page, SAMPLE_INTERVAL, 0.001));
    double interval = 0;
    get_ctrl_attribute(page, SAMPLE_TIMER, ATTR_INTERVAL, &interval);
    EXPECT_DOUBLE_EQ(interval, 0.1);
}

TEST_F(logger_page, sampling_goes_on_while_another_page_is_shown) {
    ASSERT_EQ(tab_convert_from_canvas(parent, 9), 9);
    const int other = load_panel(parent, FIXTURE_DIR "/panels/page.uir", 1);
    tab_add_panels(parent, 9, 1, {page, other});
    start_logging(log);
    // Selecting the other tab hides the logger page. Unlike the automatic reads of the
    // further-settings page, the samples must not stop: two seconds at 0.5 s still give four.
    ASSERT_TRUE(panelui::operator_select_tab(parent, 9, 1));
    panelui::advance_time(2.0);
    EXPECT_EQ(samples_taken(), 4u);
    ASSERT_TRUE(panelui::operator_select_tab(parent, 9, 0));
    panelui::advance_time(1.0);
    EXPECT_EQ(samples_taken(), 6u);
}

// On Linux each entry of /proc/self/fd is a link to an open file, so comparing the link targets
// tells whether this process holds the path. The comparison is by text and needs the same absolute
// path the file was opened with. A link that cannot be read gives an empty path and simply does
// not match.
bool file_is_open(const std::string &path) {
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            return true;
    }
    return false;
}

TEST_F(logger_page, shutdown_stops_sampling_and_closes_the_file) {
    start_logging(log);
    panelui::advance_time(1.0);
    EXPECT_TRUE(file_is_open(log));
    // The file must be closed by the time the call returns, since the host may unload the module
    // next.
    EXPECT_EQ(module.handle(CORE_SHUTDOWN, CORE_ID, nullptr), 0);
    EXPECT_FALSE(file_is_open(log));
    EXPECT_FALSE(sampling());
    panelui::advance_time(1.0);
    EXPECT_EQ(samples_taken(), 2u);
    EXPECT_EQ(lines_of(read_text(log)).size(), 2u + 2u);
}

TEST_F(logger_page, the_log_holds_a_header_and_one_exact_line_per_sample) {
    start_logging(log);
    panelui::advance_time(0.5);
    // -0.00001 rounds to zero at four decimals and must be written as 0.0000 without a sign. State
    // 0 gives the mode "off".
    now = {-0.00001, 2.0, 123456.789, 0};
    panelui::advance_time(0.5);
    now = {30, 5.25, 157.5, 3};
    panelui::advance_time(0.25); // not yet due
    panelui::advance_time(0.25);
    panelui::operator_press(page, STOP_BUTTON);
    EXPECT_EQ(read_text(log), std::string(HEADER) +
                                  "2025-12-06T05:46:40.500Z,0.500,12.5000,1.2500,15.6250,1,CV\n"
                                  "2025-12-06T05:46:41.000Z,1.000,0.0000,2.0000,123456.7890,0,off\n"
                                  "2025-12-06T05:46:41.500Z,1.500,30.0000,5.2500,157.5000,3,sequence\n");
    char shown[64];
    // The page shows three decimals where the file has four: 157.5 is 157.500 here and 157.5000 in
    // the log.
    get_ctrl_val(page, LAST_POWER_TEXT, shown, sizeof shown);
    EXPECT_STREQ(shown, "157.500");
    get_ctrl_val(page, LAST_STATE_TEXT, shown, sizeof shown);
    EXPECT_STREQ(shown, "On, sequence");
}

// A reading nobody answered is logged as an empty field, never 0, shows "----" and
// leaves a gap (a NaN point) in its plot.
TEST_F(logger_page, an_unanswered_reading_is_an_empty_field_and_a_gap_in_the_trend) {
    start_logging(log);
    panelui::advance_time(0.5);
    // Removed between two ticks, so the first sample is complete and the second lacks the current
    // and the state. The mode is derived from the state and stays empty with it, hence the two
    // commas at the end of the expected line.
    router().answers.erase(MEASURE_CURR);
    router().answers.erase(GET_OUTPUT_STATE);
    panelui::advance_time(0.5);
    panelui::operator_press(page, STOP_BUTTON);
    EXPECT_EQ(read_text(log), std::string(HEADER) +
                                  "2025-12-06T05:46:40.500Z,0.500,12.5000,1.2500,15.6250,1,CV\n"
                                  "2025-12-06T05:46:41.000Z,1.000,12.5000,,15.6250,,\n");
    char shown[64];
    for (int control : {LAST_CURR_TEXT, LAST_STATE_TEXT}) {
        get_ctrl_val(page, control, shown, sizeof shown);
        EXPECT_STREQ(shown, "----") << control;
    }
    const panelui::control &graph = trend();
    ASSERT_EQ(graph.plots.size(), 3u);
    ASSERT_EQ(graph.plots[1].y.size(), 2u); // the current
    EXPECT_EQ(graph.plots[1].y[0], 1.25);
    // Tested with isnan because NaN does not compare equal to itself. The point is still there, so
    // the three plots keep the same number of points.
    EXPECT_TRUE(std::isnan(graph.plots[1].y[1]));
}

TEST_F(logger_page, an_existing_file_is_appended_to_once_the_operator_agrees_never_truncated) {
    for (const char *earlier : {"earlier log\n", "earlier log"}) { // the last line may lack its break
        SCOPED_TRACE(earlier);
        // Written anew in each round, so the second round does not start from the log of the
        // first.
        std::ofstream(log, std::ios::trunc) << earlier;
        statuses.clear();
        // Queued before each start: the question comes up while Start is being handled, and
        // without an answer it counts as a refusal.
        panelui::queue_confirm_answer(true);
        start_logging(log);
        panelui::advance_time(0.5);
        panelui::operator_press(page, STOP_BUTTON);
        panelui::queue_confirm_answer(true);
        start_logging(log);
        panelui::advance_time(0.5);
        panelui::operator_press(page, STOP_BUTTON);
        const auto lines = lines_of(read_text(log));
        // The earlier line, then two logs of two header lines and one sample each. When the
        // earlier text has no line break, one has to be added first, or the header would be glued
        // to it and the count would be one short.
        ASSERT_EQ(lines.size(), 1u + 3u + 3u);
        EXPECT_EQ(lines[0], "earlier log");
        EXPECT_EQ(lines[1].substr(0, 18), "\"# VELTRA model 7,");
        EXPECT_EQ(lines[4].substr(0, 18), "\"# VELTRA model 7,");
        // The timestamp takes 24 characters and its comma one, so the seconds begin at position
        // 25. They read 0.500 again because they count from each log's own start.
        EXPECT_EQ(lines[6].substr(25, 8), "0.500,12"); // a new start
        EXPECT_EQ(statuses.at(0), "Logging, appended to " + log);
    }
    // Two starts in each of the two rounds, and a question for each.
    ASSERT_EQ(panelui::recorded_questions().size(), 4u);
    EXPECT_EQ(panelui::recorded_questions()[0].title, "Logger");
    EXPECT_EQ(panelui::recorded_questions()[0].text, "The file " + log + " exists. Append the log to it?");
}

TEST_F(logger_page, an_existing_file_the_operator_does_not_agree_to_is_left_alone) {
    std::ofstream(log) << "earlier log\n";
    panelui::queue_confirm_answer(false);
    start_logging(log);
    // The second attempt has no confirmation queued, which must have the same effect as a plain
    // no.
    start_logging(log); // no answer at all
    panelui::advance_time(2.0);
    EXPECT_EQ(panelui::recorded_questions().size(), 2u);
    EXPECT_EQ(read_text(log), "earlier log\n");
    EXPECT_FALSE(sampling());
    EXPECT_EQ(samples_taken(), 0u);
    EXPECT_TRUE(statuses.empty());

    std::ofstream(log, std::ios::trunc).flush(); // an empty file has nothing to lose: no question
    start_logging(log);
    EXPECT_TRUE(sampling());
    EXPECT_EQ(panelui::recorded_questions().size(), 2u);
}

TEST_F(logger_page, a_cancelled_dialog_starts_nothing) {
    ASSERT_TRUE(panelui::operator_press(page, START_BUTTON)); // no answer queued: cancelled
    panelui::advance_time(2.0);
    EXPECT_FALSE(sampling());
    EXPECT_EQ(samples_taken(), 0u);
    EXPECT_TRUE(panelui::recorded_popups().empty());
}

TEST_F(logger_page, without_a_log_file_the_trend_still_samples) {
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    // No file answer is queued, yet Start works, because with the switch off the file dialog is
    // not needed.
    ASSERT_TRUE(panelui::operator_press(page, START_BUTTON));
    panelui::advance_time(1.0);
    EXPECT_EQ(samples_taken(), 2u);
    EXPECT_EQ(statuses.at(0), "Sampling, no log file");
    EXPECT_EQ(trend().plots.at(0).x.size(), 2u);
}

// The trend's value axes show at least 1 % of the instrument's rating, read at each
// Start: volts and amperes share the left axis, power has the right one. A rating the
// instrument does not give (NaN, zero, negative) counts as unknown.
struct rating_case {
    // The three ratings given as answers, and the least spans expected on the left and right axes;
    // 0 stands for no least span.
    double volt_max, curr_max, power_max; // NaN: not answered
    double left_span, right_span;
};

TEST_F(logger_page, each_value_axis_keeps_a_least_span_of_the_instruments_rating) {
    const double none = std::nan("");
    // The left axis takes 1 % of the larger of volts and amperes: 30 and 5 give 0.3, 6 and 80 give
    // 0.8. The right axis takes 1 % of the rated power, and without one the product is used: 30 x
    // 5 = 150 gives 1.5. With only the volts known there is no product, so the right span is 0.
    const rating_case cases[] = {
        {30, 5, 150, 0.3, 1.5},   {30, 5, none, 0.3, 1.5}, // no rated power: the product of the ratings
        {6, 80, 400, 0.8, 4.0},                            // the larger rating rules the shared axis
        {30, none, none, 0.3, 0}, {none, none, 200, 0, 2.0}, {0, -5, none, 0, 0}, {none, none, none, 0, 0},
    };
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    for (const rating_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.volt_max << " V " << c.curr_max << " A " << c.power_max << " W");
        router().answer_value(GET_VOLT_MAX, c.volt_max);
        router().answer_value(GET_CURR_MAX, c.curr_max);
        router().answer_value(GET_THIRD_MAX, c.power_max);
        // The ratings are read when Start is pressed, so each case needs a start and a stop of its
        // own.
        ASSERT_TRUE(panelui::operator_press(page, START_BUTTON));
        EXPECT_DOUBLE_EQ(trend().y_axis.min_span, c.left_span);
        EXPECT_DOUBLE_EQ(trend().y2_axis.min_span, c.right_span);
        ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    }
}

TEST_F(logger_page, the_trend_names_its_three_traces_for_the_legend) {
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    ASSERT_TRUE(panelui::operator_press(page, START_BUTTON));
    const auto &plots = trend().plots;
    // No time has passed since Start, so the plots and their names exist before the first sample.
    ASSERT_EQ(plots.size(), 3u);
    EXPECT_EQ(plots[0].name, "Voltage (V)");
    EXPECT_EQ(plots[1].name, "Current (A)");
    EXPECT_EQ(plots[2].name, "Power (W)");
    EXPECT_EQ(plots[2].y_axis, VAL_RIGHT_YAXIS);
}

// A file to log to and the part of the popup's text that gives the reason; the message is searched
// for as a substring because the full path differs from run to run.
struct unwritable {
    const char *file; // empty: the test's own directory
    const char *message;
};

TEST_F(logger_page, a_log_that_cannot_be_opened_or_written_is_not_started_and_says_why) {
    // /dev/full can be opened but refuses what is written to it, so it fails at the header and not
    // at the open. The directory fails at the open itself. The named pipe has no reader, and
    // opening it for writing would wait for one, so it has to be recognised before.
    const unwritable cases[] = {
        {"/dev/full", "The log file /dev/full cannot be written (No space left on device)."},
        {"", "cannot be opened (Is a directory)."},
        {"fifo", "cannot be opened (not a regular file)."}, // would block the page for ever
    };
    ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    for (const unwritable &c : cases) {
        SCOPED_TRACE(c.message);
        panelui::clear_recorded_popups();
        statuses.clear();
        // A name beginning with a slash is taken as it is; the others are placed in the test's
        // directory.
        start_logging(c.file[0] == '/' ? std::string(c.file) : dir.path() + "/" + c.file);
        EXPECT_FALSE(sampling());
        EXPECT_EQ(attribute(STOP_BUTTON, ATTR_DIMMED), 1);
        ASSERT_EQ(panelui::recorded_popups().size(), 1u);
        EXPECT_EQ(panelui::recorded_popups()[0].title, "Logger");
        EXPECT_NE(panelui::recorded_popups()[0].text.find(c.message), std::string::npos)
            << panelui::recorded_popups()[0].text;
        // The status line repeats the popup word for word and is the only status sent, so no
        // "Logging to" went out before the failure.
        EXPECT_EQ(statuses, std::vector<std::string>{panelui::recorded_popups()[0].text});
    }
}

TEST_F(logger_page, a_write_error_mid_log_stops_it_and_keeps_every_whole_line_before) {
    const std::string line = "2025-12-06T05:46:40.500Z,0.500,12.5000,1.2500,15.6250,1\n";
    // The file may grow to the header, two lines and part of a third: a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit previous = limit;
    // With the signal ignored, a write beyond the limit fails with "File too large" instead of
    // ending the process. Only the soft limit is lowered, since an unprivileged process could not
    // raise a lowered hard limit again.
    limit.rlim_cur = std::strlen(HEADER) + 2 * line.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    start_logging(log);
    panelui::advance_time(2.0);
    // The limit holds for the whole test program, so it is put back before the checks and before
    // other tests write files.
    setrlimit(RLIMIT_FSIZE, &previous);

    EXPECT_FALSE(sampling());
    // Two seconds at 0.5 s would give four samples. The third is measured, cannot be written whole
    // and stops the log, so there is no fourth.
    EXPECT_EQ(samples_taken(), 3u);
    const auto lines = lines_of(read_text(log));
    ASSERT_EQ(lines.size(), 2u + 2u);
    EXPECT_EQ(read_text(log).back(), '\n'); // the partial third line was taken back
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].text, // the reason before the path, which may be long
              "Logging stopped: the log file could not be written (File too large). Every line written "
              "before is kept in " +
                  log + ".");
    EXPECT_EQ(statuses.back(), panelui::recorded_popups()[0].text);
}

TEST_F(logger_page, a_removed_file_stops_the_log) {
    start_logging(log);
    panelui::advance_time(0.5);
    // On Linux an open file can still be written after its name is removed, and the lines would
    // vanish with the last descriptor. The page therefore has to notice the missing path by
    // itself, which it does at the next sample.
    std::filesystem::remove(log);
    panelui::advance_time(0.5);
    EXPECT_FALSE(sampling());
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_NE(panelui::recorded_popups()[0].text.find("No such file or directory"), std::string::npos);
}

TEST_F(logger_page, the_trend_follows_the_window_and_pause_freezes_it) {
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    start_logging("", 1.0);
    panelui::advance_time(70.0);
    // A reference into the model, so the checks further down see the plots as they are after each
    // step.
    const auto &plots = trend().plots;
    ASSERT_EQ(plots.size(), 3u);
    for (const auto &plot : plots)
        ASSERT_EQ(plot.y.size(), 70u); // before their first values are read
    EXPECT_EQ(plots[0].x.size(), 70u);
    EXPECT_EQ(plots[0].y.front(), 12.5);
    EXPECT_EQ(plots[1].y.front(), 1.25);
    EXPECT_EQ(plots[2].y.front(), 15.625);
    EXPECT_EQ(plots[0].y_axis, VAL_LEFT_YAXIS);
    EXPECT_EQ(plots[2].y_axis, VAL_RIGHT_YAXIS);
    EXPECT_TRUE(trend().x_axis.manual);
    // After 70 s the window as loaded shows the last 60 s, from 10 to 70.
    EXPECT_DOUBLE_EQ(trend().x_axis.min, 10);
    EXPECT_DOUBLE_EQ(trend().x_axis.max, 70);

    ASSERT_TRUE(panelui::operator_set_value(page, PAUSE_SWITCH, 1));
    // Five more samples are measured but held back, so the plots stay at 70 points and the axis
    // does not move. Resuming adds them in one go, and the window moves to 15 to 75.
    panelui::advance_time(5.0);
    EXPECT_EQ(samples_taken(), 75u); // sampling goes on
    EXPECT_EQ(plots[0].x.size(), 70u);
    EXPECT_DOUBLE_EQ(trend().x_axis.max, 70);
    ASSERT_TRUE(panelui::operator_set_value(page, PAUSE_SWITCH, 0));
    EXPECT_EQ(plots[2].x.size(), 75u);
    EXPECT_DOUBLE_EQ(plots[2].x.back(), 75);
    EXPECT_DOUBLE_EQ(trend().x_axis.min, 15);

    ASSERT_TRUE(panelui::operator_set_value(page, TIME_WINDOW, 600));
    // A window longer than the time sampled starts at 0 and not at 75 - 600, so the trace fills it
    // from the left.
    EXPECT_DOUBLE_EQ(trend().x_axis.min, 0);
    EXPECT_DOUBLE_EQ(trend().x_axis.max, 600);
    ASSERT_TRUE(panelui::operator_set_value(page, TIME_WINDOW, 0)); // all
    EXPECT_FALSE(trend().x_axis.manual);
}

TEST_F(logger_page, a_window_chosen_while_paused_applies_on_resume_even_without_new_samples) {
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    start_logging("", 1.0);
    panelui::advance_time(70.0);
    ASSERT_TRUE(panelui::operator_set_value(page, PAUSE_SWITCH, 1));
    // Stopped at once after the pause began, so resuming has no samples to draw. The new window
    // must be applied all the same, and not only as a side effect of drawing.
    ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON)); // nothing held back
    ASSERT_TRUE(panelui::operator_set_value(page, TIME_WINDOW, 600));
    EXPECT_DOUBLE_EQ(trend().x_axis.min, 10); // frozen while paused
    ASSERT_TRUE(panelui::operator_set_value(page, PAUSE_SWITCH, 0));
    EXPECT_DOUBLE_EQ(trend().x_axis.min, 0);
    EXPECT_DOUBLE_EQ(trend().x_axis.max, 600);
}

TEST_F(logger_page, status_texts_are_translated_and_one_sample_is_singular) {
    // Static, because the lambda below captures nothing and hands out pointers into these strings,
    // which have to stay valid after it returns.
    static const std::map<std::string, std::string> german = {
        {"Logging to %s", "Protokoll in %s"},
        {"Logging stopped after 1 sample in %s", "Nach 1 Messung beendet: %s"},
        {"Sampling, no log file", "Messung ohne Protokoll"},
        {"Logging stopped after %s samples", "Nach %d Messungen beendet"}, // wrong conversion: not used
    };
    router().answer(CORE_TRANSLATE, [](void *d) {
        // A text that is not in the table gives a null result, and the page then uses its own
        // English text.
        const auto found = german.find(static_cast<const char *>(d));
        return reinterpret_cast<event_result>(found == german.end() ? nullptr : found->second.c_str());
    });
    start_logging(log);
    panelui::advance_time(0.5);
    ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    ASSERT_TRUE(panelui::operator_press(page, START_BUTTON));
    panelui::advance_time(1.0);
    ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    // The first log ends after one sample and uses the singular text, which has no number to fill
    // in. The last text stays English: its translation has %d where the original has %s, and
    // filling it in would read the argument as the wrong type.
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Protokoll in " + log, "Nach 1 Messung beendet: " + log,
                                        "Messung ohne Protokoll", "Logging stopped after 2 samples"}));
}

TEST_F(logger_page, the_trend_keeps_a_bounded_number_of_points) {
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    start_logging("", 0.05);
    // Past the bound and the slack appends may add before the oldest go.
    const double total = static_cast<double>(TREND_POINTS_MAX + TREND_POINTS_MAX / 8 + 20) * 0.05;
    // Moves in steps of 250 s, that is 5000 samples, because each sample adds several events to
    // the router's record, which is emptied after each step.
    for (double done = 0; done < total; done += 250.0) {
        panelui::advance_time(std::min(250.0, total - done));
        router().clear(); // keep the record small
    }
    double count = 0;
    get_ctrl_val(page, SAMPLE_COUNT, &count);
    EXPECT_GT(count, static_cast<double>(TREND_POINTS_MAX));
    // The limit is a little above TREND_POINTS_MAX: the oldest points go in batches and not one by
    // one, so an eighth more may pile up before a batch is dropped.
    for (const auto &plot : trend().plots)
        EXPECT_LE(plot.x.size(), TREND_POINTS_MAX + TREND_POINTS_MAX / 8);
    // Stop draws the samples of the frame not drawn yet and shows the last count.
    ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    get_ctrl_val(page, SAMPLE_COUNT, &count);
    // The difference to the count is one batch of TREND_POINTS_MAX / 8 + 1 points, which is what a
    // single cut from just over the limit back to TREND_POINTS_MAX removes.
    for (const auto &plot : trend().plots)
        EXPECT_EQ(plot.x.size(), static_cast<std::size_t>(count) - TREND_POINTS_MAX / 8 - 1); // dropped once
    // The tolerance allows for the rounding that adding up many steps of 0.05 s brings.
    EXPECT_NEAR(trend().plots[0].x.back(), count * 0.05, 0.01); // the newest are kept
}

// Sampling faster than the trend's frame rate appends its samples in batches, one
// batch a frame; nothing sampled is left off the trend.
TEST_F(logger_page, fast_sampling_draws_the_trend_in_batches_of_a_frame) {
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    start_logging("", 0.05);
    panelui::advance_time(0.05);
    EXPECT_EQ(trend().plots[0].x.size(), 1u); // the first sample draws at once
    panelui::advance_time(0.15);
    EXPECT_EQ(trend().plots[0].x.size(), 1u); // 0.10 to 0.20 wait for the next frame
    panelui::advance_time(0.05);
    EXPECT_EQ(trend().plots[0].x.size(), 5u); // 0.25: one frame after the first
    panelui::advance_time(0.1);
    double shown = 0;
    get_ctrl_val(page, SAMPLE_COUNT, &shown);
    EXPECT_EQ(shown, 5); // the count, like the trend, changes once a frame
    // The samples at 0.30 and 0.35 s are still waiting for a frame. Stop has to draw them, or the
    // trend and the count would end at 5 of 7.
    ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    for (const auto &plot : trend().plots)
        EXPECT_EQ(plot.x.size(), 7u);
    get_ctrl_val(page, SAMPLE_COUNT, &shown);
    EXPECT_EQ(shown, 7);
}

TEST_F(logger_page, at_most_the_bound_of_samples_is_held_back_while_paused) {
    ASSERT_TRUE(panelui::operator_set_value(page, LOG_TO_FILE, 0));
    start_logging("", 1.0);
    panelui::advance_time(10.0);
    ASSERT_TRUE(panelui::operator_set_value(page, PAUSE_SWITCH, 1));
    // One sample per second, so 30 more than the page may hold back.
    const double paused_for = static_cast<double>(TREND_POINTS_MAX) + 30;
    for (double done = 0; done < paused_for; done += 5000.0) {
        panelui::advance_time(std::min(5000.0, paused_for - done));
        router().clear(); // keep the record small
    }
    // Fatal on purpose: the positions read below rest on these ten points drawn before the pause.
    ASSERT_EQ(trend().plots[0].x.size(), 10u);
    ASSERT_TRUE(panelui::operator_set_value(page, PAUSE_SWITCH, 0));
    // The 30 oldest held back were dropped: the trend jumps from the last drawn to them.
    const auto &x = trend().plots[0].x;
    ASSERT_EQ(x.size(), 10u + TREND_POINTS_MAX);
    EXPECT_DOUBLE_EQ(x[9], 10);
    // Points 1 to 10 were drawn before the pause and the samples at 11 to 40 s were dropped, so
    // the next point lies at 41 s.
    EXPECT_DOUBLE_EQ(x[10], 41);
    EXPECT_DOUBLE_EQ(x.back(), 10 + paused_for);
}

TEST(csv_text, numbers_keep_the_decimal_point_under_a_comma_locale) {
    // Copied into a string because the pointer setlocale returns may be invalid after the next
    // call, which comes right below.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
    log_sample s;
    // Milliseconds since 1970. The moment is 29 February 2000, a leap day in a century year, so
    // the calendar arithmetic is tested along with the numbers.
    s.utc_ms = 951782400123;
    s.seconds = 1.5;
    s.volt = 12.25;
    s.curr = -0.5;
    s.power = 1234.5;
    s.output_state = 2;
    const std::string line = csv_line(s);
    // Put back before the comparison, so the rest of the test program runs under its former locale
    // whatever the outcome. The line itself was built while the comma locale was active.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(line, "2000-02-29T00:00:00.123Z,1.500,12.2500,-0.5000,1234.5000,2,CC\n");
}

TEST(csv_text, timestamps_are_utc_with_milliseconds) {
    EXPECT_EQ(iso_utc(951782400123), "2000-02-29T00:00:00.123Z");
    // One millisecond before 1970 has to round down to second -1 with 999 ms left over. Division
    // that cuts towards zero would give second 0 and a negative remainder.
    EXPECT_EQ(iso_utc(-1), "1969-12-31T23:59:59.999Z");
    // The first 44 characters end just inside "log started", so the comparison leaves the start
    // time out.
    EXPECT_EQ(csv_header(0, "", 0).substr(0, 44), "\"# VELTRA model unknown, firmware unknown, l");
}

} // namespace
