// The further-settings page as its own host: a recording router plays the
// instrument, operator actions go through the panel model.
#include "core_events.h"
#include "device_events.h"
#include "failing_view.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "temp_dir.h"

#include "../../plugins/finetune/finetune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the object's bytes as they lie in memory, to compare with a recorded payload. Padding
// would be copied too, so a struct passed here should be zeroed before its members are set.
template <typename T> std::vector<unsigned char> bytes_of(const T &value) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    return {bytes, bytes + sizeof value};
}

// Builds the expected payload of a signal selection. The braces zero the whole struct first,
// including the fourth member that is not set here, so the byte comparison has a fixed outcome.
std::vector<unsigned char> selection_bytes(int32_t signal_1, int32_t signal_2, int16_t option) {
    signal_selection selection{};
    selection.signal_1 = signal_1;
    selection.signal_2 = signal_2;
    selection.option = option;
    return bytes_of(selection);
}

// Loads the plugin under index 4, lets the router play the instrument, and changes controls either
// by program (set_ctrl_val) or as the operator (operator_set_value, operator_press). The
// difference matters: the operator's way runs the page's callbacks and obeys dimming and ranges,
// while the program's way is used to set up a starting state. Automatic reads run on the model's
// virtual time, which moves when a test calls advance_time.
class finetune_page : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        module.init(4, directory.c_str()); // the page keeps the pointer
    }
    static recording_router &router() { return recording_router::instance(); }

    // Creates the page; `model` < 0 leaves GET_MODEL unanswered.
    void create(int32_t model = 6) {
        // Registered before the page is made, because the model is asked for during creation. The
        // default 6 leaves the signal selectors usable.
        if (model >= 0)
            router().answer_value(GET_MODEL, model);
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
        // Forgets the events sent so far, so the tests count from a finished page; registered
        // answers stay in place.
        router().clear();
    }
    int value(int control) {
        int v = 0;
        get_ctrl_val(page, control, &v);
        return v;
    }
    double number(int control) {
        double v = 0;
        get_ctrl_val(page, control, &v);
        return v;
    }
    std::string text(int control) {
        // Larger than the 255 characters a reading text may reach, so a cut found by a test is the
        // page's and not this buffer's.
        char buffer[300];
        get_ctrl_val(page, control, buffer, sizeof buffer);
        return buffer;
    }
    // Starts at -1, so an attribute that could not be read is not mistaken for 0 or 1.
    int attribute(int control, int attr) {
        int v = -1;
        get_ctrl_attribute(page, control, attr, &v);
        return v;
    }
    double attribute_d(int control, int attr) {
        double v = -1;
        get_ctrl_attribute(page, control, attr, &v);
        return v;
    }
    // The page shown or hidden, as the tab control tells it.
    void page_change(bool shown) {
        // The fourth argument is the handle of the panel now shown. The page's own handle means
        // shown; page + 100 merely stands for some other panel, so the page takes itself as
        // hidden.
        panelui::find_panel(page)->callback(page, EVENT_TAB_CHANGED, nullptr, shown ? page : page + 100, 0);
    }
    void answer_readings(readings values) { router().answer_value(READ_READINGS, values); }
    // Counts the requests since the record was last cleared, whether they came from the button,
    // the timer or a refresh.
    size_t reads() { return router().of(READ_READINGS).size(); }
    std::vector<std::string> reading_texts() {
        return {text(READING_1_TEXT), text(READING_2_TEXT), text(READING_3_TEXT), text(READING_4_TEXT)};
    }
    // Every control's value and text, to see that nothing changed.
    std::vector<std::pair<double, std::string>> snapshot() {
        std::vector<std::pair<double, std::string>> out;
        // Only values and texts are taken; a change of dimming or of another attribute would not
        // show in the comparison.
        for (const auto &[id, c] : panelui::find_panel(page)->controls)
            out.push_back({c.value, c.text});
        return out;
    }

    plugin_module module = plugin_module::fresh_copy("finetune");
    const std::string directory = module.staged_dir();
    int32_t parent = 0;
    int page = 0;
};

