// The sequence page as its own host: a recording router plays the instrument.
#include "comma_locale.h"
#include "core_events.h"
#include "device_events.h"
#include "failing_view.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "temp_dir.h"

#include "../../plugins/cadence/cadence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// What the simulated instrument holds for one register. Modes 4 and 5 ramp the voltage and the
// current, mode 3 jumps to both values, and a time of 0 stands for the page's default time.
struct instrument_step {
    double volt, curr, time;
    int32_t mode;
};

// Hosts one page between a panel model and a recording router. Requests from the page are answered
// from steps and status, and everything it sends is recorded for the checks. SetUp stops short of
// making the page, so a test can first choose model, firmware and other answers and then call
// create().
class cadence_page : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        // The router is one shared instance, and its answers capture the fixture that set them. A
        // fresh one drops the answers of the test before, whose fixture is gone.
        router() = recording_router{};
        router().answer_value(GET_VOLT_MAX, 30.0);
        router().answer_value(GET_CURR_MAX, 5.0);
        // The map is looked up when the request comes, so a test may fill or change steps after
        // create(). A register that is not in the map is still answered, with the record left as
        // the page sent it.
        router().answer(GET_SEQ_STEP, [this](void *data) {
            auto *record = static_cast<step_record *>(data);
            auto it = steps.find(record->reg);
            if (it != steps.end()) {
                record->volt = it->second.volt;
                record->curr = it->second.curr;
                record->time = it->second.time;
                record->mode = it->second.mode;
            }
            return event_result{0};
        });
        router().answer(GET_STATUS, [this](void *data) {
            *static_cast<int32_t *>(data) = status;
            return event_result{0};
        });
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        // The directory must be known before the page is created, because the panel file is loaded
        // from it. The 2 is the module's id, which also appears in the title of its popups.
        module.init(2, directory.c_str());
    }
    static recording_router &router() { return recording_router::instance(); }

    void answer_instrument(int32_t model, std::string firmware) {
        router().answer_value(GET_MODEL, model);
        router().answer_text(GET_FIRMWARE_VERSION, firmware);
    }
    // The default is a later model with firmware above 3.001, so the sequence controls are usable
    // unless a test asks for something else. The answers go in first because the page asks for
    // model and firmware while it is being created.
    void create(int32_t model = 7, std::string firmware = "3.102 firmware") {
        answer_instrument(model, firmware);
        create_page(module);
    }
    // Creates the page of `m`; the requests it sent are kept in creation_requests.
    void create_page(plugin_module &m) {
        // A handle of 0 or below means the panel was not loaded. The ASSERT leaves just this
        // helper, not the test that called it.
        page = static_cast<int>(m.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
        creation_requests = router().ids();
        // Counts in the tests start after creation. Clearing drops the recorded requests but keeps
        // the answers, which later draws still need.
        router().clear();
    }
    // Sets the controls from the program side, which draws nothing and sends nothing; a test
    // redraws afterwards. The page raises the minimum of the last register to the first one, so it
    // is put back to 11 here to let a test write an empty range such as 15 to 12.
    void range(int first, int last) {
        set_ctrl_val(page, FIRST_REGISTER, first);
        set_ctrl_attribute(page, LAST_REGISTER, ATTR_MIN_VALUE, 11.0);
        set_ctrl_val(page, LAST_REGISTER, last);
    }
    // Pressing reload empties the step cache, so the draw asks again for each register in the
    // range.
    void redraw() { panelui::operator_press(page, RELOAD_BUTTON); }
    // A commit of the axis switch with its own value: a redraw that keeps the cache.
    void redraw_keeping_cache() {
        panelui::operator_set_value(page, TIME_AXIS_SWITCH, value(TIME_AXIS_SWITCH));
    }
    const panelui::control &graph(int id) { return *panelui::find_control(page, id); }
    // Both profiles as drawn: x, voltage and current points (empty when nothing is drawn).
    std::vector<std::vector<double>> drawn() {
        const auto &volt = graph(VOLT_GRAPH).plots, &curr = graph(CURR_GRAPH).plots;
        if (volt.empty() || curr.empty())
            return {};
        return {volt[0].x, volt[0].y, curr[0].y};
    }
    // Counts since the last clear(), so a test that draws several times sees a running total, such
    // as 5, 5, 10.
    size_t step_requests() { return router().of(GET_SEQ_STEP).size(); }
    int attribute(int control, int attr) {
        // Starts at -1, so an attribute that was not written cannot pass for 0 or 1.
        int v = -1;
        get_ctrl_attribute(page, control, attr, &v);
        return v;
    }
    int value(int control) {
        int v = 0;
        get_ctrl_val(page, control, &v);
        return v;
    }
    // The tab event carries the handle of the panel now shown. The page's own handle means shown,
    // and a different one, here page + 50, means hidden.
    void show_page(bool shown) {
        panelui::find_panel(page)->callback(page, EVENT_TAB_CHANGED, nullptr, shown ? page : page + 50, 0);
    }

    plugin_module module = plugin_module::fresh_copy("cadence");
    // Must stay declared after module, since members are initialised in that order and this one
    // calls it.
    const std::string directory = module.staged_dir();
    std::map<int, instrument_step> steps;
    int32_t status = 0;
    int32_t parent = 0;
    int page = 0;
    // The requests of the page's creation in the order they were sent, saved before the router is
    // cleared.
    std::vector<int32_t> creation_requests;
};

