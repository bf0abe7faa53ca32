// The essentials page as its own host: a recording router answers the requests
// from a small table, operator actions go through the panel model.
#include "comma_locale.h"
#include "core_events.h"
#include "device_events.h"
#include "failing_view.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "temp_dir.h"

#include "../../plugins/essentials/essentials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the first eight payload bytes instead of casting the pointer, so alignment does not
// matter. Nothing checks the size: the event must really carry a double, or the number is
// meaningless.
double as_double(const sent_event &e) {
    double v = 0;
    std::memcpy(&v, e.payload.data(), sizeof v);
    return v;
}

// The four-byte counterpart of as_double. Choosing between the two is the caller's job, since the
// event id alone decides which type the payload holds.
int32_t as_int(const sent_event &e) {
    int32_t v = 0;
    std::memcpy(&v, e.payload.data(), sizeof v);
    return v;
}

// Every suite below builds on this fixture. SetUp loads the parent panel and initialises the
// module but creates no page, so a test can still change the router's answers or the directory
// before it sends CORE_CREATE_PANEL.
class essentials_page : public ::testing::Test {
protected:
    void SetUp() override {
        // The model and the router are reached through global functions and outlive a test, so
        // both are reset before anything is loaded. Otherwise panels, popups, answers or recorded
        // events of an earlier test would count here.
        panelui::reset_model();
        router() = recording_router{};
        // The module asks for these while it creates the page, so they must be in place before
        // create(). The maxima expected further down derive from them: 20 for the voltage, 2 for
        // the current, 40 for the third reading.
        answer_rated(20.0, 2.0, 40.0);
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        module.init(3, directory.c_str()); // the page keeps the pointer
    }
    static recording_router &router() { return recording_router::instance(); }
    void answer_rated(double volt, double curr, double third) {
        router().answer_value(GET_VOLT_MAX, volt);
        router().answer_value(GET_CURR_MAX, curr);
        router().answer_value(GET_THIRD_MAX, third);
    }
    // Must run before any helper that uses page. The ASSERT sits in a helper, so a failure leaves
    // create() but does not by itself stop the test that called it.
    void create() {
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
        // Drops the three requests made during creation, so that the exact event lists in the
        // tests start with the first action after it.
        router().clear();
    }
    // Also used for switches and LEDs, whose state then reads as 0.0 or 1.0.
    double value(int control) {
        double v = 0;
        get_ctrl_val(page, control, &v);
        return v;
    }
    double max(int control) {
        double v = 0;
        get_ctrl_attribute(page, control, ATTR_MAX_VALUE, &v);
        return v;
    }
    std::string text(int control) {
        // Larger than the 255 characters that the longest reading text may have, so the bound
        // checked in the_reading_texts_are_bounded is the page's own and not this buffer's.
        char buffer[300];
        get_ctrl_val(page, control, buffer, sizeof buffer);
        return buffer;
    }
    int enabled(int control, int attribute = ATTR_ENABLED) {
        // Starts at -1 so that an attribute that was not written matches neither of the expected
        // states 0 and 1.
        int v = -1;
        get_ctrl_attribute(page, control, attribute, &v);
        return v;
    }
    // The page shown or hidden, as the tab control tells it.
    void page_change(bool shown) {
        // Calls the panel callback directly with the handle of the page now in front. Any handle
        // other than the page's own means hidden, and page + 100 serves as that other one.
        essentials_panel_callback_of()(page, EVENT_TAB_CHANGED, nullptr, shown ? page : page + 100, 0);
    }
    // Looks the callback up at the time of the call and does not check the panel pointer, so the
    // page must exist already.
    panel_callback_fn essentials_panel_callback_of() { return panelui::find_panel(page)->callback; }
    // Presets answers for all six requests of one reading refresh. The setpoints are fixed at 1.25
    // and 0.5, the numbers the refresh tests then expect in the setpoint controls.
    void answer_readings(double volt, double curr, double third, int32_t state) {
        router().answer_value(MEASURE_VOLT, volt);
        router().answer_value(MEASURE_CURR, curr);
        router().answer_value(MEASURE_THIRD, third);
        router().answer_value(GET_VOLT_SETPOINT, 1.25);
        router().answer_value(GET_CURR_SETPOINT, 0.5);
        router().answer_value(GET_OUTPUT_STATE, state);
    }
    // One refresh sends MEASURE_VOLT once, so the number of those requests is the number of
    // refreshes since the router was last cleared.
    size_t refreshes() { return router().of(MEASURE_VOLT).size(); }

