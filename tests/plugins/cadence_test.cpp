// The sequence page as its own host: a recording router plays the instrument.
#include "comma_locale.h"
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"

#include "../../plugins/cadence/cadence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct instrument_step {
    double volt, curr, time;
    int32_t mode;
};

class cadence_page : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        router().answer_value(GET_VOLT_MAX, 30.0);
        router().answer_value(GET_CURR_MAX, 5.0);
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
        module.init(2, directory.c_str());
    }
    static recording_router &router() { return recording_router::instance(); }

    void create(int32_t model = 7, std::string firmware = "3.102 firmware") {
        router().answer_value(GET_MODEL, model);
        router().answer(GET_FIRMWARE_VERSION, [firmware](void *data) {
            std::snprintf(static_cast<char *>(data), DEVICE_TEXT_SIZE, "%s", firmware.c_str());
            return event_result{0};
        });
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0);
        router().clear();
    }
    void range(int first, int last) {
        set_ctrl_val(page, FIRST_REGISTER, first);
        set_ctrl_attribute(page, LAST_REGISTER, ATTR_MIN_VALUE, 11.0);
        set_ctrl_val(page, LAST_REGISTER, last);
    }
    void redraw() { panelui::operator_press(page, RELOAD_BUTTON); }
    // A commit of the axis switch with its own value: a redraw that keeps the cache.
    void redraw_keeping_cache() {
        panelui::operator_set_value(page, TIME_AXIS_SWITCH, value(TIME_AXIS_SWITCH));
    }
    const panelui::control &graph(int id) { return *panelui::find_control(page, id); }
    size_t step_requests() { return router().of(GET_SEQ_STEP).size(); }
    int attribute(int control, int attr) {
        int v = -1;
        get_ctrl_attribute(page, control, attr, &v);
        return v;
    }
    int value(int control) {
        int v = 0;
        get_ctrl_val(page, control, &v);
        return v;
    }
    void show_page(bool shown) {
        panelui::find_panel(page)->callback(page, EVENT_TAB_CHANGED, nullptr, shown ? page : page + 50, 0);
    }

    plugin_module module{"cadence"};
    const std::string directory = module.staged_dir();
    std::map<int, instrument_step> steps;
    int32_t status = 0;
    int32_t parent = 0;
    int page = 0;
};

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
    EXPECT_EQ(volt.plots[0].x, (std::vector<double>{11, 11, 12, 12, 13}));
    EXPECT_EQ(volt.plots[0].y, (std::vector<double>{8, 5, 5, 5, 8}));
    EXPECT_EQ(curr.plots[0].y, (std::vector<double>{2, 1, 1, 2, 2}));
    EXPECT_EQ(volt.plots[0].style, VAL_FAT_LINE);
    EXPECT_EQ(volt.plots[0].color, 0xFF0000);
    EXPECT_EQ(curr.plots[0].color, 0x00FF00);
    EXPECT_TRUE(volt.x_axis.manual);
    EXPECT_EQ(volt.x_axis.min, 11);
    EXPECT_EQ(volt.x_axis.max, 13);
    EXPECT_EQ(volt.y_axis.max, 8.0);
    EXPECT_EQ(curr.y_axis.max, 2.0);
    EXPECT_EQ(volt.left, 362);
    EXPECT_EQ(volt.width, 315);
    EXPECT_EQ(curr.left, 362);
    EXPECT_EQ(curr.width, 316);
    EXPECT_EQ(volt.x_precision, 0);
}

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
    EXPECT_EQ(volt.plots[0].x, c.x);
    EXPECT_EQ(volt.plots[0].y, c.volt);
    EXPECT_EQ(volt.x_axis.max, c.x_max);
    EXPECT_EQ(volt.y_axis.max, c.volt_axis_max);
    EXPECT_EQ(volt.left, c.left);
    EXPECT_EQ(volt.width, c.width);
    EXPECT_EQ(volt.plots[0].style, c.style);
    EXPECT_EQ(volt.x_precision, c.over_time ? -1 : 0);
}

std::map<int, instrument_step> many(int count) {
    std::map<int, instrument_step> out;
    for (int r = 11; r < 11 + count; ++r)
        out[r] = {1.0, 1.0, 0, 3};
    return out;
}

std::vector<double> flat(size_t points, double v) { return std::vector<double>(points, v); }