TEST_F(finetune_page, creation_asks_only_for_the_model_and_starts_with_reading_by_hand) {
    // Does what create() does but without clearing the record, since the request sent during
    // creation is what this test looks at.
    router().answer_value(GET_MODEL, int32_t{6});
    page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    ASSERT_GT(page, 0) << panel_load_error();
    ASSERT_EQ(router().ids(), (std::vector<int32_t>{GET_MODEL}));
    EXPECT_EQ(router().sent[0].source_id, 4);
    EXPECT_EQ(router().sent[0].target_id, BROADCAST_ID);

    for (int control : {2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 11, 12})
        EXPECT_NE(panelui::find_control(page, control)->callback, nullptr) << control;
    EXPECT_EQ(panelui::find_control(page, READING_1_TEXT)->callback, nullptr);
    EXPECT_NE(panelui::find_panel(page)->callback, nullptr);

    // The switch decides between two states: off means the button is usable, the interval dimmed
    // and the timer stopped; on turns all three round.
    EXPECT_EQ(value(AUTO_READ_SWITCH), 0);
    EXPECT_EQ(attribute(READ_BUTTON, ATTR_DIMMED), 0);
    EXPECT_EQ(attribute(READ_INTERVAL, ATTR_DIMMED), 1);
    EXPECT_EQ(attribute(READ_TIMER, ATTR_ENABLED), 0);
    // The interval shown has to be the timer's own from the start, or the first automatic reads
    // would come at another pace than the page says.
    EXPECT_EQ(number(READ_INTERVAL), attribute_d(READ_TIMER, ATTR_INTERVAL));
    EXPECT_EQ(attribute_d(READ_INTERVAL, ATTR_MIN_VALUE), 0.1);
    // What is read back in 16 bits can be entered in 16 bits only, the type's minimum
    // aside: it stands for an unknown answer.
    for (int control : {INT_SETTING_A, INT_SETTING_C, SIGNAL_OPTION}) {
        EXPECT_EQ(attribute_d(control, ATTR_MIN_VALUE), -32767.0) << control;
        EXPECT_EQ(attribute_d(control, ATTR_MAX_VALUE), 32767.0) << control;
    }
}

struct model_case {
    int32_t model; // < 0: unanswered
    int dimmed;
};

// Joins the page fixture with a parameter, so SetUp and the helpers are at hand in each case.
class model_rule : public finetune_page, public ::testing::WithParamInterface<model_case> {};