    // A new fixture object is built for each test, so each gets its own copy of the module and no
    // module state carries over. Must be declared before directory, whose initialiser calls it.
    plugin_module module = plugin_module::fresh_copy("essentials");
    const std::string directory = module.staged_dir();
    // Passed by address as the payload of CORE_CREATE_PANEL, hence a fixed-width member and not a
    // temporary.
    int32_t parent = 0;
    int page = 0;
};

TEST_F(essentials_page, creation_gives_the_rated_ranges_and_writes_no_value) {
    create();
    EXPECT_EQ(max(VOLT_SETPOINT), 20.0);
    EXPECT_EQ(max(VOLT_LIMIT), 20.0);
    // The protection range goes a quarter above the rated voltage: 20 * 1.25 = 25. Setpoint and
    // limit stop at the rated value itself.
    EXPECT_EQ(max(VOLT_PROTECTION), 25.0);
    EXPECT_EQ(max(CURR_SETPOINT), 2.0);
    EXPECT_EQ(max(CURR_LIMIT), 2.0);
    EXPECT_EQ(max(THIRD_GAUGE), 40.0);
    // Automatic refresh is off on a new page: the timer does not run and its interval cannot be
    // edited.
    EXPECT_EQ(enabled(REFRESH_TIMER), 0);
    EXPECT_EQ(enabled(REFRESH_INTERVAL, ATTR_DIMMED), 1);
    // The callback sits on the thirteen controls, and the panel callback on the page.
    for (int control : {2, 3, 4, 5, 6, 7, 8, 10, 30, 14, 16, 15, 9})
        EXPECT_NE(panelui::find_control(page, control)->callback, nullptr) << control;
    EXPECT_EQ(panelui::find_control(page, VOLT_GAUGE)->callback, nullptr);
    EXPECT_NE(essentials_panel_callback_of(), nullptr);
}

TEST_F(essentials_page, creation_asks_for_the_three_rated_maxima_in_order) {
    // Sends the event itself instead of using create(), which would clear the very requests
    // checked here.
    page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{GET_VOLT_MAX, GET_CURR_MAX, GET_THIRD_MAX}));
    for (const auto &e : router().sent) {
        // 3 is the id that SetUp gave to init; the page uses it as the sender of its requests.
        EXPECT_EQ(e.source_id, 3);
        EXPECT_EQ(e.target_id, BROADCAST_ID);
    }
}

// One operator action with the state before and after it. The rows are filled by position, so
// moving or inserting a field changes the meaning of every row.
struct range_case {
    const char *name;
    double setpoint, limit, protection; // values before the operator acts
    int control;                        // the control the operator changes
    double entered;
    std::vector<std::pair<int32_t, double>> sent; // events in order, with their values
    double setpoint_max, gauge_max, limit_max;    // maxima afterwards (volt side)
    double setpoint_after, limit_after;
};

class range_rules : public essentials_page, public ::testing::WithParamInterface<range_case> {};