// Register 11 jumps to 5 V and 1 A; register 12 ramps the voltage to 8 V and jumps to 2 A.
TEST_F(cadence_page, the_worked_example_over_registers) {
    create();
    steps[11] = {5.0, 1.0, 0, 3};
    steps[12] = {8.0, 2.0, 0, 4};
    range(11, 12);
    redraw();
    EXPECT_EQ(step_requests(), 2u);
    const auto &volt = graph(VOLT_GRAPH), &curr = graph(CURR_GRAPH);
    ASSERT_EQ(volt.plots.size(), 1u);
    ASSERT_EQ(curr.plots.size(), 1u);
    // Each register spans from its number to the next, so 11..12 ends at 13. The first point is
    // where the sequence ends, 8 V. Register 11 drops to 5 and holds it from 11 to 12, then
    // register 12 starts at 5 and climbs to 8 at 13. The current has no ramp, so it goes 2, 1, 1,
    // 2, 2.
    EXPECT_EQ(volt.plots[0].x, (std::vector<double>{11, 11, 12, 12, 13}));
    EXPECT_EQ(volt.plots[0].y, (std::vector<double>{8, 5, 5, 5, 8}));
    EXPECT_EQ(curr.plots[0].y, (std::vector<double>{2, 1, 1, 2, 2}));
    EXPECT_EQ(volt.plots[0].style, VAL_FAT_LINE);
    EXPECT_EQ(volt.plots[0].color, 0xFF0000);
    EXPECT_EQ(curr.plots[0].color, 0x00FF00);
    // Each trace is named in its graph's legend.
    EXPECT_EQ(volt.plots[0].name, "Sequence voltage");
    EXPECT_EQ(curr.plots[0].name, "Sequence current");
    EXPECT_TRUE(volt.x_axis.manual);
    EXPECT_EQ(volt.x_axis.min, 11);
    EXPECT_EQ(volt.x_axis.max, 13);
    EXPECT_EQ(volt.y_axis.max, 8.0);
    EXPECT_EQ(curr.y_axis.max, 2.0);
    // Below 10 V the voltage graph starts at 362 and is 315 wide. From 10 V on it starts at 356
    // and is 321 wide; both end at 677, so only the left edge moves.
    EXPECT_EQ(volt.left, 362);
    EXPECT_EQ(volt.width, 315);
    EXPECT_EQ(curr.left, 362);
    EXPECT_EQ(curr.width, 316);
    EXPECT_EQ(volt.x_precision, 0);
}

// One range of registers and the drawing expected from it. With an empty x the test stops after
// checking that nothing was drawn or asked, so the remaining fields of such a case are not looked
// at.
struct display_case {
    const char *name;
    std::map<int, instrument_step> steps;
    int first, last;
    bool over_time;
    std::vector<double> x, volt; // expected points (empty x: no plot)
    double x_max, volt_axis_max;
    int left, width, style;
};

class sequence_display : public cadence_page, public ::testing::WithParamInterface<display_case> {};

TEST_P(sequence_display, draws_as_expected) {
    const display_case &c = GetParam();
    create();
    steps = c.steps;
    // Used for steps whose own time is 0. It has no effect on the cases drawn over registers.
    set_ctrl_val(page, DEFAULT_TIME, 2.5);
    set_ctrl_val(page, TIME_AXIS_SWITCH, c.over_time ? 1 : 0);
    range(c.first, c.last);
    redraw();
    const auto &volt = graph(VOLT_GRAPH);
    if (c.x.empty()) {
        EXPECT_TRUE(volt.plots.empty());
        EXPECT_TRUE(graph(CURR_GRAPH).plots.empty());
        EXPECT_FALSE(volt.x_axis.manual); // axes untouched
        EXPECT_EQ(step_requests(), 0u);
        return;
    }
    ASSERT_EQ(volt.plots.size(), 1u);
    // The X axes name what they show, in the Tasks page's words.
    EXPECT_EQ(volt.x_axis.caption, c.over_time ? "Time (s)" : "Register");
    EXPECT_EQ(graph(CURR_GRAPH).x_axis.caption, volt.x_axis.caption);
    EXPECT_EQ(volt.plots[0].x, c.x);
    EXPECT_EQ(volt.plots[0].y, c.volt);
    EXPECT_EQ(volt.x_axis.max, c.x_max);
    EXPECT_EQ(volt.y_axis.max, c.volt_axis_max);
    EXPECT_EQ(volt.left, c.left);
    EXPECT_EQ(volt.width, c.width);
    EXPECT_EQ(volt.plots[0].style, c.style);
    EXPECT_EQ(volt.x_precision, c.over_time ? -1 : 0);
}

// Equal steps in mode 3 starting at register 11, so the profile is a flat line and a case can look
// at the number of registers alone.
std::map<int, instrument_step> many(int count) {
    std::map<int, instrument_step> out;
    for (int r = 11; r < 11 + count; ++r)
        out[r] = {1.0, 1.0, 0, 3};
    return out;
}

std::vector<double> flat(size_t points, double v) { return std::vector<double>(points, v); }

// The start point, then both ends of each register: first 11 and count 2 give 11, 11, 12, 12, 13.
// That is 2 * count + 1 points, hence flat(99) for 49 registers and flat(101) for 50.
std::vector<double> register_axis(int first, int count) {
    std::vector<double> x{double(first)};
    for (int r = first; r < first + count; ++r) {
        x.push_back(r);
        x.push_back(r + 1);
    }
    return x;
}

// In over_time register 11 holds 2 V from 0 to 1 s, and register 12 has time 0, so it ramps to 6 V
// over the default 2.5 s and ends at 3.5 s. Register 13 holds: it adds no time and stays at 6 V,
// so the profile also starts at 6, though its 9 V still sets the axis maximum. With no voltage
// above 0 the axis maximum is 0.1. Fat lines turn thin at 50 registers.
INSTANTIATE_TEST_SUITE_P(
    table, sequence_display,
    ::testing::Values(display_case{"one_register",
                                   {{20, {4, 1, 0, 3}}},
                                   20,
                                   20,
                                   false,
                                   {20, 20, 21},
                                   {4, 4, 4},
                                   21,
                                   4.0,
                                   362,
                                   315,
                                   VAL_FAT_LINE},
                      display_case{"first_above_last", {}, 15, 12, false, {}, {}, 0, 0, 0, 0, 0},
                      display_case{"no_positive_voltage",
                                   {{11, {0, 1, 0, 3}}, {12, {-2, 1, 0, 3}}},
                                   11,
                                   12,
                                   false,
                                   {11, 11, 12, 12, 13},
                                   {-2, 0, 0, -2, -2},
                                   13,
                                   0.1,
                                   362,
                                   315,
                                   VAL_FAT_LINE},
                      display_case{"exactly_ten_volts_is_wide",
                                   {{11, {10, 1, 0, 3}}},
                                   11,
                                   11,
                                   false,
                                   {11, 11, 12},
                                   {10, 10, 10},
                                   12,
                                   10.0,
                                   356,
                                   321,
                                   VAL_FAT_LINE},
                      // over time: 1 s, then a step of time 0 (the default 2.5 s), then a hold of no time
                      display_case{"over_time",
                                   {{11, {2, 1, 1, 3}}, {12, {6, 1, 0, 4}}, {13, {9, 1, 5, 2}}},
                                   11,
                                   13,
                                   true,
                                   {0, 0, 1, 1, 3.5, 3.5, 3.5},
                                   {6, 2, 2, 2, 6, 6, 6},
                                   3.5,
                                   9.0,
                                   362,
                                   315,
                                   VAL_FAT_LINE},
                      display_case{"forty_nine_registers", many(49), 11, 59, false, register_axis(11, 49),
                                   flat(99, 1.0), 60, 1.0, 362, 315, VAL_FAT_LINE},
                      display_case{"fifty_registers", many(50), 11, 60, false, register_axis(11, 50),
                                   flat(101, 1.0), 61, 1.0, 362, 315, VAL_THIN_LINE}),
    [](const auto &info) { return std::string(info.param.name); });

