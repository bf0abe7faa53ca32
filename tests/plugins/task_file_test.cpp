// The task-file reader: the line grammar per model, whole files with their maxima and
// plot series, the files that must be refused, the shipped examples, and the replay
// of the fuzzer's corpus.
#include "supply_model.h"
#include "task_check.h"
#include "task_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_view_literals;

namespace {

constexpr int32_t EARLY = 6, LATER = 7;

struct line_case {
    std::string_view line;
    int32_t model;
    task_line kind;
    int32_t reg = 0;
    double volt = 0, curr = 0, time = 0;
    int mode = 0;
};

void PrintTo(const line_case &c, std::ostream *os) {
    *os << '"';
    for (char ch : c.line)
        *os << (ch == '\0' ? std::string("\\0") : std::string(1, ch));
    *os << "\" model " << c.model;
}

class task_lines : public ::testing::TestWithParam<line_case> {};

TEST_P(task_lines, read_as_the_grammar_says) {
    const line_case &c = GetParam();
    task_step step;
    ASSERT_EQ(read_task_line(c.line, c.model, step), c.kind);
    if (c.kind != task_line::step)
        return;
    EXPECT_EQ(step.reg, c.reg);
    EXPECT_EQ(step.volt, c.volt);
    EXPECT_EQ(step.curr, c.curr);
    EXPECT_EQ(step.time, c.time);
    EXPECT_EQ(step.mode, c.mode);
}

constexpr task_line STEP = task_line::step, SKIP = task_line::skipped, BAD = task_line::invalid;

INSTANTIATE_TEST_SUITE_P(
    grammar, task_lines,
    ::testing::Values(
        // comments and blank lines
        line_case{"# a comment", LATER, SKIP}, line_case{"#11 1 1 1", LATER, SKIP},
        line_case{" # not a comment", LATER, BAD}, line_case{"", LATER, SKIP},
        line_case{" \t\r", LATER, SKIP},
        // the register: 11.0 to 255.0, truncated toward zero
        line_case{"10 1 1 1", LATER, BAD}, line_case{"256 1 1 1", LATER, BAD},
        line_case{"255.5 1 1 1", LATER, BAD}, line_case{"10.99 1 1 1", LATER, BAD},
        line_case{"11 1 1 1", LATER, STEP, 11, 1, 1, 1, 3},
        line_case{"255 1 1 1", LATER, STEP, 255, 1, 1, 1, 3},
        line_case{"11.9 1 1 1", LATER, STEP, 11, 1, 1, 1, 3},
        line_case{"1.2e2 1 1 1", LATER, STEP, 120, 1, 1, 1, 3},
        line_case{"+12abc 1 1 1", LATER, STEP, 12, 1, 1, 1, 3}, line_case{"abc 1 1 1", LATER, BAD},
        // four fields required, further ones ignored; any run of blanks separates
        line_case{"11 1 1", LATER, BAD}, line_case{"11", LATER, BAD},
        line_case{"11 1 1 1 RU and more words", LATER, STEP, 11, 1, 1, 1, 4},
        line_case{"\t12\t2.5  0.5\r\n3 \r", LATER, STEP, 12, 2.5, 0.5, 3, 3},
        // a NUL byte ends the line's text
        line_case{"11 1\0 1 1"sv, LATER, BAD}, line_case{"11 1 1 1\0 RU"sv, LATER, STEP, 11, 1, 1, 1, 3},
        line_case{"\0# 11 1 1 1"sv, LATER, SKIP},
        // values read as far as they are decimal numbers, else 0
        line_case{"11 abc xyz q", LATER, STEP, 11, 0, 0, 0, 3},
        line_case{"11 1.5e1 .5 5.", LATER, STEP, 11, 15, 0.5, 5, 3},
        line_case{"11 -2 -0.25 -1", LATER, STEP, 11, -2, -0.25, -1, 3},
        line_case{"11 3V 2A 4s", LATER, STEP, 11, 3, 2, 4, 3},
        line_case{"11 1,5 2 3", LATER, STEP, 11, 1, 2, 3, 3}, // a decimal comma ends the number
        // never what strtod would accept beyond that
        line_case{"11 nan inf 0x0B", LATER, STEP, 11, 0, 0, 0, 3},
        line_case{"11 infinity -nan 1", LATER, STEP, 11, 0, 0, 1, 3}, line_case{"0x0B 1 1 1", LATER, BAD},
        line_case{"nan 1 1 1", LATER, BAD}, line_case{"inf 1 1 1", LATER, BAD},
        line_case{"11 1e-400 1 1", LATER, STEP, 11, 0, 1, 1, 3}, // too small for a double: 0
        // a value that overflows a double refuses the line
        line_case{"11 1e999 1 1", LATER, BAD}, line_case{"11 1 -1e400 1", LATER, BAD},
        line_case{"11 1 1 1e309", LATER, BAD}, line_case{"1e999 1 1 1", LATER, BAD},
        // early models: 0, 1 (a leading integer other than 0, or ON) and 2 (CLR)
        line_case{"11 1 1 1", EARLY, STEP, 11, 1, 1, 1, 0},
        line_case{"11 1 1 1 2", EARLY, STEP, 11, 1, 1, 1, 1},
        line_case{"11 1 1 1 0", EARLY, STEP, 11, 1, 1, 1, 0},
        line_case{"11 1 1 1 -1", EARLY, STEP, 11, 1, 1, 1, 1},
        line_case{"11 1 1 1 0.5", EARLY, STEP, 11, 1, 1, 1, 0},
        line_case{"11 1 1 1 99999999999999999999", EARLY, STEP, 11, 1, 1, 1, 1},
        line_case{"11 1 1 1 On", EARLY, STEP, 11, 1, 1, 1, 1},
        line_case{"11 1 1 1 DONE", EARLY, STEP, 11, 1, 1, 1, 1},
        line_case{"11 1 1 1 OFF", EARLY, STEP, 11, 1, 1, 1, 0},
        line_case{"11 1 1 1 clr", EARLY, STEP, 11, 1, 1, 1, 2},
        line_case{"11 1 1 1 cLr", EARLY, STEP, 11, 1, 1, 1, 0},
        line_case{"11 1 1 1 RU", EARLY, STEP, 11, 1, 1, 1, 0},
        line_case{"11 1 1 1 1CLR", EARLY, STEP, 11, 1, 1, 1, 2},
        // later models: 3, 4 (RU), 5 (RI wins over RU) and 2 (CLR wins over all)
        line_case{"11 1 1 1", LATER, STEP, 11, 1, 1, 1, 3},
        line_case{"11 1 1 1 1", LATER, STEP, 11, 1, 1, 1, 3},
        line_case{"11 1 1 1 ON", LATER, STEP, 11, 1, 1, 1, 3},
        line_case{"11 1 1 1 ru", LATER, STEP, 11, 1, 1, 1, 4},
        line_case{"11 1 1 1 RI", LATER, STEP, 11, 1, 1, 1, 5},
        line_case{"11 1 1 1 RU+RI", LATER, STEP, 11, 1, 1, 1, 5},
        line_case{"11 1 1 1 RUCLR", LATER, STEP, 11, 1, 1, 1, 2},
        line_case{"11 1 1 1 Clr", LATER, STEP, 11, 1, 1, 1, 2},
        line_case{"11 1 1 1 cLR", LATER, STEP, 11, 1, 1, 1, 3},
        line_case{"11 1 1 1 rI", LATER, STEP, 11, 1, 1, 1, 5},
        // a model that never answered (0) is an early model
        line_case{"11 1 1 1 RU", 0, STEP, 11, 1, 1, 1, 0}));

// Reads `text` into a fresh task.
struct read_result {
    std::unique_ptr<task> t = std::make_unique<task>();
    task_outcome outcome;
};
read_result read_text(const std::string &text, int32_t model = LATER) {
    read_result r;
    std::istringstream in(text);
    r.outcome = read_task(in, model, *r.t);
    return r;
}

template <typename T> std::vector<double> points(const T *series, const task &t) {
    return std::vector<double>(series, series + 2 * t.step_count + 1);
}

TEST(task_file, only_comments_and_blank_lines_make_an_empty_task) {
    auto r = read_text("# nothing\n\n   \n#11 1 1 1\n");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    EXPECT_EQ(r.t->step_count, 0);
    EXPECT_EQ(r.t->max_reg, 12);
    EXPECT_EQ(r.t->min_reg, 255);
    EXPECT_EQ(r.t->total_time, 0.0);
}

TEST(task_file, times_give_end_times_and_the_time_series) {
    auto r = read_text("11 2 0.5 1\n12 4 1.5 2\n13 3 1.0 3\n");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    const task &t = *r.t;
    EXPECT_EQ(t.steps[0].end_time, 1);
    EXPECT_EQ(t.steps[1].end_time, 3);
    EXPECT_EQ(t.steps[2].end_time, 6);
    EXPECT_EQ(t.total_time, 6);
    EXPECT_EQ(points(t.time_points, t), (std::vector<double>{0, 0, 1, 1, 3, 3, 6}));
    // Point 0 closes the cycle at the last step's level.
    EXPECT_EQ(points(t.volt_points, t), (std::vector<double>{3, 2, 2, 4, 4, 3, 3}));
    EXPECT_EQ(points(t.curr_points, t), (std::vector<double>{1.0, 0.5, 0.5, 1.5, 1.5, 1.0, 1.0}));
    EXPECT_EQ(t.max_volt, 4);
    EXPECT_EQ(t.max_curr, 1.5);
}

TEST(task_file, registers_give_the_register_series) {
    auto r = read_text("20 1 1 1\n21 1 1 1\n22 1 1 1\n");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    const task &t = *r.t;
    EXPECT_EQ(points(t.reg_points, t), (std::vector<double>{20, 20, 21, 21, 22, 22, 23}));
    EXPECT_EQ(t.min_reg, 20);
    EXPECT_EQ(t.max_reg, 23);
}

TEST(task_file, registers_out_of_order_keep_file_order_and_end_at_the_largest_plus_one) {
    auto r = read_text("30 1 1 1\n20 2 1 1\n25 3 1 1\n20 4 1 1\n");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    const task &t = *r.t;
    EXPECT_EQ(points(t.reg_points, t), (std::vector<double>{30, 30, 20, 20, 25, 25, 20, 20, 31}));
    EXPECT_EQ(t.min_reg, 20);
    EXPECT_EQ(t.max_reg, 31);
}

TEST(task_file, ramps_start_from_the_step_before_and_the_first_from_the_last) {
    // Step 0 ramps the voltage: it starts from the last step's voltage. Step 2 ramps
    // the current from step 1's current.
    auto r = read_text("11 10 1 2 RU\n12 20 2 2\n13 5 4 2 RI\n");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    const task &t = *r.t;
    EXPECT_EQ(points(t.volt_points, t), (std::vector<double>{5, 5, 10, 20, 20, 5, 5}));
    EXPECT_EQ(points(t.curr_points, t), (std::vector<double>{4, 1, 1, 2, 2, 2, 4}));
    // On an early model the same words are no ramps.
    auto early = read_text("11 10 1 2 RU\n12 20 2 2\n13 5 4 2 RI\n", EARLY);
    EXPECT_EQ(points(early.t->volt_points, *early.t), (std::vector<double>{5, 10, 10, 20, 20, 5, 5}));
}

// Plot series worked out by hand from the file, point by point: step i is drawn
// from point 2i+1 to 2i+2, point 0 starts the cycle at the last step's levels.
struct series_case {
    const char *name;
    std::string text;
    int32_t model;
    std::vector<double> time, reg, volt, curr;
};

void PrintTo(const series_case &c, std::ostream *os) { *os << c.name; }

class plot_series : public ::testing::TestWithParam<series_case> {};

TEST_P(plot_series, are_the_points_worked_out_by_hand) {
    const series_case &c = GetParam();
    auto r = read_text(c.text, c.model);
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    const task &t = *r.t;
    EXPECT_EQ(points(t.time_points, t), c.time);
    EXPECT_EQ(points(t.reg_points, t), c.reg);
    EXPECT_EQ(points(t.volt_points, t), c.volt);
    EXPECT_EQ(points(t.curr_points, t), c.curr);
    EXPECT_EQ(task_fault(t, c.model), "");
}

INSTANTIATE_TEST_SUITE_P(files, plot_series,
                         ::testing::Values(
                             // The first step ramps from the last one's voltage; CLR holds the levels
                             // before it and takes no time; RI ramps the current from the held level.
                             series_case{"ramps_and_clr",
                                         "11 10 1 2 RU\n12 20 2 3 CLR\n13 5 4 1 RI\n",
                                         LATER,
                                         {0, 0, 2, 2, 2, 2, 3},
                                         {11, 11, 12, 12, 13, 13, 14},
                                         {5, 5, 10, 10, 10, 5, 5},
                                         {4, 1, 1, 1, 1, 1, 4}},
                             // Registers out of order: the graph over registers joins them in file order
                             // and ends at the largest plus one; a ramp in the middle starts at the
                             // level of the step before it in the file.
                             series_case{"out_of_order_registers",
                                         "30 1 0.5 1\n20 3 0.5 2 RU\n25 2 1.5 1 ru\n",
                                         LATER,
                                         {0, 0, 1, 1, 3, 3, 4},
                                         {30, 30, 20, 20, 25, 25, 31},
                                         {2, 1, 1, 1, 3, 3, 2},
                                         {1.5, 0.5, 0.5, 0.5, 0.5, 1.5, 1.5}},
                             // On an early model RU is no ramp; CLR holds there too, and the cycle
                             // starts again from the last level set.
                             series_case{"early_model_has_no_ramps",
                                         "11 10 1 2 RU\n12 20 2 3 CLR\n",
                                         EARLY,
                                         {0, 0, 2, 2, 2},
                                         {11, 11, 12, 12, 13},
                                         {10, 10, 10, 10, 10},
                                         {1, 1, 1, 1, 1}},
                             // One step ramping the current ramps from itself: a level.
                             series_case{"one_step_ramps_from_itself",
                                         "40 4 2 3 RURI\n",
                                         LATER,
                                         {0, 0, 3},
                                         {40, 40, 41},
                                         {4, 4, 4},
                                         {2, 2, 2}},
                             // The same register twice, times of 0 and a negative voltage.
                             series_case{"repeated_register_and_zero_times",
                                         "20 -1 0 0 RU\n20 2 1 0\n",
                                         LATER,
                                         {0, 0, 0, 0, 0},
                                         {20, 20, 20, 20, 21},
                                         {2, 2, -1, 2, 2},
                                         {1, 0, 0, 1, 1}},
                             // Nothing but comments: one point at the start.
                             series_case{"empty", "# nothing\n", LATER, {0}, {12}, {0}, {0}}),
                         [](const auto &info) { return info.param.name; });

TEST(task_file, a_clr_step_is_drawn_holding_the_level_before_it_and_taking_no_time) {
    // Step 1 is CLR: the instrument holds step 0's 2 V and 0.5 A, for no time.
    auto r = read_text("11 2 0.5 1\n12 5 1 2 CLR\n13 3 1.0 3\n");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    const task &t = *r.t;
    EXPECT_EQ(points(t.time_points, t), (std::vector<double>{0, 0, 1, 1, 1, 1, 4}));
    EXPECT_EQ(points(t.volt_points, t), (std::vector<double>{3, 2, 2, 2, 2, 3, 3}));
    EXPECT_EQ(points(t.curr_points, t), (std::vector<double>{1, 0.5, 0.5, 0.5, 0.5, 1, 1}));
    EXPECT_EQ(points(t.reg_points, t), (std::vector<double>{11, 11, 12, 12, 13, 13, 14}));
    // The step table is the file's: the CLR step keeps its own values and time.
    EXPECT_EQ(t.steps[1].volt, 5);
    EXPECT_EQ(t.steps[1].end_time, 3);
    EXPECT_EQ(t.total_time, 6);
    EXPECT_EQ(t.max_volt, 5);

    // A cycle that ends with CLR steps comes back from the last level that was set.
    auto ending = read_text("11 2 0.5 1\n12 5 1 2 CLR\n13 6 1 2 clr\n", EARLY);
    ASSERT_EQ(ending.outcome.status, task_status::accepted);
    EXPECT_EQ(points(ending.t->volt_points, *ending.t), (std::vector<double>{2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(points(ending.t->time_points, *ending.t), (std::vector<double>{0, 0, 1, 1, 1, 1, 1}));
    // Only CLR steps: nothing was set, so the level is 0.
    auto only = read_text("11 2 0.5 1 CLR\n");
    EXPECT_EQ(points(only.t->volt_points, *only.t), (std::vector<double>{0, 0, 0}));
}

TEST(task_file, lines_may_end_with_a_lone_cr_as_with_lf_or_cr_lf) {
    for (const char *text : {"11 1 1 1\r12 2 2 2\r13 3 3 3\r", "11 1 1 1\r\n12 2 2 2\r\r13 3 3 3",
                             "# saved\r11 1 1 1\n12 2 2 2\r\n13 3 3 3\r"}) {
        SCOPED_TRACE(text);
        auto r = read_text(text);
        ASSERT_EQ(r.outcome.status, task_status::accepted);
        ASSERT_EQ(r.t->step_count, 3);
        EXPECT_EQ(r.t->steps[2].reg, 13);
        EXPECT_EQ(r.t->steps[2].volt, 3);
    }
    // A bad line is found at its own line number.
    auto bad = read_text("11 1 1 1\r# note\r256 1 1 1\r13 3 3 3\r");
    EXPECT_EQ(bad.outcome.status, task_status::invalid_line);
    EXPECT_EQ(bad.outcome.line, 3);
}

struct refused_case {
    const char *name;
    std::string text;
    task_status status;
    long line;
};

class refused_files : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_files, are_refused_at_the_line_that_breaks_them) {
    const refused_case &c = GetParam();
    auto r = read_text(c.text);
    EXPECT_EQ(r.outcome.status, c.status);
    EXPECT_EQ(r.outcome.line, c.line);
}

std::string steps(int count) {
    std::string text = "# many steps\n";
    for (int i = 0; i < count; ++i)
        text += std::to_string(11 + i % 245) + " 1 1 1\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    cases, refused_files,
    ::testing::Values(refused_case{"register_out_of_range", "11 1 1 1\n# fine\n256 1 1 1\n",
                                   task_status::invalid_line, 3},
                      refused_case{"three_fields", "11 1 1 1\n12 1 1\n", task_status::invalid_line, 2},
                      refused_case{"overflowing_voltage", "11 1e999 1 1\n", task_status::invalid_line, 1},
                      refused_case{"times_whose_sum_overflows", "11 1 1 1e308\n12 1 1 1e308\n",
                                   task_status::invalid_line, 2},
                      refused_case{"more_than_245_steps", steps(246), task_status::too_many_steps, 247}),
    [](const auto &info) { return info.param.name; });

TEST(task_file, takes_245_steps) {
    auto r = read_text(steps(245));
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    EXPECT_EQ(r.t->step_count, 245);
    EXPECT_EQ(r.t->reg_points[2 * 245], 256);
}

TEST(task_file, a_line_of_any_length_is_one_line) {
    // Past 4095 characters the rest of the line is still the same line: its later
    // words are ignored fields, never a step of their own.
    auto r = read_text("11 1 1 1 RU" + std::string(5000, ' ') + "12 2 2 2\n");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    EXPECT_EQ(r.t->step_count, 1);
    EXPECT_EQ(r.t->steps[0].mode, 4);
    // A comment that long stays a comment: its rest read as a line would be refused.
    auto long_comment = read_text("#" + std::string(10000, 'x') + " 12 2 2 2\n13 3 3 3\n");
    ASSERT_EQ(long_comment.outcome.status, task_status::accepted);
    ASSERT_EQ(long_comment.t->step_count, 1);
    EXPECT_EQ(long_comment.t->steps[0].reg, 13);
}

TEST(task_file, a_byte_order_mark_and_missing_last_line_end_are_accepted) {
    auto r = read_text("\xEF\xBB\xBF# saved by an editor\r\n11 1 1 1\r\n12 2 2 2");
    ASSERT_EQ(r.outcome.status, task_status::accepted);
    EXPECT_EQ(r.t->step_count, 2);
    EXPECT_EQ(r.t->steps[1].volt, 2);
}

// Paths that nobody can read, root included (the tests run as root in CI).
TEST(task_file, a_file_that_cannot_be_read_is_refused) {
    temp_dir dir;
    const std::string good = dir.write("good.task", "11 1 1 1\n");
    fs::create_symlink(dir.path() + "/gone.task", dir.path() + "/dangling.task");
    fs::create_symlink(dir.path() + "/loop_b.task", dir.path() + "/loop_a.task");
    fs::create_symlink(dir.path() + "/loop_a.task", dir.path() + "/loop_b.task");
    for (const std::string &path : {dir.path() + "/missing.task", dir.path(), dir.path() + "/dangling.task",
                                    dir.path() + "/loop_a.task", good + "/under_a_file.task"}) {
        auto t = std::make_unique<task>();
        EXPECT_EQ(read_task_file(path, LATER, *t).status, task_status::unreadable) << path;
    }
    auto t = std::make_unique<task>();
    EXPECT_EQ(read_task_file(good, LATER, *t).status, task_status::accepted);
}

std::vector<fs::path> files_in(const fs::path &dir) {
    std::vector<fs::path> out;
    for (const auto &entry : fs::directory_iterator(dir))
        out.push_back(entry.path());
    return out;
}

TEST(task_file, the_examples_read_on_either_model) {
    const auto examples = files_in(fs::path(PROJECT_DIR) / "examples/tasks");
    ASSERT_EQ(examples.size(), 3u);
    for (const fs::path &file : examples)
        for (int32_t model : {EARLY, LATER}) {
            auto t = std::make_unique<task>();
            ASSERT_EQ(read_task_file(file, model, *t).status, task_status::accepted) << file;
            EXPECT_EQ(t->step_count, 10) << file; // registers 11..20, the sequence's default range
            EXPECT_EQ(task_fault(*t, model), "") << file;
        }
}

TEST(task_file, a_fresh_simulated_instrument_holds_the_ramp_example) {
    for (int32_t model : {EARLY, LATER}) {
        auto t = std::make_unique<task>();
        ASSERT_EQ(read_task_file(PROJECT_DIR "/examples/tasks/ramp.task", model, *t).status,
                  task_status::accepted);
        sim::configuration config;
        config.model = model;
        const sim::supply fresh(config);
        for (int i = 0; i < t->step_count; ++i) {
            const task_step &s = t->steps[i];
            const sim::step &held = fresh.register_at(s.reg);
            EXPECT_EQ(held.volt, s.volt) << s.reg;
            EXPECT_EQ(held.curr, s.curr) << s.reg;
            EXPECT_EQ(held.time, s.time) << s.reg;
            EXPECT_EQ(held.mode, s.mode) << s.reg;
        }
        EXPECT_EQ(fresh.register_at(21).volt, 0.0);
    }
}

// The fuzzer's seed corpus: each input read as it should be on either model, and
// every accepted one consistent.
TEST(task_file, the_fuzz_corpus_reads_as_expected) {
    struct seed {
        const char *file;
        task_status status;
        long count_or_line; // steps when accepted, else the refused line
    };
    const seed seeds[] = {
        {"binary.task", task_status::invalid_line, 1}, // a NUL byte ends the first line early
        {"bom_crlf.task", task_status::accepted, 2},
        {"capacity.task", task_status::accepted, 245},
        {"comments_only.task", task_status::accepted, 0},
        {"indented_comment.task", task_status::invalid_line, 1},
        {"long_line.task", task_status::accepted, 1},
        {"odd_numbers.task", task_status::accepted, 3},
        {"out_of_order.task", task_status::accepted, 4},
        {"overflow.task", task_status::invalid_line, 1},
        {"sum_overflow.task", task_status::invalid_line, 2},
        {"too_many.task", task_status::too_many_steps, 246},
    };
    const fs::path corpus = fs::path(FIXTURE_DIR) / "task_corpus";
    EXPECT_EQ(files_in(corpus).size(), std::size(seeds)); // a new seed gets its row here
    for (const seed &s : seeds)
        for (int32_t model : {EARLY, LATER}) {
            SCOPED_TRACE(std::string(s.file) + " model " + std::to_string(model));
            auto t = std::make_unique<task>();
            const task_outcome outcome = read_task_file(corpus / s.file, model, *t);
            ASSERT_EQ(outcome.status, s.status);
            if (s.status == task_status::accepted) {
                EXPECT_EQ(t->step_count, s.count_or_line);
                EXPECT_EQ(task_fault(*t, model), "");
            } else {
                EXPECT_EQ(outcome.line, s.count_or_line);
            }
        }
}

} // namespace