// An entry that undercuts a dependent setting pulls it down and announces it first. With setpoint
// 10 and limit 15, entering limit 8 sends setpoint 8, then limit 8; the setpoint and gauge maxima
// become 8, while the limit's own maximum stays 20. Protection 12 moves only the limit, since the
// setpoint 10 still fits. Protection 22 leaves the limit's maximum at the rated 20, the smaller of
// the two.
TEST_P(range_rules, keep_dependent_settings_in_range) {
    const range_case &c = GetParam();
    create();
    // These writes run no callback, so they send nothing and move no maximum. That is why the row
    // with protection equal to the limit still expects the setpoint maximum 20 from creation.
    set_ctrl_val(page, VOLT_SETPOINT, c.setpoint);
    set_ctrl_val(page, VOLT_LIMIT, c.limit);
    set_ctrl_val(page, VOLT_PROTECTION, c.protection);
    // Acts as the operator: the control's callback runs, and with it the range rules.
    ASSERT_TRUE(panelui::operator_set_value(page, c.control, c.entered));
    std::vector<std::pair<int32_t, double>> sent;
    for (const auto &e : router().sent)
        sent.push_back({e.event_id, as_double(e)});
    // Compares order as well as values, so a dependent setting sent after the one that forced it
    // fails the test.
    EXPECT_EQ(sent, c.sent);
    EXPECT_DOUBLE_EQ(max(VOLT_SETPOINT), c.setpoint_max);
    EXPECT_DOUBLE_EQ(max(VOLT_GAUGE), c.gauge_max);
    EXPECT_DOUBLE_EQ(max(VOLT_LIMIT), c.limit_max);
    EXPECT_DOUBLE_EQ(value(VOLT_SETPOINT), c.setpoint_after);
    EXPECT_DOUBLE_EQ(value(VOLT_LIMIT), c.limit_after);
}

// The panel file's gauge maximum is 30; the rated maximum here is 20.
INSTANTIATE_TEST_SUITE_P(
    table, range_rules,
    ::testing::Values(range_case{"limit to exactly the setpoint",
                                 10,
                                 15,
                                 18,
                                 VOLT_LIMIT,
                                 10,
                                 {{SET_VOLT_LIMIT, 10}},
                                 10,
                                 10,
                                 20,
                                 10,
                                 10},
                      range_case{"limit below the setpoint",
                                 10,
                                 15,
                                 18,
                                 VOLT_LIMIT,
                                 8,
                                 {{SET_VOLT_SETPOINT, 8}, {SET_VOLT_LIMIT, 8}},
                                 8,
                                 8,
                                 20,
                                 8,
                                 8},
                      range_case{"raising the limit moves no value",
                                 10,
                                 15,
                                 18,
                                 VOLT_LIMIT,
                                 19,
                                 {{SET_VOLT_LIMIT, 19}},
                                 19,
                                 19,
                                 20,
                                 10,
                                 19},
                      range_case{"protection below both",
                                 10,
                                 15,
                                 18,
                                 VOLT_PROTECTION,
                                 7,
                                 {{SET_VOLT_SETPOINT, 7}, {SET_VOLT_LIMIT, 7}, {SET_VOLT_PROTECTION, 7}},
                                 7,
                                 7,
                                 7,
                                 7,
                                 7},
                      range_case{"protection below the limit only",
                                 10,
                                 15,
                                 18,
                                 VOLT_PROTECTION,
                                 12,
                                 {{SET_VOLT_LIMIT, 12}, {SET_VOLT_PROTECTION, 12}},
                                 12,
                                 12,
                                 12,
                                 10,
                                 12},
                      range_case{"protection to exactly the limit",
                                 10,
                                 15,
                                 18,
                                 VOLT_PROTECTION,
                                 15,
                                 {{SET_VOLT_PROTECTION, 15}},
                                 20,
                                 30,
                                 15,
                                 10,
                                 15},
                      range_case{"protection above its maximum / 1.25",
                                 10,
                                 15,
                                 18,
                                 VOLT_PROTECTION,
                                 22,
                                 {{SET_VOLT_PROTECTION, 22}},
                                 20,
                                 30,
                                 20,
                                 10,
                                 15}),
    [](const auto &info) {
        // Test names may not hold spaces or punctuation, so each such character becomes an
        // underscore: "limit below the setpoint" turns into limit_below_the_setpoint. Row names
        // must still differ after that. The cast matters because isalnum is undefined for negative
        // char values.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(essentials_page, raising_the_current_limit_moves_only_maxima) {
    create();
    set_ctrl_val(page, CURR_SETPOINT, 1.0);
    set_ctrl_val(page, CURR_LIMIT, 1.2);
    // Writing the limit above did not move this maximum, which is still 2.0 from creation.
    // Lowering it by hand to 1.2 makes the rise to 1.8 visible.
    set_ctrl_attribute(page, CURR_SETPOINT, ATTR_MAX_VALUE, 1.2);
    ASSERT_TRUE(panelui::operator_set_value(page, CURR_LIMIT, 1.8));
    ASSERT_EQ(router().ids(), (std::vector<int32_t>{SET_CURR_LIMIT}));
    EXPECT_EQ(as_double(router().sent[0]), 1.8);
    EXPECT_EQ(max(CURR_SETPOINT), 1.8);
    EXPECT_EQ(max(CURR_GAUGE), 1.8);
    EXPECT_EQ(value(CURR_SETPOINT), 1.0);

    router().clear();
    // The opposite direction: 0.5 is below the setpoint 1.0, so the setpoint goes out before the
    // limit, as on the voltage side.
    ASSERT_TRUE(panelui::operator_set_value(page, CURR_LIMIT, 0.5));
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{SET_CURR_SETPOINT, SET_CURR_LIMIT}));
}