// The last register gives the starting point, 7 V and 3 A. Register 11 ramps the voltage from 7 to
// 4 while the current jumps to 1. Register 12 then jumps to 7 V and ramps the current from 1 to 3.
TEST_F(cadence_page, a_first_ramp_starts_where_the_sequence_ends) {
    create();
    steps[11] = {4, 1, 0, 4}; // ramp voltage from the end of the sequence
    steps[12] = {7, 3, 0, 5}; // ramp current
    range(11, 12);
    redraw();
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].y, (std::vector<double>{7, 7, 4, 7, 7}));
    EXPECT_EQ(graph(CURR_GRAPH).plots[0].y, (std::vector<double>{3, 1, 1, 1, 3}));
}

// One pair of model and firmware with what the page must dim, show and wake for it.
struct capability_case {
    const char *name;
    int32_t model;
    const char *firmware;                // nullptr: neither model nor firmware answered
    std::vector<int> dimmed_at_creation; // in the order they are dimmed
    bool later_selector_shown;
    std::vector<int> usable_with_switch_on; // command controls undimmed by the switch
};
// Lets the test framework print the case by name instead of as raw bytes.
void PrintTo(const capability_case &c, std::ostream *os) { *os << c.name; }

// The page's panel file with nothing dimmed as loaded, so that every dimmed control
// is one the page dimmed.
std::string undimmed(const std::string &panel_file) {
    // Copies the file line by line without the lines that begin with "Dimmed". A file that cannot
    // be opened gives an empty string.
    std::ifstream in(panel_file);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("Dimmed", 0) != 0)
            out += line + "\n";
    return out;
}

// Records, in order, each control that an attribute write turns dimmed.
class dimming_recorder : public panelui::observer {
public:
    // Registers itself as the model's observer for its lifetime. The destructor takes it out
    // again, so the model keeps no pointer to a dead object once the scope ends.
    dimming_recorder() { panelui::set_observer(this); }
    ~dimming_recorder() override { panelui::set_observer(nullptr); }
    void panel_loaded(int) override {}
    void panel_changed(int) override {}
    void control_changed(int panel, int control, panelui::change what) override {
        if (what != panelui::change::attributes)
            return;
        const bool now = panelui::find_control(panel, control)->dimmed;
        // A control not seen before starts as undimmed here. One that was dimmed in the panel file
        // would thus be recorded at its first attribute write, which is why the test loads a file
        // without dimmed controls.
        bool &before = was_dimmed[{panel, control}];
        // Only the change from undimmed to dimmed counts, so dimming a control twice in a row
        // records it once.
        if (now && !before)
            dimmed.push_back(control);
        before = now;
    }
    std::vector<int> dimmed;

private:
    std::map<std::pair<int, int>, bool> was_dimmed;
};

class capabilities : public cadence_page, public ::testing::WithParamInterface<capability_case> {
protected:
    // Keeps the order of the list below, and the expected lists follow it: all five commands are
    // 10, 16, 9, 6, 7, and without COMMAND_TOGGLE, which is 16, they are 10, 9, 6, 7.
    std::vector<int> usable_commands() {
        std::vector<int> usable;
        for (int control :
             {COMMAND_BUTTON_0, COMMAND_TOGGLE, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4})
            if (!attribute(control, ATTR_DIMMED))
                usable.push_back(control);
        return usable;
    }
};

TEST_P(capabilities, decide_what_the_operator_may_use) {
    const capability_case &c = GetParam();
    // A module as first loaded (model and firmware not yet known) on a panel file
    // without dimmed controls.
    temp_dir dir;
    dir.write("cadencep.uir", undimmed(directory + "cadencep.uir"));
    const std::string path = dir.path() + "/";
    plugin_module fresh = plugin_module::fresh_copy("cadence", dir.path());
    fresh.init(2, path.c_str());
    if (c.firmware)
        answer_instrument(c.model, c.firmware);
    {
        dimming_recorder recorder;
        create_page(fresh);
        EXPECT_EQ(recorder.dimmed, c.dimmed_at_creation);
    }
    // The same four requests go out in the same order for each case, also when model and firmware
    // stay unanswered.
    EXPECT_EQ(creation_requests,
              (std::vector<int32_t>{GET_VOLT_MAX, GET_CURR_MAX, GET_FIRMWARE_VERSION, GET_MODEL}));
    double max = 0;
    get_ctrl_attribute(page, STEP_VOLT, ATTR_MAX_VALUE, &max);
    EXPECT_EQ(max, 30.0);
    get_ctrl_attribute(page, STEP_CURR, ATTR_MAX_VALUE, &max);
    EXPECT_EQ(max, 5.0);
    EXPECT_EQ(attribute(LATER_MODE_SELECTOR, ATTR_VISIBLE), c.later_selector_shown ? 1 : 0);
    EXPECT_EQ(attribute(EARLY_MODE_SELECTOR, ATTR_VISIBLE), c.later_selector_shown ? 0 : 1);

    // On, off and on again: switching off dims all five commands, and switching on must wake just
    // those the model and firmware allow, not simply all of them.
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    EXPECT_EQ(usable_commands(), c.usable_with_switch_on);
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 0);
    EXPECT_TRUE(usable_commands().empty());
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    EXPECT_EQ(usable_commands(), c.usable_with_switch_on);
}