std::vector<double> register_axis(int first, int count) {
    std::vector<double> x{double(first)};
    for (int r = first; r < first + count; ++r) {
        x.push_back(r);
        x.push_back(r + 1);
    }
    return x;
}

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

TEST_F(cadence_page, a_first_ramp_starts_where_the_sequence_ends) {
    create();
    steps[11] = {4, 1, 0, 4}; // ramp voltage from the end of the sequence
    steps[12] = {7, 3, 0, 5}; // ramp current
    range(11, 12);
    redraw();
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].y, (std::vector<double>{7, 7, 4, 7, 7}));
    EXPECT_EQ(graph(CURR_GRAPH).plots[0].y, (std::vector<double>{3, 1, 1, 1, 3}));
}

struct capability_case {
    const char *name;
    int32_t model;
    const char *firmware;
    std::vector<int> dimmed_at_creation; // in the order they are dimmed
    bool later_selector_shown;
    std::vector<int> usable_after_switch_on; // command controls undimmed by the switch
};

class capabilities : public cadence_page, public ::testing::WithParamInterface<capability_case> {};

TEST_P(capabilities, decide_what_the_operator_may_use) {
    const capability_case &c = GetParam();
    create(c.model, c.firmware);
    std::vector<int> dimmed;
    for (int control : {3, 14, 13, 12, 18, 20, 19, 21, 8, 32, 33, 16, 9, 7, 6, 2, 4, 5, 15, 11, 10})
        if (attribute(control, ATTR_DIMMED) && control != 10 && control != 9 && control != 7 && control != 6)
            dimmed.push_back(control);
    std::vector<int> expected_dimmed;
    for (int control : c.dimmed_at_creation)
        if (control != 10 && control != 9 && control != 7 && control != 6)
            expected_dimmed.push_back(control);
    EXPECT_EQ(dimmed, expected_dimmed);
    EXPECT_EQ(attribute(LATER_MODE_SELECTOR, ATTR_VISIBLE), c.later_selector_shown ? 1 : 0);
    EXPECT_EQ(attribute(EARLY_MODE_SELECTOR, ATTR_VISIBLE), c.later_selector_shown ? 0 : 1);

    panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    std::vector<int> usable;
    for (int control :
         {COMMAND_BUTTON_0, COMMAND_TOGGLE, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4})
        if (!attribute(control, ATTR_DIMMED))
            usable.push_back(control);
    EXPECT_EQ(usable, c.usable_after_switch_on);

    panelui::operator_set_value(page, SEQUENCE_SWITCH, 0);
    for (int control :
         {COMMAND_BUTTON_0, COMMAND_TOGGLE, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4})
        EXPECT_EQ(attribute(control, ATTR_DIMMED), 1) << control;
}