TEST_F(essentials_page, settings_go_out_with_their_own_payload_types) {
    create();
    panelui::operator_set_value(page, AUX_INT_SETTING, -12);
    panelui::operator_set_value(page, AUX_REAL_SETTING, 2.5);
    panelui::operator_set_value(page, OUTPUT_SWITCH, 1);
    panelui::operator_set_value(page, CURR_SETPOINT, 0.75);
    // Stops the test if the count is off, because the checks below index into the list in the
    // order of the four actions.
    ASSERT_EQ(router().ids(),
              (std::vector<int32_t>{SET_AUX_INT, SET_AUX_REAL, SET_OUTPUT, SET_CURR_SETPOINT}));
    EXPECT_EQ(as_int(router().sent[0]), -12);
    EXPECT_EQ(as_double(router().sent[1]), 2.5);
    EXPECT_EQ(as_int(router().sent[2]), 1);
    EXPECT_EQ(as_double(router().sent[3]), 0.75);
}

// The third reading has its own gauge value because the gauge shows the magnitude while the text
// keeps the sign: -3.456 gives 3.456 on the gauge and "-3.46" as text.
struct reading_case {
    double volt, curr, third;
    int32_t state;
    std::string volt_text, curr_text, third_text;
    double third_gauge;
    std::vector<int> shown; // OUTPUT_SWITCH, MODE_LED_1..3 afterwards
};

class reading_refresh : public essentials_page, public ::testing::WithParamInterface<reading_case> {};

// Shown with the decimal point on a comma-decimal desktop, and never as "-0.00".
TEST_P(reading_refresh, shows_every_reading_and_the_output_state) {
    // Held for the whole test, so the formatting runs under the comma locale. The check after it
    // fails the test when the locale is absent, since a pass without it would prove nothing about
    // the decimal point.
    comma_locale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is missing: run scripts/setup";
    const reading_case &c = GetParam();
    create();
    for (int control : {OUTPUT_SWITCH, MODE_LED_1, MODE_LED_2, MODE_LED_3})
        set_ctrl_val(page, control, 1); // so that "unchanged" is visible
    // Starts this LED dark while the others are lit, so the rows check switching on as well as
    // switching off.
    set_ctrl_val(page, MODE_LED_1, 0);
    answer_readings(c.volt, c.curr, c.third, c.state);
    ASSERT_TRUE(panelui::operator_press(page, MEASURE_BUTTON));
    // A single press asks for three measurements, both setpoints and the output state, in this
    // order and once each.
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{MEASURE_VOLT, MEASURE_CURR, MEASURE_THIRD,
                                                    GET_VOLT_SETPOINT, GET_CURR_SETPOINT, GET_OUTPUT_STATE}));
    // Gauges take the reading unrounded; only the texts are rounded, to two decimals for the
    // voltage and the third reading and three for the current.
    EXPECT_EQ(value(VOLT_GAUGE), c.volt);
    EXPECT_EQ(value(CURR_GAUGE), c.curr);
    EXPECT_EQ(value(THIRD_GAUGE), c.third_gauge);
    EXPECT_EQ(text(VOLT_TEXT), c.volt_text);
    EXPECT_EQ(text(CURR_TEXT), c.curr_text);
    EXPECT_EQ(text(THIRD_TEXT), c.third_text);
    EXPECT_EQ(value(VOLT_SETPOINT), 1.25);
    EXPECT_EQ(value(CURR_SETPOINT), 0.5);
    std::vector<int> shown;
    // State 0 turns everything off. States 1, 2 and 3 turn the switch on and light the LED of the
    // same number. Other values, such as 4 or -1, turn the switch on and light the second and
    // third LEDs together.
    for (int control : {OUTPUT_SWITCH, MODE_LED_1, MODE_LED_2, MODE_LED_3})
        shown.push_back(static_cast<int>(value(control)));
    EXPECT_EQ(shown, c.shown);
}