// Each case on a module as first loaded: an unanswered request keeps what the module
// holds, which an earlier page creation would otherwise have set.
TEST_P(model_rule, dims_the_signal_selectors_on_a_later_model) {
    // Declared before the module so that it is destroyed after it: the directory holding the
    // copied plugin must outlast the loaded copy.
    temp_dir dir;
    plugin_module fresh = plugin_module::fresh_copy("finetune", dir.path());
    // The fresh copy lives in its own directory but reads its panel file from the fixture's staged
    // one.
    fresh.init(4, directory.c_str());
    if (GetParam().model >= 0)
        router().answer_value(GET_MODEL, GetParam().model);
    page = static_cast<int>(fresh.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    ASSERT_GT(page, 0) << panel_load_error();
    EXPECT_EQ(attribute(SIGNAL_1_SELECTOR, ATTR_DIMMED), GetParam().dimmed);
    EXPECT_EQ(attribute(SIGNAL_2_SELECTOR, ATTR_DIMMED), GetParam().dimmed);
    // The model rule touches the two selectors and not the option beside them.
    EXPECT_EQ(attribute(SIGNAL_OPTION, ATTR_DIMMED), 0);
    // A selector the model keeps dimmed says why.
    const std::string why = GetParam().dimmed ? "Model " + std::to_string(GetParam().model) +
                                                    " takes no signal selection from this page (models 6 and "
                                                    "below do)"
                                              : "";
    EXPECT_EQ(panelui::find_control(page, SIGNAL_1_SELECTOR)->tooltip, why);
    EXPECT_EQ(panelui::find_control(page, SIGNAL_2_SELECTOR)->tooltip, why);
}

// 6 and 7 pin the boundary: up to 6 the selectors stay usable, from 7 on they are dimmed. The
// unanswered case, -1, must leave them usable, and 12 shows that the rule holds beyond 7.
INSTANTIATE_TEST_SUITE_P(table, model_rule,
                         ::testing::Values(model_case{-1, 0}, model_case{6, 0}, model_case{7, 1},
                                           model_case{12, 1}));

// One entry by the operator and what must follow from it. The payload is compared only when an
// event is expected, so rows that send nothing leave it empty.
struct operator_case {
    const char *name;
    int control;
    double entered;
    std::vector<int32_t> sent; // event ids, in order
    std::vector<unsigned char> payload;
    bool refused = false; // outside the field's range: the operator's entry is refused
};

class operator_changes : public finetune_page, public ::testing::WithParamInterface<operator_case> {};

// The signal controls start at signal 1 = 3 ("Mode"), signal 2 = 8 ("I Low"),
// option = -2; the integer settings at 5, 6, 7; the input action at 1.
TEST_P(operator_changes, send_their_event_with_the_shown_values) {
    const operator_case &c = GetParam();
    create();
    // These writes by program must send nothing themselves: the record is not cleared again, and
    // it is compared as a whole with the events expected from the operator's entry.
    set_ctrl_val(page, SIGNAL_1_SELECTOR, 3);
    set_ctrl_val(page, SIGNAL_2_SELECTOR, 8);
    set_ctrl_val(page, SIGNAL_OPTION, -2);
    set_ctrl_val(page, INT_SETTING_A, 5);
    set_ctrl_val(page, INT_SETTING_B, 6);
    set_ctrl_val(page, INT_SETTING_C, 7);
    set_ctrl_val(page, INPUT_ACTION_SELECTOR, 1);
    // An entry equal to the value shown is still accepted, so the "unchanged" rows expect true
    // here and an empty list of events.
    EXPECT_EQ(panelui::operator_set_value(page, c.control, c.entered), !c.refused);
    EXPECT_EQ(router().ids(), c.sent);
    if (!c.sent.empty()) {
        EXPECT_EQ(router().sent[0].payload, c.payload);
        EXPECT_EQ(router().sent[0].source_id, 4);
        EXPECT_EQ(router().sent[0].target_id, BROADCAST_ID);
    }
}

// Changing one of the three signal controls sends the whole selection: signal 1 set to 9 gives 9,
// 8, -2, with the other two as shown on the page. Setting A arrives as 32 bits although its field
// accepts no more than 16 bits' worth, so 70000 is refused there, while setting B takes 100000.
// The switch for automatic reads concerns the page alone and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    table, operator_changes,
    ::testing::Values(
        operator_case{"signal 1", SIGNAL_1_SELECTOR, 9, {SET_SIGNAL_SELECTION}, selection_bytes(9, 8, -2)},
        operator_case{"signal 2", SIGNAL_2_SELECTOR, 0, {SET_SIGNAL_SELECTION}, selection_bytes(3, 0, -2)},
        operator_case{"option", SIGNAL_OPTION, -32767, {SET_SIGNAL_SELECTION}, selection_bytes(3, 8, -32767)},
        // Beyond 16 bits: refused, nothing sent (never cut to 32767 behind the operator's back).
        operator_case{"option above 16 bits", SIGNAL_OPTION, 40000, {}, {}, true},
        operator_case{"input action", INPUT_ACTION_SELECTOR, 5, {SET_INPUT_ACTION}, bytes_of(int32_t{5})},
        operator_case{"setting A", INT_SETTING_A, -300, {SET_INT_SETTING_A}, bytes_of(int32_t{-300})},
        operator_case{"setting A above 16 bits", INT_SETTING_A, 70000, {}, {}, true},
        operator_case{"setting B", INT_SETTING_B, 100000, {SET_INT_SETTING_B}, bytes_of(int32_t{100000})},
        operator_case{"setting C", INT_SETTING_C, 12, {SET_INT_SETTING_C}, bytes_of(int32_t{12})},
        operator_case{"signal 1 unchanged", SIGNAL_1_SELECTOR, 3, {}, {}},
        operator_case{"option unchanged", SIGNAL_OPTION, -2, {}, {}},
        operator_case{"input action unchanged", INPUT_ACTION_SELECTOR, 1, {}, {}},
        operator_case{"setting B unchanged", INT_SETTING_B, 6, {}, {}},
        operator_case{"automatic read", AUTO_READ_SWITCH, 1, {}, {}}),
    [](const auto &info) {
        // gtest allows letters, digits and underscores in a test name, so "signal 1" becomes
        // "signal_1". The cast is needed because isalnum is undefined for a negative char.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(finetune_page, the_action_command_goes_out_without_a_payload_and_changes_nothing) {
    create();
    std::vector<void *> payloads;
    // Records the pointer itself, to show that the command carries null rather than an empty
    // buffer.
    router().answer(ACTION_COMMAND, [&](void *data) {
        payloads.push_back(data);
        return event_result{0};
    });
    // Taken after creation and before the press, so a difference can only come from the command.
    const auto before = snapshot();
    ASSERT_TRUE(panelui::operator_press(page, ACTION_COMMAND_BUTTON));
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{ACTION_COMMAND}));
    EXPECT_EQ(payloads, (std::vector<void *>{nullptr}));
    EXPECT_EQ(snapshot(), before);
}