// Control ids in the order the page dims them. Of the commands, 16, 9, 7 and 6 are in the list and
// 10 is not, so with the switch on 10 alone can be used.
const std::vector<int> not_sequence_capable{3, 14, 13, 12, 18, 20, 19, 21, 8, 32, 33, 16, 9, 7, 6};

// Two limits are tested from both sides. An early model gets COMMAND_TOGGLE from 1.003 on, so
// 1.002 dims control 16. A later model gets the sequence controls from 3.001 on, so 3.0009 is
// still too low. Blanks before the number and text after it do not matter. With nothing answered
// the page behaves like an early model with old firmware.
INSTANTIATE_TEST_SUITE_P(
    table, capabilities,
    ::testing::Values(capability_case{"early_1_002", 6, "1.002", {16}, false, {10, 9, 6, 7}},
                      capability_case{"early_1_003", 6, "1.003 rev b", {}, false, {10, 16, 9, 6, 7}},
                      capability_case{"early_3_0", 6, "3.0", {}, false, {10, 16, 9, 6, 7}},
                      capability_case{"later_3_0", 7, "3.0", not_sequence_capable, false, {10}},
                      capability_case{"later_3_0009", 7, "3.0009", not_sequence_capable, false, {10}},
                      capability_case{"later_2_5", 9, "2.5", not_sequence_capable, false, {10}},
                      capability_case{"later_3_001", 7, "  3.001", {}, true, {10, 16, 9, 6, 7}},
                      capability_case{"nothing_answered", 0, nullptr, {16}, false, {10, 9, 6, 7}}),
    [](const auto &info) { return std::string(info.param.name); });

// Neither showing the page nor committing the axis switch may lead to a step request, although
// register 11 has a step to give.
TEST_F(cadence_page, a_later_model_below_3_001_draws_nothing_and_asks_nothing) {
    create(7, "3.0");
    steps[11] = {5, 1, 0, 3};
    range(11, 12);
    show_page(true);
    redraw_keeping_cache();
    EXPECT_EQ(step_requests(), 0u);
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
}

// A mode the instrument answers and the one the editor must show for it, in the selector of that
// model.
struct mode_case {
    const char *name;
    int32_t model;
    int32_t answered_mode;
    int selector;
    int shown_mode;
};
void PrintTo(const mode_case &c, std::ostream *os) { *os << c.name; }

class step_editor_modes : public cadence_page, public ::testing::WithParamInterface<mode_case> {};

TEST_P(step_editor_modes, fall_back_to_the_models_default) {
    const mode_case &c = GetParam();
    // Models up to 6 are the early ones. Both firmware versions lie above the limits, so the page
    // is fully usable and the mode alone makes the difference.
    create(c.model, c.model <= 6 ? "1.5" : "3.5");
    const int32_t fallback = c.model <= 6 ? 0 : 3;
    // Register 29 sits at 1 V and register 30 at 3.5 V, so a ramp into 30 is drawn differently
    // from a jump and a wrongly cached mode shows in the points.
    steps[29] = {1.0, 0.5, 1.0, fallback};
    steps[30] = {3.5, 0.25, 2.0, c.answered_mode};
    ASSERT_TRUE(panelui::operator_set_value(page, STEP_REGISTER, 30));
    EXPECT_EQ(value(c.selector), c.shown_mode);
    double volt = 0;
    get_ctrl_val(page, STEP_VOLT, &volt);
    EXPECT_EQ(volt, 3.5);
    // Cached as shown: the next draw takes register 30 from the cache and draws it as
    // an instrument holding the shown mode would have it drawn.
    router().clear();
    range(29, 30);
    redraw_keeping_cache();
    // Choosing register 30 in the editor already read and cached it, so only 29 is asked for. The
    // first payload byte is the low byte of the register number, which is enough below 256.
    ASSERT_EQ(step_requests(), 1u);
    EXPECT_EQ(router().of(GET_SEQ_STEP)[0].payload[0], 29);
    const auto from_cache = drawn();
    steps[30].mode = c.shown_mode;
    // Reload asks for both registers again, now with the corrected mode in the instrument. Equal
    // points mean the cache held the mode the editor showed.
    redraw();
    EXPECT_EQ(from_cache, drawn());
}