// The last row covers small negatives: -0.0004 rounds to zero at three decimals and must read
// "0.000" without a sign, while -0.001 still puts 0.001 on the third gauge.
INSTANTIATE_TEST_SUITE_P(
    table, reading_refresh,
    ::testing::Values(reading_case{5.0, 1.5, -3.456, 0, "5.00", "1.500", "-3.46", 3.456, {0, 0, 0, 0}},
                      reading_case{12.345, 0.1234, 2.0, 1, "12.35", "0.123", "2.00", 2.0, {1, 1, 0, 0}},
                      reading_case{1, 2, 3, 2, "1.00", "2.000", "3.00", 3, {1, 0, 1, 0}},
                      reading_case{1, 2, 3, 3, "1.00", "2.000", "3.00", 3, {1, 0, 0, 1}},
                      reading_case{1, 2, 3, 4, "1.00", "2.000", "3.00", 3, {1, 0, 1, 1}},
                      reading_case{1, 2, 3, -1, "1.00", "2.000", "3.00", 3, {1, 0, 1, 1}},
                      reading_case{-0.0, -0.0004, -0.001, 1, "0.00", "0.000", "0.00", 0.001, {1, 1, 0, 0}}));

// Each request is preset with its unknown value, so one left unanswered shows as
// unknown on its own, even after an answered one in the same refresh; the next answer
// clears the mark.
TEST_F(essentials_page, only_the_unanswered_readings_show_unknown_and_an_answer_clears_them) {
    create();
    // Taken before the refresh, to show later that an unanswered setpoint keeps its old number
    // even though it is marked unknown.
    const double panel_setpoint = value(VOLT_SETPOINT);
    router().answer_value(MEASURE_VOLT, 5.0); // the current, the third reading, both setpoints
                                              // and the output state stay unanswered
    ASSERT_TRUE(panelui::operator_press(page, MEASURE_BUTTON));
    auto unknown = [&](int control) { return panelui::find_control(page, control)->unknown; };
    EXPECT_EQ(text(VOLT_TEXT), "5.00");
    EXPECT_FALSE(unknown(VOLT_GAUGE));
    EXPECT_EQ(text(CURR_TEXT), "----");
    EXPECT_EQ(text(THIRD_TEXT), "----");
    for (int control : {CURR_GAUGE, THIRD_GAUGE, CURR_TEXT, VOLT_SETPOINT, CURR_SETPOINT, OUTPUT_SWITCH,
                        MODE_LED_1, MODE_LED_2, MODE_LED_3})
        EXPECT_TRUE(unknown(control)) << control;
    EXPECT_EQ(value(VOLT_SETPOINT), panel_setpoint); // kept, not confirmed
    EXPECT_EQ(value(OUTPUT_SWITCH), 0.0);            // shown as "?"; a press means "on"
    // The recorded payload is what the page sent, so it shows the preset itself: a reserved
    // integer for the state and NaN for the doubles below. NaN equals nothing, itself included,
    // hence isnan.
    for (const sent_event &e : router().of(GET_OUTPUT_STATE))
        EXPECT_EQ(as_int(e), DEVICE_UNKNOWN_INT32);
    for (int32_t request : {MEASURE_CURR, GET_VOLT_SETPOINT})
        EXPECT_TRUE(std::isnan(as_double(router().of(request).at(0)))) << request;

    answer_readings(1, 2, 3, 1);
    ASSERT_TRUE(panelui::operator_press(page, MEASURE_BUTTON));
    for (int control : {VOLT_GAUGE, CURR_GAUGE, THIRD_GAUGE, CURR_TEXT, VOLT_SETPOINT, CURR_SETPOINT,
                        OUTPUT_SWITCH, MODE_LED_1, MODE_LED_2, MODE_LED_3})
        EXPECT_FALSE(unknown(control)) << control;
    EXPECT_EQ(value(OUTPUT_SWITCH), 1.0);
}