// The panel file loads the command controls dimmed; creation dims on top of that.
INSTANTIATE_TEST_SUITE_P(
    table, capabilities,
    ::testing::Values(
        capability_case{"early_1_002", 6, "1.002", {16}, false, {10, 9, 6, 7}},
        capability_case{"early_1_003", 6, "1.003 rev b", {16}, false, {10, 16, 9, 6, 7}},
        capability_case{"later_3_0", 7, "3.0", {3, 14, 13, 12, 18, 20, 19, 21, 8, 32, 33, 16}, false, {10}},
        capability_case{"later_2_5", 9, "2.5", {3, 14, 13, 12, 18, 20, 19, 21, 8, 32, 33, 16}, false, {10}},
        capability_case{"later_3_001", 7, "  3.001", {16}, true, {10, 16, 9, 6, 7}},
        capability_case{"nothing_answered", 0, "", {16}, false, {10, 9, 6, 7}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(cadence_page, a_later_model_below_3_001_draws_nothing_and_asks_nothing) {
    create(7, "3.0");
    steps[11] = {5, 1, 0, 3};
    range(11, 12);
    show_page(true);
    redraw_keeping_cache();
    EXPECT_EQ(step_requests(), 0u);
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
}

struct mode_case {
    int32_t model;
    int32_t answered_mode;
    int selector;
    int shown_mode;
};

class step_editor_modes : public cadence_page, public ::testing::WithParamInterface<mode_case> {};

TEST_P(step_editor_modes, fall_back_to_the_models_default) {
    const mode_case &c = GetParam();
    create(c.model, c.model <= 6 ? "1.5" : "3.5");
    steps[30] = {3.5, 0.25, 2.0, c.answered_mode};
    ASSERT_TRUE(panelui::operator_set_value(page, STEP_REGISTER, 30));
    EXPECT_EQ(value(c.selector), c.shown_mode);
    double volt = 0;
    get_ctrl_val(page, STEP_VOLT, &volt);
    EXPECT_EQ(volt, 3.5);
    // cached as shown: the next draw uses it without asking
    router().clear();
    range(30, 30);
    redraw_keeping_cache();
    EXPECT_EQ(step_requests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(table, step_editor_modes,
                         ::testing::Values(mode_case{7, 7, LATER_MODE_SELECTOR, 3},
                                           mode_case{6, 7, EARLY_MODE_SELECTOR, 0},
                                           mode_case{7, 5, LATER_MODE_SELECTOR, 5},
                                           mode_case{6, 1, EARLY_MODE_SELECTOR, 1},
                                           mode_case{7, 1, LATER_MODE_SELECTOR, 3}));

TEST_F(cadence_page, steps_from_other_modules_are_drawn_without_asking) {
    create();
    step_record from_task{20, 0, 6.0, 1.5, 0, 260, 0}; // mode 260 is cached as 4
    module.handle(SET_SEQ_STEP, 4, &from_task);
    EXPECT_TRUE(router().sent.empty());
    steps[19] = {2.0, 1.0, 0, 3};
    set_ctrl_val(page, FIRST_REGISTER, 19);
    set_ctrl_val(page, LAST_REGISTER, 20);
    redraw_keeping_cache();
    ASSERT_EQ(step_requests(), 1u); // register 19 only
    EXPECT_EQ(router().of(GET_SEQ_STEP)[0].payload[0], 19);
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].y, (std::vector<double>{6, 2, 2, 2, 6})); // a ramp: mode 4
}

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
    set_ctrl_val(page, STEP_VOLT, 9.0);
    panelui::operator_set_value(page, STEP_REGISTER, 40);
    double volt = -1;
    get_ctrl_val(page, STEP_VOLT, &volt);
    EXPECT_EQ(volt, 0.0);
    EXPECT_EQ(value(LATER_MODE_SELECTOR), 3);
}

TEST_F(cadence_page, editing_a_step_writes_it_whole_and_redraws) {
    create();
    range(11, 11);
    panelui::operator_set_value(page, STEP_REGISTER, 11);
    router().clear();
    panelui::operator_set_value(page, STEP_VOLT, 7.5);
    ASSERT_EQ(router().of(SET_SEQ_STEP).size(), 1u);
    step_record sent;
    std::memcpy(&sent, router().of(SET_SEQ_STEP)[0].payload.data(), sizeof sent);
    EXPECT_EQ(sent.reg, 11);
    EXPECT_EQ(sent.volt, 7.5);
    EXPECT_EQ(sent.mode, 3);
    EXPECT_EQ(step_requests(), 0u); // the edited step is cached
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].y, (std::vector<double>{7.5, 7.5, 7.5}));
}

TEST_F(cadence_page, settings_and_commands_go_out_as_their_events) {
    create();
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
    EXPECT_EQ(codes, (std::vector<int32_t>{1, 2, 5, 4, 3, 0}));

    router().clear();
    set_ctrl_val(page, LAST_REGISTER, 12);
    panelui::operator_set_value(page, FIRST_REGISTER, 14); // the last register follows the minimum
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
    EXPECT_EQ(router().of(SET_SEQ_SWITCH)[0].payload, (std::vector<unsigned char>{1, 0, 0, 0}));
    EXPECT_EQ(value(SEQUENCE_SWITCH), 1);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0); // hidden page: the timer keeps its state
    EXPECT_EQ(attribute(COMMAND_BUTTON_0, ATTR_DIMMED), 0);

    show_page(true);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 1); // shown with the switch on
    set_ctrl_val(page, ACTIVITY_LED, 1);
    int32_t off = 0;
    module.handle(SET_SEQ_SWITCH, 4, &off);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(value(ACTIVITY_LED), 0);
    EXPECT_EQ(router().of(SET_SEQ_SWITCH).size(), 2u);
    for (int control :
         {COMMAND_BUTTON_0, COMMAND_BUTTON_3, COMMAND_BUTTON_5, COMMAND_BUTTON_4, COMMAND_TOGGLE})
        EXPECT_EQ(attribute(control, ATTR_DIMMED), 1);
    int32_t command = 1;
    EXPECT_EQ(module.handle(SEQ_COMMAND, 4, &command), 0); // not handled
}