// In these cases an early model keeps modes 1 and 2 and falls back to 0, while a later one keeps 5
// and falls back to 3. The whole number is compared: 260 is 256 + 4, yet it is not taken for mode
// 4.
INSTANTIATE_TEST_SUITE_P(table, step_editor_modes,
                         ::testing::Values(mode_case{"later_7", 7, 7, LATER_MODE_SELECTOR, 3},
                                           mode_case{"early_7", 6, 7, EARLY_MODE_SELECTOR, 0},
                                           mode_case{"later_5", 7, 5, LATER_MODE_SELECTOR, 5},
                                           mode_case{"early_1", 6, 1, EARLY_MODE_SELECTOR, 1},
                                           mode_case{"later_1", 7, 1, LATER_MODE_SELECTOR, 3},
                                           mode_case{"early_4", 6, 4, EARLY_MODE_SELECTOR, 0},
                                           mode_case{"early_2", 6, 2, EARLY_MODE_SELECTOR, 2},
                                           // low byte 4: cached uncorrected it would ramp
                                           mode_case{"later_260", 7, 260, LATER_MODE_SELECTOR, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(cadence_page, steps_from_other_modules_are_drawn_without_asking) {
    create();
    // The fields are register, a zero, volt, curr, time, mode and a zero. Unlike a step read for
    // the editor, this one is cached without correcting its mode: 260 keeps its low byte, 4.
    step_record from_task{20, 0, 6.0, 1.5, 0, 260, 0}; // mode 260 is cached as 4
    module.handle(SET_SEQ_STEP, 4, &from_task);
    EXPECT_TRUE(router().sent.empty());
    steps[19] = {2.0, 1.0, 0, 3};
    set_ctrl_val(page, FIRST_REGISTER, 19);
    set_ctrl_val(page, LAST_REGISTER, 20);
    redraw_keeping_cache();
    ASSERT_EQ(step_requests(), 1u); // register 19 only
    EXPECT_EQ(router().of(GET_SEQ_STEP)[0].payload[0], 19);
    // The start is the end of the sequence, 6 V. Register 19 holds 2 V and register 20 climbs from
    // 2 to 6; a jump would have given 6, 2, 2, 6, 6.
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].y, (std::vector<double>{6, 2, 2, 2, 6})); // a ramp: mode 4
}

// No steps are set, so the records come back as they were sent. Such a register is cached like the
// others: the second draw of the five asks nothing, and reload brings the count to 10.
TEST_F(cadence_page, reload_forgets_every_step_and_an_empty_range_asks_nothing) {
    create();
    range(11, 15);
    redraw();
    EXPECT_EQ(step_requests(), 5u);
    redraw_keeping_cache();
    EXPECT_EQ(step_requests(), 5u); // cached
    redraw();
    EXPECT_EQ(step_requests(), 10u);
    range(15, 11);
    redraw();
    EXPECT_EQ(step_requests(), 10u);
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
}

TEST_F(cadence_page, an_unanswered_step_request_shows_an_empty_step) {
    router().answers.erase(GET_SEQ_STEP);
    create();
    // A value other than 0, so the check below sees that the page itself wrote the empty step into
    // the editor.
    set_ctrl_val(page, STEP_VOLT, 9.0);
    panelui::operator_set_value(page, STEP_REGISTER, 40);
    double volt = -1;
    get_ctrl_val(page, STEP_VOLT, &volt);
    EXPECT_EQ(volt, 0.0);
    EXPECT_EQ(value(LATER_MODE_SELECTOR), 3);
}

// The bytes of a value as they lie in memory, to compare with a recorded payload. T must be
// trivially copyable and without padding, since padding bytes may differ between equal values.
template <typename T> std::vector<unsigned char> bytes_of(const T &value) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    return std::vector<unsigned char>(bytes, bytes + sizeof value);
}

// One entry by the operator, the event it must cause with its exact payload, and whether the
// graphs are drawn again.
struct setting_case {
    const char *name;
    int32_t model; // early models edit the mode in control 18, later ones in 17
    int control;
    double entered;
    int32_t event_id;
    std::vector<unsigned char> payload;
    bool redraws;
};
void PrintTo(const setting_case &c, std::ostream *os) { *os << c.name; }

class operator_settings : public cadence_page, public ::testing::WithParamInterface<setting_case> {};

// The step editor shows register 12 of the range 11..12, drawn over time; each entry
// goes out as its event, and a step edit is written whole, cached and redrawn.
TEST_P(operator_settings, go_out_as_their_events) {
    const setting_case &c = GetParam();
    create(c.model, c.model <= 6 ? "1.5" : "3.5");
    const int32_t fallback = c.model <= 6 ? 0 : 3;
    steps[11] = {2.0, 0.5, 1.0, fallback};
    steps[12] = {5.0, 1.0, 2.0, fallback};
    set_ctrl_val(page, TIME_AXIS_SWITCH, 1);
    range(11, 12);
    ASSERT_TRUE(panelui::operator_set_value(page, STEP_REGISTER, 12));
    // Puts both registers into the cache. The plots are then deleted, so a plot found after the
    // entry was drawn because of the entry.
    redraw();
    delete_graph_plot(page, VOLT_GRAPH, -1, 1); // all plots
    delete_graph_plot(page, CURR_GRAPH, -1, 1); // all plots
    router().clear();

    // The entry goes through the operator's path, so the page's callback runs; set_ctrl_val would
    // change the control without it.
    ASSERT_TRUE(panelui::operator_set_value(page, c.control, c.entered));
    const auto sent = router().of(c.event_id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, c.payload);
    EXPECT_EQ(sent[0].target_id, BROADCAST_ID);
    EXPECT_EQ(!drawn().empty(), c.redraws);
    if (c.event_id != SET_SEQ_STEP)
        return;
    // Drawn from the cache as an instrument holding the written step draws it.
    EXPECT_EQ(step_requests(), 0u);
    const auto from_cache = drawn();
    step_record written;
    // Copied rather than cast, because the payload is a plain byte vector with no promise of
    // alignment for a step_record.
    std::memcpy(&written, sent[0].payload.data(), sizeof written);
    steps[12] = {written.volt, written.curr, written.time, written.mode};
    // The instrument now holds the written step and reload reads it anew. The same drawing as
    // before means the cache took the edit whole.
    redraw();
    EXPECT_EQ(from_cache, drawn());
}