// When answered is false the values are not used and no answer is registered for the request.
struct reading_case {
    const char *name;
    bool answered;
    readings values;
    std::vector<std::string> shown;
};

class reading_by_hand : public finetune_page, public ::testing::WithParamInterface<reading_case> {};

TEST_P(reading_by_hand, sends_one_request_and_shows_four_texts) {
    const reading_case &c = GetParam();
    create();
    // The old texts show that each of the four fields is written, also when nothing answers.
    for (int control : {READING_1_TEXT, READING_2_TEXT, READING_3_TEXT, READING_4_TEXT})
        set_ctrl_val(page, control, "old");
    if (c.answered)
        answer_readings(c.values);
    ASSERT_TRUE(panelui::operator_press(page, READ_BUTTON));
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{READ_READINGS}));
    EXPECT_EQ(reading_texts(), c.shown);
}

// The first two readings have two decimals, the last two have three: 12.3456 gives 12.35 and
// -1.23456 gives -1.235. Rounding can carry over, as 99.9996 does to 100.000. A small negative
// value such as -0.001 would print as -0.00, so the sign is dropped once the rounded figure is
// zero.
INSTANTIATE_TEST_SUITE_P(
    table, reading_by_hand,
    ::testing::Values(
        reading_case{
            "two then three decimals", true, {5.0, 0.5, 2.5, 26.25}, {"5.00", "0.50", "2.500", "26.250"}},
        reading_case{
            "rounded", true, {12.3456, 0.004, -1.23456, 99.9996}, {"12.35", "0.00", "-1.235", "100.000"}},
        reading_case{
            "no negative zero", true, {-0.001, -0.0, -0.0004, -0.0}, {"0.00", "0.00", "0.000", "0.000"}},
        // NaN is the unknown value: no instrument answers it.
        reading_case{"not a number", true, {NAN, INFINITY, -INFINITY, 1}, {"----", "inf", "-inf", "1.000"}},
        reading_case{"unanswered", false, {}, {"----", "----", "----", "----"}}),
    [](const auto &info) {
        // The same cleaning as for the operator cases: "no negative zero" becomes
        // "no_negative_zero".
        std::string name = info.param.name;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(finetune_page, the_reading_texts_are_bounded) {
    create();
    // Written out in full, 1e300 has 301 digits before the decimal point, so with two decimals it
    // needs 304 characters and the text is cut at 255. The leading digits and the minus sign must
    // survive the cut.
    answer_readings({1e300, -1e300, 1e300, 1e300});
    panelui::operator_press(page, READ_BUTTON);
    EXPECT_EQ(text(READING_1_TEXT).size(), 255u);
    EXPECT_EQ(text(READING_1_TEXT).substr(0, 4), "1000");
    EXPECT_EQ(text(READING_2_TEXT).substr(0, 5), "-1000");
    EXPECT_EQ(text(READING_4_TEXT).size(), 255u);
}

TEST_F(finetune_page, the_timer_reads_only_while_the_switch_is_on_and_the_page_shown) {
    create();
    answer_readings({1, 2, 3, 4});
    page_change(true);
    panelui::advance_time(5.0);
    EXPECT_EQ(reads(), 0u); // off as loaded

    ASSERT_TRUE(panelui::operator_set_value(page, AUTO_READ_SWITCH, 1));
    EXPECT_EQ(reads(), 0u); // turning it on reads nothing at once
    EXPECT_EQ(attribute(READ_BUTTON, ATTR_DIMMED), 1);
    EXPECT_EQ(attribute(READ_INTERVAL, ATTR_DIMMED), 0);
    // The model refuses a press on a dimmed control, so reading by hand is not possible while the
    // timer reads.
    EXPECT_FALSE(panelui::operator_press(page, READ_BUTTON));
    ASSERT_TRUE(panelui::operator_set_value(page, READ_INTERVAL, 0.5));
    EXPECT_EQ(attribute_d(READ_TIMER, ATTR_INTERVAL), 0.5);
    EXPECT_TRUE(router().of(READ_READINGS).empty());
    // At 0.5 s per read, one second gives two reads.
    panelui::advance_time(1.0);
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(text(READING_4_TEXT), "4.000");

    // Hiding the page stops the timer but not the switch, so the three seconds that follow add
    // nothing and the return below starts the reads again without the operator's doing.
    page_change(false); // another page shown: the reads stop
    panelui::advance_time(3.0);
    EXPECT_EQ(reads(), 2u);
    page_change(true); // back: they resume
    panelui::advance_time(1.0);
    EXPECT_EQ(reads(), 4u);

    const double interval = attribute_d(READ_TIMER, ATTR_INTERVAL);
    // A refused entry must not reach the timer either, so its interval is compared with the one
    // noted before.
    EXPECT_FALSE(panelui::operator_set_value(page, READ_INTERVAL, 0.01)); // below the minimum: refused
    EXPECT_EQ(attribute_d(READ_TIMER, ATTR_INTERVAL), interval);

    ASSERT_TRUE(panelui::operator_set_value(page, AUTO_READ_SWITCH, 0));
    EXPECT_EQ(attribute(READ_BUTTON, ATTR_DIMMED), 0);
    EXPECT_EQ(attribute(READ_INTERVAL, ATTR_DIMMED), 1);
    EXPECT_EQ(attribute(READ_TIMER, ATTR_ENABLED), 0);
    // Showing the page may start the timer only if the switch is on; otherwise five seconds here
    // would add reads to the four already counted.
    page_change(false);
    page_change(true); // with the switch off, coming back leaves the timer off
    panelui::advance_time(5.0);
    EXPECT_EQ(reads(), 4u);
    // The total number of events equals the number of reads, so neither the switch, the interval
    // nor the page changes sent anything of their own.
    EXPECT_EQ(router().ids().size(), reads()); // the switch and the interval send nothing
}

// A view that fails while the page is hidden or shown again still leaves the timer
// as the page change asks: no reads while hidden, reads again once shown.
TEST_F(finetune_page, a_change_of_tab_the_view_fails_on_still_stops_and_restarts_the_reads) {
    create();
    answer_readings({1, 2, 3, 4});
    ASSERT_TRUE(panelui::operator_set_value(page, AUTO_READ_SWITCH, 1));
    ASSERT_TRUE(panelui::operator_set_value(page, READ_INTERVAL, 0.5));
    // Taken out and called directly, so that the return value can be checked while the view fails.
    const panel_callback_fn callback = panelui::find_panel(page)->callback;
    {
        // Lives for this block only: the failure covers the page change itself, and the time that
        // follows runs with a working view.
        failing_view view;
        EXPECT_EQ(callback(page, EVENT_TAB_CHANGED, nullptr, page + 100, 0), 0);
    }
    panelui::advance_time(2.0);
    EXPECT_EQ(reads(), 0u);
    {
        failing_view view;
        EXPECT_EQ(callback(page, EVENT_TAB_CHANGED, nullptr, page, 0), 0);
    }
    // Two reads in one second at 0.5 s show that the timer runs again at the operator's interval.
    panelui::advance_time(1.0);
    EXPECT_EQ(reads(), 2u);
}

TEST_F(finetune_page, a_refresh_reads_every_setting_in_order_then_the_readings) {
    create(7); // a later model: the selectors are dimmed, yet written
    // The answers have the widths of the requests: 16 bits for settings A and C, 32 bits for B and
    // the input action. A 16-bit -1 has to be widened with its sign; taken as unsigned it would
    // show 65535. In the same way 0x8001 is 32769 - 65536 = -32767, one above the value kept for
    // unknown.
    router().answer_value(GET_INT_SETTING_A, int16_t(-1)); // 0xFFFF in 16 bits
    router().answer_value(GET_INT_SETTING_B, int32_t{-100000});
    router().answer_value(GET_INT_SETTING_C,
                          static_cast<int16_t>(0x8001)); // the lowest answered, sign bit set
    router().answer_value(GET_INT_SETTING_D, int16_t(-1));
    signal_selection selection{9, 4, -1, 0};
    router().answer_value(GET_SIGNAL_SELECTION, selection);
    router().answer_value(GET_INPUT_ACTION, int32_t{4});
    answer_readings({1.5, 0.25, 0.375, 25.1875});

    EXPECT_EQ(module.handle(REFRESH_SETTINGS, 1, nullptr), 0);
    // The order is fixed and the readings come last, after the settings have been asked for.
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{GET_INT_SETTING_A, GET_INT_SETTING_B, GET_INT_SETTING_C,
                                                    GET_INT_SETTING_D, GET_SIGNAL_SELECTION, GET_INPUT_ACTION,
                                                    READ_READINGS}));
    EXPECT_EQ(value(INT_SETTING_A), -1);
    EXPECT_EQ(value(INT_SETTING_B), -100000);
    EXPECT_EQ(value(INT_SETTING_C), -32767);
    for (int control : {INT_SETTING_A, INT_SETTING_B, INT_SETTING_C, SIGNAL_OPTION, SIGNAL_1_SELECTOR,
                        SIGNAL_2_SELECTOR, INPUT_ACTION_SELECTOR})
        EXPECT_FALSE(panelui::find_control(page, control)->unknown) << control;
    EXPECT_EQ(value(SIGNAL_OPTION), -1);
    EXPECT_EQ(value(SIGNAL_1_SELECTOR), 9);
    EXPECT_EQ(value(SIGNAL_2_SELECTOR), 4);
    // Writing the answered selection must not make the selectors usable again on model 7.
    EXPECT_EQ(attribute(SIGNAL_1_SELECTOR, ATTR_DIMMED), 1);
    EXPECT_EQ(value(INPUT_ACTION_SELECTOR), 4);
    // 25.1875 has four decimals and is shown with three, as 25.188.
    EXPECT_EQ(reading_texts(), (std::vector<std::string>{"1.50", "0.25", "0.375", "25.188"}));
}