TEST_F(cadence_page, the_lamp_asks_the_instrument_on_every_second_tick) {
    create();
    show_page(true);
    status = 0x80 | 0x02;
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    router().clear();
    std::vector<int> lamp;
    for (int tick = 0; tick < 4; ++tick) {
        panelui::advance_time(0.25); // the panel file's interval
        lamp.push_back(value(ACTIVITY_LED));
    }
    EXPECT_EQ(lamp, (std::vector<int>{0, 0x80, 0, 0x80}));
    ASSERT_EQ(router().of(GET_STATUS).size(), 2u);
    EXPECT_EQ(router().of(GET_STATUS)[0].payload, (std::vector<unsigned char>{2, 0, 0, 0}));
    panelui::operator_set_value(page, SEQUENCE_SWITCH, 0);
    panelui::advance_time(2.0);
    EXPECT_EQ(router().of(GET_STATUS).size(), 2u);
}

TEST_F(cadence_page, a_device_refresh_reads_the_sequence_settings) {
    create();
    router().answer_value(GET_SEQ_SWITCH, int16_t{1});
    router().answer_value(GET_SEQ_DEFAULT_TIME, 0.75);
    router().answer_value(GET_SEQ_RANGE, register_range{13, 14});
    router().answer_value(GET_SEQ_PARAMETER, int32_t{42});
    module.handle(REFRESH_SETTINGS, 4, nullptr);
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{GET_SEQ_SWITCH, GET_SEQ_DEFAULT_TIME, GET_SEQ_RANGE,
                                                    GET_SEQ_STEP, GET_SEQ_STEP, GET_SEQ_PARAMETER}));
    EXPECT_EQ(value(SEQUENCE_SWITCH), 1);
    EXPECT_EQ(value(FIRST_REGISTER), 13);
    EXPECT_EQ(value(SEQUENCE_PARAMETER), 42);
    EXPECT_EQ(attribute(BLINK_TIMER, ATTR_ENABLED), 0); // the refresh leaves the timer alone
    EXPECT_EQ(attribute(COMMAND_BUTTON_0, ATTR_DIMMED), 0);
}

TEST_F(cadence_page, registers_outside_the_cache_touch_nothing) {
    create();
    for (int32_t reg : {254, 255, 10, -5, 1 << 30}) {
        step_record record{reg, 0, 1, 1, 1, 3, 0};
        module.handle(SET_SEQ_STEP, 4, &record);
    }
    // A range beyond the cache from another module: only 250..253 are drawn.
    register_range r{250, 400};
    module.handle(SET_SEQ_RANGE, 4, &r);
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
    module.init(2, "/nowhere/");
    int result = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    EXPECT_LT(result, 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Cadence Plugin (id=2)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "Unable to load the UIR file /nowhere/cadencep.uir.");
}

struct firmware_case {
    const char *name, *reply;
    bool sequence_capable; // a later model from firmware 3.001
};

class firmware_versions : public cadence_page, public ::testing::WithParamInterface<firmware_case> {};

// The version is read with the decimal point on a comma-decimal desktop; what is not a
// plain decimal number leaves the version unknown (0).
TEST_P(firmware_versions, are_read_with_the_decimal_point_under_any_locale) {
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
        if (++echoes < 20)
            module.handle(SET_SEQ_SWITCH, 4, data);
        return event_result{0};
    });
    int32_t on = 1;
    module.handle(SET_SEQ_SWITCH, 4, &on);
    EXPECT_EQ(echoes, 1);
    EXPECT_EQ(router().of(SET_SEQ_SWITCH).size(), 1u);
    EXPECT_EQ(value(SEQUENCE_SWITCH), 1);

    int32_t off = 0; // the guard is down again for the next notice
    module.handle(SET_SEQ_SWITCH, 4, &off);
    EXPECT_EQ(router().of(SET_SEQ_SWITCH).size(), 2u);
}

TEST_F(cadence_page, the_command_buttons_speak_the_operators_words) {
    create();
    const std::pair<int, const char *> labels[] = {{COMMAND_TOGGLE, "Run / Hold"},
                                                   {COMMAND_BUTTON_0, "Abort"},
                                                   {COMMAND_BUTTON_3, "Continue"},
                                                   {COMMAND_BUTTON_4, "Single step"},
                                                   {COMMAND_BUTTON_5, "Restart"}};
    for (auto [control, label] : labels)
        EXPECT_EQ(panelui::find_control(page, control)->label, label) << control;
}

} // namespace