INSTANTIATE_TEST_SUITE_P(
    table, operator_settings,
    ::testing::Values(
        setting_case{"default_time", 7, DEFAULT_TIME, 0.5, SET_SEQ_DEFAULT_TIME, bytes_of(0.5), true},
        setting_case{"parameter", 7, SEQUENCE_PARAMETER, 42, SET_SEQ_PARAMETER, bytes_of(int32_t{42}), false},
        setting_case{"first_register_lifts_the_last", 7, FIRST_REGISTER, 14, SET_SEQ_RANGE,
                     bytes_of(register_range{14, 14}), true},
        setting_case{"last_register", 7, LAST_REGISTER, 14, SET_SEQ_RANGE, bytes_of(register_range{11, 14}),
                     true},
        setting_case{"step_voltage", 7, STEP_VOLT, 7.5, SET_SEQ_STEP,
                     bytes_of(step_record{12, 0, 7.5, 1.0, 2.0, 3, 0}), true},
        setting_case{"step_current", 7, STEP_CURR, 1.5, SET_SEQ_STEP,
                     bytes_of(step_record{12, 0, 5.0, 1.5, 2.0, 3, 0}), true},
        setting_case{"step_time", 7, STEP_TIME, 4.0, SET_SEQ_STEP,
                     bytes_of(step_record{12, 0, 5.0, 1.0, 4.0, 3, 0}), true},
        setting_case{"later_step_mode", 7, LATER_MODE_SELECTOR, 4, SET_SEQ_STEP,
                     bytes_of(step_record{12, 0, 5.0, 1.0, 2.0, 4, 0}), true},
        setting_case{"early_step_mode", 6, EARLY_MODE_SELECTOR, 2, SET_SEQ_STEP,
                     bytes_of(step_record{12, 0, 5.0, 1.0, 2.0, 2, 0}), true},
        setting_case{"early_step_voltage", 6, STEP_VOLT, 7.5, SET_SEQ_STEP,
                     bytes_of(step_record{12, 0, 7.5, 1.0, 2.0, 0, 0}), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(cadence_page, settings_and_commands_go_out_as_their_events) {
    create();
    // The commands are dimmed while the switch is off, so it goes on first; the clear below drops
    // what that sent.
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    router().clear();
    panelui::operator_set_value(page, COMMAND_TOGGLE, 1);
    panelui::operator_set_value(page, COMMAND_TOGGLE, 0);
    for (int button : {COMMAND_BUTTON_5, COMMAND_BUTTON_4, COMMAND_BUTTON_3, COMMAND_BUTTON_0})
        panelui::operator_press(page, button);
    std::vector<int32_t> codes;
    for (const auto &e : router().of(SEQ_COMMAND)) {
        int32_t code = 0;
        std::memcpy(&code, e.payload.data(), 4);
        codes.push_back(code);
    }
    // COMMAND_TOGGLE sends 1 when turned on and 2 when turned off. The buttons send the number in
    // their names, here in the order pressed: 5, 4, 3, 0.
    EXPECT_EQ(codes, (std::vector<int32_t>{1, 2, 5, 4, 3, 0}));

    router().clear();
    set_ctrl_val(page, LAST_REGISTER, 12);
    panelui::operator_set_value(page, FIRST_REGISTER, 14); // the last register follows the minimum
    // The last register moves from 12 to 14 as a result of the first, and this must not send a
    // second range.
    ASSERT_EQ(router().of(SET_SEQ_RANGE).size(), 1u);
    register_range sent;
    std::memcpy(&sent, router().of(SET_SEQ_RANGE)[0].payload.data(), sizeof sent);
    EXPECT_EQ(sent.first, 14);
    EXPECT_EQ(sent.last, 14);
    double min = 0;
    get_ctrl_attribute(page, LAST_REGISTER, ATTR_MIN_VALUE, &min);
    EXPECT_EQ(min, 14.0);
}

TEST_F(cadence_page, a_range_from_another_module_sets_the_controls_and_redraws) {
    create();
    register_range r{12, 40};
    module.handle(SET_SEQ_RANGE, 4, &r);
    EXPECT_EQ(value(FIRST_REGISTER), 12);
    EXPECT_EQ(value(LAST_REGISTER), 40);
    double min = 0;
    get_ctrl_attribute(page, LAST_REGISTER, ATTR_MIN_VALUE, &min);
    EXPECT_EQ(min, 12.0);
    // 12 to 40 is 40 - 12 + 1 = 29 registers, none cached yet, and the axis ends one past the
    // last, at 41.
    EXPECT_EQ(step_requests(), 29u);
    EXPECT_EQ(graph(VOLT_GRAPH).x_axis.min, 12);
    EXPECT_EQ(graph(VOLT_GRAPH).x_axis.max, 41);
}

TEST_F(cadence_page, a_switch_notification_is_passed_on_once) {
    create();
    int32_t on = 1;
    show_page(false);
    module.handle(SET_SEQ_SWITCH, 4, &on);
    ASSERT_EQ(router().of(SET_SEQ_SWITCH).size(), 1u);
    // The switch goes out as a 32-bit number, low byte first.
    EXPECT_EQ(router().of(SET_SEQ_SWITCH)[0].payload, (std::vector<unsigned char>{1, 0, 0, 0}));
    EXPECT_EQ(value(SEQUENCE_SWITCH), 1);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0); // hidden page: the timer keeps its state
    EXPECT_EQ(attribute(COMMAND_BUTTON_0, ATTR_DIMMED), 0);

    show_page(true);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 1); // shown with the switch on
    // Lit by hand, so the check below sees that switching off clears the lamp.
    set_ctrl_val(page, ACTIVITY_LED, 1);
    int32_t off = 0;
    module.handle(SET_SEQ_SWITCH, 4, &off);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(value(ACTIVITY_LED), 0);
    // One for each of the two notices.
    EXPECT_EQ(router().of(SET_SEQ_SWITCH).size(), 2u);
    for (int control :
         {COMMAND_BUTTON_0, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4, COMMAND_TOGGLE})
        EXPECT_EQ(attribute(control, ATTR_DIMMED), 1);
    int32_t command = 1;
    EXPECT_EQ(module.handle(SEQ_COMMAND, 4, &command), 0); // not handled
}

TEST_F(cadence_page, a_failing_view_stays_inside_the_page) {
    create();
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    // Both callbacks are looked up before failing_view exists and then called directly, so an
    // exception that leaves one of them reaches EXPECT_NO_THROW. The page is hidden, shown and
    // redrawn in turn.
    const panel_callback_fn page_callback = panelui::find_panel(page)->callback;
    const ctrl_callback_fn callback = panelui::find_control(page, RELOAD_BUTTON)->callback;
    failing_view view;
    for (int shown : {page + 50, page})
        EXPECT_NO_THROW(EXPECT_EQ(page_callback(page, EVENT_TAB_CHANGED, nullptr, shown, 0), 0)) << shown;
    EXPECT_NO_THROW(EXPECT_EQ(callback(page, RELOAD_BUTTON, EVENT_COMMIT, nullptr, 0, 0), 0)); // redraws
}

TEST_F(cadence_page, the_lamp_asks_the_instrument_on_every_second_tick) {
    create();
    show_page(true);
    // Two bits are set, but the lamp takes the value of 0x80 alone.
    status = 0x80 | 0x02;
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    router().clear();
    std::vector<int> lamp;
    for (int tick = 0; tick < 4; ++tick) {
        panelui::advance_time(0.25); // the panel file's interval
        lamp.push_back(value(ACTIVITY_LED));
    }
    // The first and third ticks put the lamp out without asking; the second and fourth ask for the
    // status and light it. Four ticks therefore make two requests.
    EXPECT_EQ(lamp, (std::vector<int>{0, 0x80, 0, 0x80}));
    ASSERT_EQ(router().of(GET_STATUS).size(), 2u);
    EXPECT_EQ(router().of(GET_STATUS)[0].payload, (std::vector<unsigned char>{2, 0, 0, 0}));
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 0);
    // Eight intervals with the switch off: the count of requests must not grow.
    panelui::advance_time(2.0);
    EXPECT_EQ(router().of(GET_STATUS).size(), 2u);
}