// An unanswered rated maximum keeps the panel file's range: a maximum of 0 would turn
// every entry into 0.
TEST_F(essentials_page, unanswered_rated_maxima_keep_the_panel_files_ranges) {
    // Removes the rated answers from SetUp. This has to happen before create(), as the page asks
    // for the maxima only while it is being created.
    router().answers.clear();
    create();
    EXPECT_GT(max(VOLT_SETPOINT), 0.0);
    EXPECT_GT(max(CURR_LIMIT), 0.0);
    EXPECT_GT(max(THIRD_GAUGE), 0.0);
    ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 5.0));
    EXPECT_EQ(value(VOLT_SETPOINT), 5.0);
}

TEST_F(essentials_page, the_reading_texts_are_bounded) {
    create();
    answer_readings(1e300, 0, 0, 0);
    panelui::operator_press(page, MEASURE_BUTTON);
    // With two decimals 1e300 needs 301 digits, a point and two more digits, 304 characters in
    // all. The text is cut to 255, and its start stays intact.
    EXPECT_EQ(text(VOLT_TEXT).size(), 255u);
    EXPECT_EQ(text(VOLT_TEXT).substr(0, 4), "1000");
}

TEST_F(essentials_page, automatic_refresh_runs_only_while_on_and_shown) {
    create();
    answer_readings(1, 1, 1, 1);
    page_change(true);
    panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 1);
    EXPECT_EQ(refreshes(), 0u); // turning it on refreshes nothing at once
    EXPECT_EQ(enabled(MEASURE_BUTTON, ATTR_DIMMED), 1);
    EXPECT_EQ(enabled(REFRESH_INTERVAL, ATTR_DIMMED), 0);
    // At 0.5 seconds per tick, one second gives two refreshes. The count of 4 further down is
    // these two plus two more after the page comes back.
    panelui::operator_set_value(page, REFRESH_INTERVAL, 0.5);
    panelui::advance_time(1.0);
    EXPECT_EQ(refreshes(), 2u);

    page_change(false); // another page shown: the ticks stop
    // Two seconds would have been four ticks, so an unchanged count shows that the timer stood
    // still and did not merely run late.
    panelui::advance_time(2.0);
    EXPECT_EQ(refreshes(), 2u);
    page_change(true); // back: they resume
    panelui::advance_time(1.0);
    EXPECT_EQ(refreshes(), 4u);

    panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 0);
    EXPECT_EQ(enabled(MEASURE_BUTTON, ATTR_DIMMED), 0);
    EXPECT_EQ(enabled(REFRESH_INTERVAL, ATTR_DIMMED), 1);
    // Showing the page restarts the timer only if the switch is on. Without that condition the
    // five seconds below would add ten refreshes.
    page_change(false);
    page_change(true); // with it off, coming back leaves the timer off
    panelui::advance_time(5.0);
    EXPECT_EQ(refreshes(), 4u);
    EXPECT_EQ(enabled(REFRESH_TIMER), 0);
}