TEST_F(finetune_page, an_unanswered_refresh_keeps_every_setting_marked_unknown) {
    create();
    const int settings[] = {INT_SETTING_A,     INT_SETTING_B,     INT_SETTING_C,        SIGNAL_OPTION,
                            SIGNAL_1_SELECTOR, SIGNAL_2_SELECTOR, INPUT_ACTION_SELECTOR};
    // The values differ from one another, so a value written to the wrong control would be
    // noticed.
    const int shown[] = {-7, 123456, 300, 11, 2, 6, 3};
    for (std::size_t i = 0; i < std::size(settings); ++i)
        set_ctrl_val(page, settings[i], shown[i]);
    module.handle(REFRESH_SETTINGS, 1, nullptr);
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        EXPECT_EQ(value(settings[i]), shown[i]) << settings[i]; // kept, not confirmed
        EXPECT_TRUE(panelui::find_control(page, settings[i])->unknown) << settings[i];
    }
    // Readings are treated otherwise than settings: an unanswered reading loses its text, whereas
    // a setting keeps its value and is marked unknown.
    EXPECT_EQ(reading_texts(), (std::vector<std::string>(4, "----")));
    // Each request carried the unknown value, which no instrument answers.
    EXPECT_EQ(router().of(GET_INT_SETTING_A)[0].payload, bytes_of(int16_t{DEVICE_UNKNOWN_INT16}));
    EXPECT_EQ(router().of(GET_INT_SETTING_B)[0].payload, bytes_of(int32_t{DEVICE_UNKNOWN_INT32}));
    EXPECT_EQ(router().of(GET_INT_SETTING_C)[0].payload, bytes_of(int16_t{DEVICE_UNKNOWN_INT16}));
    EXPECT_EQ(router().of(GET_SIGNAL_SELECTION)[0].payload,
              selection_bytes(DEVICE_UNKNOWN_INT32, DEVICE_UNKNOWN_INT32, DEVICE_UNKNOWN_INT16));
    EXPECT_EQ(router().of(GET_INPUT_ACTION)[0].payload, bytes_of(int32_t{DEVICE_UNKNOWN_INT32}));
}

TEST_F(finetune_page, core_test_shows_the_title_with_the_index) {
    create();
    EXPECT_EQ(module.handle(CORE_TEST, CORE_ID, nullptr), 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Finetune Plugin (id=4)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "CORE_TEST event received.");
}

TEST_F(finetune_page, a_missing_panel_file_is_reported_and_gives_no_page) {
    module.init(4, "/nowhere/");
    router().answer_value(GET_MODEL, int32_t{7});
    // The creation result is negative here, while the facility page answers 0 for the same
    // failure, so a host must take a handle as valid only above 0.
    const int result = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    EXPECT_LT(result, 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Finetune Plugin (id=4)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "Unable to load the UIR file /nowhere/finetunep.uir.");
    EXPECT_EQ(router().of(GET_MODEL).size(), 1u); // the model is still asked for
    // A refresh without a page still asks, and fails on nothing.
    module.handle(REFRESH_SETTINGS, 1, nullptr);
    EXPECT_EQ(router().of(READ_READINGS).size(), 1u);
}

} // namespace