// Hidden, with the switch read on by a refresh, the page reads the sequence state once a
// second: Run/Hold and the lamp show what the instrument says, and a switch turned off
// elsewhere dims the commands and ends the reads.
TEST_F(cadence_page, the_sequence_state_is_followed_once_a_second_while_the_switch_is_on) {
    create();
    show_page(false);
    int16_t instrument_switch = 1;
    // Captures the local by reference, so assigning to it later changes what the instrument
    // answers.
    router().answer(GET_SEQ_SWITCH, [&](void *data) {
        *static_cast<int16_t *>(data) = instrument_switch;
        return event_result{0};
    });
    // Turns the switch on from the instrument's answer while the page is hidden, so the blink
    // timer stays off and the once-a-second reading is tested by itself.
    module.handle(REFRESH_SETTINGS, 4, nullptr);
    router().clear();

    struct {
        int32_t status;
        int toggle, lamp;
    } const states[] = {
        {0x80 | 0x02, 1, 0x80}, // running: Run/Hold shows run, the lamp lit
        {0x80 | 0x40, 0, 0x80}, // held: still a sequence on the output, Run/Hold shows hold
        {0x80, 1, 0x80},        // continued
        {0x02, 0, 0},           // ended on its own: the next press of Run/Hold runs it again
    };
    // Each state gets one second in two halves. The lamp follows bit 0x80; Run/Hold is 1 with 0x80
    // set and 0x40 clear. So 0xC0 gives 0 with the lamp lit, and 0x02 gives 0 and 0.
    for (const auto &state : states) {
        status = state.status;
        panelui::advance_time(0.5);
        EXPECT_TRUE(router().of(GET_STATUS).empty()) << state.status; // not more than once a second
        panelui::advance_time(0.5);
        // Comparing the full list checks the order, switch before status, and that each is read
        // once.
        EXPECT_EQ(router().ids(), (std::vector<int32_t>{GET_SEQ_SWITCH, GET_STATUS})) << state.status;
        EXPECT_EQ(value(COMMAND_TOGGLE), state.toggle) << state.status;
        EXPECT_EQ(value(ACTIVITY_LED), state.lamp) << state.status;
        router().clear();
    }

    instrument_switch = 0; // switched off elsewhere
    // The status still reports a running sequence, so the lamp can go out only because the switch
    // is off.
    status = 0x80;
    panelui::advance_time(1.0);
    EXPECT_EQ(value(SEQUENCE_SWITCH), 0);
    EXPECT_EQ(value(ACTIVITY_LED), 0);
    for (int control :
         {COMMAND_BUTTON_0, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4, COMMAND_TOGGLE})
        EXPECT_EQ(attribute(control, ATTR_DIMMED), 1) << control;
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0);
    router().clear();
    panelui::advance_time(5.0); // hidden with the switch off: nothing is asked
    EXPECT_TRUE(router().ids().empty());
}

// Shown, the page reads the switch even while it is off, so a sequence switched on
// elsewhere shows within a second and its lamp starts to blink.
TEST_F(cadence_page, a_shown_page_sees_a_switch_turned_on_elsewhere_within_a_second) {
    create();
    show_page(true);
    // Set after the page is shown, as if another panel had turned the switch on meanwhile. The
    // switch is answered as a 16-bit number, though its notices carry 32 bits.
    router().answer_value(GET_SEQ_SWITCH, int16_t{1});
    status = 0x80;
    router().clear();
    panelui::advance_time(1.0);
    EXPECT_EQ(value(SEQUENCE_SWITCH), 1);
    EXPECT_EQ(value(COMMAND_TOGGLE), 1);
    EXPECT_EQ(attribute(COMMAND_BUTTON_0, ATTR_DIMMED), 0);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 1);
    EXPECT_EQ(router().of(SET_SEQ_SWITCH).size(), 0u); // what the instrument said is not sent back

    show_page(false); // hidden with the switch on: still followed
    router().clear();
    // One second gives one read of the switch, while the blink timer has stopped because the lamp
    // is not in view.
    panelui::advance_time(1.0);
    EXPECT_EQ(router().of(GET_SEQ_SWITCH).size(), 1u);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0);
}

TEST_F(cadence_page, a_device_refresh_reads_the_sequence_settings) {
    create();
    router().answer_value(GET_SEQ_SWITCH, int16_t{1});
    router().answer_value(GET_SEQ_DEFAULT_TIME, 0.75);
    router().answer_value(GET_SEQ_RANGE, register_range{13, 14});
    router().answer_value(GET_SEQ_PARAMETER, int32_t{42});
    module.handle(REFRESH_SETTINGS, 4, nullptr);
    // The range is drawn as soon as it is read: 13 to 14 gives the two step requests that come
    // before the parameter.
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{GET_SEQ_SWITCH, GET_SEQ_DEFAULT_TIME, GET_SEQ_RANGE,
                                                    GET_SEQ_STEP, GET_SEQ_STEP, GET_SEQ_PARAMETER}));
    EXPECT_EQ(value(SEQUENCE_SWITCH), 1);
    EXPECT_EQ(value(FIRST_REGISTER), 13);
    EXPECT_EQ(value(SEQUENCE_PARAMETER), 42);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0); // the refresh leaves the timer alone
    EXPECT_EQ(attribute(COMMAND_BUTTON_0, ATTR_DIMMED), 0);
}