// Callbacks are called by the panel library, so an exception must not leave them. Both the panel
// callback and a control callback have to return 0 even when the view fails.
TEST_F(essentials_page, a_failing_view_stays_inside_the_page) {
    create();
    // With automatic refresh on, hiding and showing the page both have timer work to do, which
    // gives the failing view something to fail on.
    panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 1);
    // Fetched before failing_view exists, so that the lookup itself is not affected by it.
    const ctrl_callback_fn callback = panelui::find_control(page, READ_SETTINGS_BUTTON)->callback;
    failing_view view;
    for (int shown : {page + 100, page})
        EXPECT_NO_THROW(
            EXPECT_EQ(essentials_panel_callback_of()(page, EVENT_TAB_CHANGED, nullptr, shown, 0), 0))
            << shown;
    EXPECT_NO_THROW(EXPECT_EQ(callback(page, READ_SETTINGS_BUTTON, EVENT_COMMIT, nullptr, 0, 0),
                              0)); // writes the settings
}

// A SET event from another sender is only displayed. Limit 5 under setpoint 10 would pull the
// setpoint down if the operator had entered it; here the setpoint, its maximum and the gauge
// maximum stay as they were, and nothing is sent. Sending again would echo every setting back to
// its source.
TEST_F(essentials_page, mirrored_settings_write_values_only) {
    create();
    set_ctrl_val(page, VOLT_SETPOINT, 10.0);
    double limit = 5.0;
    module.handle(SET_VOLT_LIMIT, 1, &limit);
    EXPECT_EQ(value(VOLT_LIMIT), 5.0);
    EXPECT_EQ(value(VOLT_SETPOINT), 10.0);
    EXPECT_EQ(max(VOLT_SETPOINT), 20.0);
    EXPECT_EQ(max(VOLT_GAUGE), 30.0);
    int32_t on = 1;
    module.handle(SET_OUTPUT, 1, &on);
    EXPECT_EQ(value(OUTPUT_SWITCH), 1.0);
    // A measurement request is not for the page to answer: the 99 must come back untouched, with
    // the result 0.
    double reading = 99;
    EXPECT_EQ(module.handle(MEASURE_VOLT, 1, &reading), 0);
    EXPECT_EQ(reading, 99.0);
    EXPECT_TRUE(router().sent.empty());
}

TEST_F(essentials_page, read_back_sign_extends_sixteen_bit_answers) {
    create();
    // A two-byte answer to a request for a four-byte integer. Widened without its sign it would
    // show 65535 instead of -1.
    router().answer_value(GET_AUX_INT, int16_t(-1)); // 0xFFFF
    router().answer_value(GET_VOLT_LIMIT, 11.0);
    ASSERT_TRUE(panelui::operator_press(page, READ_SETTINGS_BUTTON));
    // Reading the settings back asks for seven values and no measurements, so it does not count as
    // a refresh.
    EXPECT_EQ(router().ids(),
              (std::vector<int32_t>{GET_AUX_INT, GET_VOLT_SETPOINT, GET_CURR_SETPOINT, GET_VOLT_LIMIT,
                                    GET_CURR_LIMIT, GET_VOLT_PROTECTION, GET_AUX_REAL}));
    int aux = 0;
    get_ctrl_val(page, AUX_INT_SETTING, &aux);
    EXPECT_EQ(aux, -1);
    EXPECT_EQ(value(VOLT_LIMIT), 11.0);
    EXPECT_EQ(max(VOLT_SETPOINT), 11.0); // the ranges follow the limit read back
    EXPECT_EQ(max(VOLT_GAUGE), 11.0);
}