// Unanswered, the settings keep what they show, marked as not confirmed, and nothing
// else changes: no step is asked for, no command button is woken.
TEST_F(cadence_page, an_unanswered_device_refresh_keeps_the_settings_marked_unknown) {
    create();
    const int settings[] = {SEQUENCE_SWITCH, DEFAULT_TIME, FIRST_REGISTER, LAST_REGISTER, SEQUENCE_PARAMETER};
    std::vector<int> before;
    for (int control : settings)
        before.push_back(value(control));
    const int dimmed = attribute(COMMAND_BUTTON_0, ATTR_DIMMED);
    module.handle(REFRESH_SETTINGS, 4, nullptr);
    // There is no GET_SEQ_STEP in the list, since an unanswered range must not start a draw.
    EXPECT_EQ(router().ids(),
              (std::vector<int32_t>{GET_SEQ_SWITCH, GET_SEQ_DEFAULT_TIME, GET_SEQ_RANGE, GET_SEQ_PARAMETER}));
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        EXPECT_EQ(value(settings[i]), before[i]) << settings[i];
        EXPECT_TRUE(panelui::find_control(page, settings[i])->unknown) << settings[i];
    }
    EXPECT_EQ(attribute(COMMAND_BUTTON_0, ATTR_DIMMED), dimmed);
}

TEST_F(cadence_page, registers_outside_the_cache_touch_nothing) {
    create();
    // The cache covers registers 11 to 253. The values lie just above it, just below it and far
    // outside, and one is negative.
    for (int32_t reg : {254, 255, 10, -5, 1 << 30}) {
        step_record record{reg, 0, 1, 1, 1, 3, 0};
        module.handle(SET_SEQ_STEP, 4, &record);
    }
    // A range beyond the cache from another module: only 250..253 are drawn.
    register_range r{250, 400};
    module.handle(SET_SEQ_RANGE, 4, &r);
    // 250 to 253 makes 4 requests and 2 * 4 + 1 = 9 points. A start of -100 is drawn from 11 in
    // the same way.
    EXPECT_EQ(step_requests(), 4u);
    ASSERT_EQ(graph(VOLT_GRAPH).plots.size(), 1u);
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].x.size(), 9u);
    register_range low{-100, 12};
    module.handle(SET_SEQ_RANGE, 4, &low);
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].x.front(), 11);
    // A step register written beyond the cache, then edited: sent on, not cached.
    set_ctrl_val(page, STEP_REGISTER, 300);
    router().clear();
    panelui::operator_set_value(page, STEP_VOLT, 2.0);
    EXPECT_EQ(router().of(SET_SEQ_STEP).size(), 1u);
}

TEST_F(cadence_page, a_missing_panel_file_is_reported_and_gives_the_negative_handle) {
    // A second init replaces the directory given in SetUp. The popup text shows it joined directly
    // to the file name, so the directory has to end in a slash.
    module.init(2, "/nowhere/");
    int result = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    EXPECT_LT(result, 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Cadence Plugin (id=2)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "Unable to load the UIR file /nowhere/cadencep.uir.");
}

// A firmware reply and whether a later model may use the sequence controls with it.
struct firmware_case {
    const char *name, *reply;
    bool sequence_capable; // a later model from firmware 3.001
};

class firmware_versions : public cadence_page, public ::testing::WithParamInterface<firmware_case> {};

// The version is read with the decimal point on a comma-decimal desktop; what is not a
// plain decimal number leaves the version unknown (0).
TEST_P(firmware_versions, are_read_with_the_decimal_point_under_any_locale) {
    // Must be in force before create(), because the version is read while the page is made. If the
    // locale is missing the test fails, since passing without it would show nothing.
    comma_locale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is missing: run scripts/setup";
    create(7, GetParam().reply);
    EXPECT_EQ(attribute(LATER_MODE_SELECTOR, ATTR_VISIBLE), GetParam().sequence_capable ? 1 : 0);
    EXPECT_EQ(attribute(STEP_VOLT, ATTR_DIMMED), GetParam().sequence_capable ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(table, firmware_versions,
                         ::testing::Values(firmware_case{"point", "3.102 VELTRA firmware", true},
                                           firmware_case{"blanks_first", " \t3.001", true},
                                           firmware_case{"comma", "3,102", false},
                                           firmware_case{"nan", "nan", false},
                                           firmware_case{"inf", "inf 9", false},
                                           firmware_case{"hexadecimal", "0x3.1p0", false},
                                           firmware_case{"overflow", "1e999", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(cadence_page, an_echoing_peer_cannot_make_the_switch_notice_recurse) {
    create();
    int echoes = 0;
    // A peer that answers every switch notice with one of its own, back to the page.
    router().answer(SET_SEQ_SWITCH, [&](void *data) {
        // The limit of 20 ends the echo, so a page that kept answering would fail the check below
        // instead of running out of stack.
        if (++echoes < 20)
            module.handle(SET_SEQ_SWITCH, 4, data);
        return event_result{0};
    });
    int32_t on = 1;
    module.handle(SET_SEQ_SWITCH, 4, &on);
    // The page passes the notice on once; the echo that comes back while it does so is not passed
    // on again.
    EXPECT_EQ(echoes, 1);
    EXPECT_EQ(router().of(SET_SEQ_SWITCH).size(), 1u);
    EXPECT_EQ(value(SEQUENCE_SWITCH), 1);

    int32_t off = 0; // the guard is down again for the next notice
    module.handle(SET_SEQ_SWITCH, 4, &off);
    EXPECT_EQ(router().of(SET_SEQ_SWITCH).size(), 2u);
}

TEST_F(cadence_page, the_command_buttons_speak_the_operators_words) {
    create();
    // Ties the words to the codes sent above: button 0 sends 0 for Abort, 3 continues, 4 makes a
    // single step and 5 restarts. A swapped label would have the operator send a different command
    // than the one read on the button.
    const std::pair<int, const char *> labels[] = {{COMMAND_TOGGLE, "Run / Hold"},
                                                   {COMMAND_BUTTON_0, "Abort"},
                                                   {COMMAND_BUTTON_3, "Continue"},
                                                   {COMMAND_BUTTON_4, "Single step"},
                                                   {COMMAND_BUTTON_5, "Restart"}};
    for (auto [control, label] : labels)
        EXPECT_EQ(panelui::find_control(page, control)->label, label) << control;
}

} // namespace