TEST_F(essentials_page, a_full_refresh_rereads_everything_then_refreshes_readings_once) {
    create();
    router().answer_value(GET_VOLT_PROTECTION, 14.0);
    router().answer_value(GET_VOLT_LIMIT, 12.0);
    router().answer_value(GET_CURR_LIMIT, 1.5);
    router().answer_value(GET_OUTPUT, int16_t(-1));
    answer_readings(3, 0.3, 0.9, 1);
    module.handle(REFRESH_SETTINGS, 1, nullptr);
    // Each voltage bound is read before what it bounds: protection, then limit, then setpoint.
    // Protection 14 thus caps the limit's range, being below the rated 20, and limit 12 caps the
    // setpoint and the gauge. The six requests of a reading refresh follow, which is why both
    // setpoints appear twice.
    EXPECT_EQ(router().ids(),
              (std::vector<int32_t>{GET_VOLT_PROTECTION, GET_VOLT_LIMIT, GET_VOLT_SETPOINT, GET_CURR_LIMIT,
                                    GET_CURR_SETPOINT, GET_AUX_INT, GET_AUX_REAL, GET_OUTPUT, MEASURE_VOLT,
                                    MEASURE_CURR, MEASURE_THIRD, GET_VOLT_SETPOINT, GET_CURR_SETPOINT,
                                    GET_OUTPUT_STATE}));
    EXPECT_EQ(max(VOLT_LIMIT), 14.0);
    EXPECT_EQ(max(VOLT_SETPOINT), 12.0);
    EXPECT_EQ(max(VOLT_GAUGE), 12.0);
    EXPECT_EQ(max(CURR_SETPOINT), 1.5);
    EXPECT_EQ(value(VOLT_PROTECTION), 14.0);
    EXPECT_EQ(value(OUTPUT_SWITCH), 1.0); // -1 from GET_OUTPUT, then state 1 from the readings
    EXPECT_EQ(refreshes(), 1u);           // with automatic refresh off
}

TEST_F(essentials_page, test_popups_share_the_title_of_the_first) {
    // A module as first loaded, whose popup title is not yet built; a later index
    // does not rename its popups.
    temp_dir dir;
    // The directory is declared before the module staged in it, so it is destroyed after it.
    plugin_module fresh = plugin_module::fresh_copy("essentials", dir.path());
    fresh.init(5, directory.c_str());
    fresh.handle(CORE_TEST, 0, nullptr);
    fresh.init(3, directory.c_str());
    fresh.handle(CORE_TEST, 0, nullptr);
    const auto &popups = panelui::recorded_popups();
    // Stops the test before the indexing below if a popup is absent.
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].title, "Essentials Plugin (id=5)");
    EXPECT_EQ(popups[1].title, "Essentials Plugin (id=5)");
    EXPECT_EQ(popups[0].text, "CORE_TEST event received.");
    EXPECT_EQ(popups[1].text, "CORE_TEST event received.");
}

// With a null translation the router gets no answer for CORE_TRANSLATE, and the built-in English
// text is expected.
struct missing_case {
    const char *translation;
    std::string expected;
};

class missing_panel_file : public essentials_page, public ::testing::WithParamInterface<missing_case> {};

TEST_P(missing_panel_file, is_reported_and_gives_the_negative_code) {
    const missing_case &c = GetParam();
    if (c.translation) {
        // A local copy of the pointer, which the lambda captures by value. It stays valid because
        // the table's texts are string literals.
        const char *translation = c.translation;
        router().answer(CORE_TRANSLATE,
                        [translation](void *) { return reinterpret_cast<event_result>(translation); });
    }
    // Replaces the directory given in SetUp. The file name is appended directly, so the trailing
    // slash is part of what the expected messages show.
    module.init(3, "/nowhere/");
    int result = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    EXPECT_LT(result, 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Essentials Plugin (id=3)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, c.expected);
    // The three rated maxima are still asked for.
    EXPECT_EQ(router().of(GET_THIRD_MAX).size(), 1u);
}

// A translation is used as a format for the path, so it must take a string. The row with %d does
// not, as a path formatted as an integer would be undefined behaviour, and the English message
// appears instead.
INSTANTIATE_TEST_SUITE_P(
    table, missing_panel_file,
    ::testing::Values(
        missing_case{nullptr, "Unable to load the UIR file /nowhere/essentialsp.uir."},
        missing_case{"Panneau %s introuvable.", "Panneau /nowhere/essentialsp.uir introuvable."},
        missing_case{"Panneau %d introuvable.", "Unable to load the UIR file /nowhere/essentialsp.uir."}));

} // namespace
