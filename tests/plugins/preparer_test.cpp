// The setups page as its own host: the buttons' events go to a recording router,
// and the summary follows set events sent to it as another page would send them.
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"

#include "../../plugins/preparer_plugin/preparer_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The seventeen summary fields; the four below them hold a value, the rest a text.
constexpr int summary_fields[] = {
    VOLT_SETPOINT_TEXT, VOLT_LIMIT_TEXT,   VOLT_PROTECTION_TEXT, CURR_SETPOINT_TEXT,  CURR_LIMIT_TEXT,
    OUTPUT_VALUE,       AUX_INT_VALUE,     AUX_REAL_TEXT,        INT_SETTING_A_VALUE, SIGNAL_1_TEXT,
    SIGNAL_2_TEXT,      INPUT_ACTION_TEXT, SEQ_SWITCH_VALUE,     SEQ_PARAMETER_TEXT,  FIRST_REGISTER_TEXT,
    LAST_REGISTER_TEXT, DEFAULT_TIME_TEXT};
// These ids must also appear in summary_fields. shown() reads a field listed here as an int and
// any other as a string, so the lists decide which type each control is read with.
constexpr int value_fields[] = {SEQ_SWITCH_VALUE, INT_SETTING_A_VALUE, OUTPUT_VALUE, AUX_INT_VALUE};

// The events that update the summary.
constexpr int32_t summary_events[] = {
    SET_VOLT_SETPOINT, SET_VOLT_LIMIT, SET_VOLT_PROTECTION, SET_CURR_SETPOINT, SET_CURR_LIMIT,
    SET_OUTPUT,        SET_AUX_INT,    SET_AUX_REAL,        SET_INT_SETTING_A, SET_SIGNAL_SELECTION,
    SET_INPUT_ACTION,  SET_SEQ_SWITCH, SET_SEQ_PARAMETER,   SET_SEQ_RANGE,     SET_SEQ_DEFAULT_TIME};

using field_texts = std::map<int, std::string>;

// googletest builds a new fixture object for each test, so each starts with its own module copy, a
// parent panel and no page. A test calls create() when it wants the page, which lets others
// exercise the module before a page exists or when loading fails.
class preparer_page : public ::testing::Test {
protected:
    void SetUp() override {
        // The panel model and the router are shared by all tests in the process, so both are reset
        // before anything is loaded. Without this, popups, sent events or answers left by one test
        // would reach the checks of the next.
        panelui::reset_model();
        router() = recording_router{};
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        module.init(4, directory.c_str()); // the page keeps the pointer
    }
    // Returns a reference to the single shared router, so assigning to it in SetUp replaces the
    // recorder's contents in place.
    static recording_router &router() { return recording_router::instance(); }
    // Stays void because ASSERT_GT returns from the function on failure, which a function with a
    // return value does not allow.
    void create() {
        // The payload is the address of the parent's panel handle, and the result is the new
        // page's handle. A result above zero means success; the missing file test expects a
        // negative one.
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
    }
    // What a summary field shows: its text, or its value for the value fields.
    std::string shown(int control) {
        for (int value_field : value_fields) {
            if (control == value_field) {
                int value = 0;
                EXPECT_EQ(get_ctrl_val(page, control, &value), 0) << control;
                return std::to_string(value);
            }
        }
        // The buffer is larger than the 255 characters expected for a huge value, so a cut seen by
        // a test was not made here.
        char buffer[400] = "";
        EXPECT_EQ(get_ctrl_val(page, control, buffer, sizeof buffer), 0) << control;
        return buffer;
    }
    static bool is_value_field(int control) {
        return std::find(std::begin(value_fields), std::end(value_fields), control) != std::end(value_fields);
    }
    // Puts content of its own in every summary field, so that a handler that clears
    // or overwrites a field it should leave shows. Returns what the fields show.
    field_texts fill_summary() {
        // Building the content from the control id makes each field's content unique, so a value
        // written to the wrong field shows as well. A control with id 12 would hold 1012 as a
        // value field or "was 12" as a text field.
        for (int control : summary_fields) {
            if (is_value_field(control))
                set_ctrl_val(page, control, 1000 + control);
            else
                set_ctrl_val(page, control, ("was " + std::to_string(control)).c_str());
        }
        // Reads the fields back and checks them, because a fill that did not take would leave the
        // later comparisons with nothing to detect.
        const field_texts filled = summary();
        for (const auto &[control, text] : filled)
            EXPECT_EQ(text, is_value_field(control) ? std::to_string(1000 + control)
                                                    : "was " + std::to_string(control));
        return filled;
    }
    // The control callback the page installed (the one it exports).
    ctrl_callback_fn callback_of(int control) { return panelui::find_control(page, control)->callback; }
    // The map is keyed by control id, so two summaries compare field by field whatever the order
    // of summary_fields, and one comparison covers every field.
    field_texts summary() {
        field_texts out;
        for (int control : summary_fields)
            out[control] = shown(control);
        return out;
    }

    plugin_module module = plugin_module::fresh_copy("preparer_plugin");
    // Declared after module because members are initialised in declaration order and this one
    // calls module.staged_dir(). It has to be a member: the page keeps the pointer from c_str(),
    // which would dangle if the string were local to SetUp.
    const std::string directory = module.staged_dir();
    int32_t parent = 0;
    // Stays 0 until create() succeeds, which is no valid handle since create() demands one above
    // zero.
    int page = 0;
};

TEST_F(preparer_page, creation_installs_the_callback_on_the_four_controls_and_sends_nothing) {
    create();
    EXPECT_TRUE(router().sent.empty());
    for (int control : {SETUP_NUMBER, STORE_BUTTON, RECALL_BUTTON, REFRESH_BUTTON})
        EXPECT_NE(panelui::find_control(page, control)->callback, nullptr) << control;
    for (int control : summary_fields)
        EXPECT_EQ(panelui::find_control(page, control)->callback, nullptr) << control;
    // The page installs callbacks on its controls alone and none on the panel itself.
    EXPECT_EQ(panelui::find_panel(page)->callback, nullptr);
    // No field has a value yet: every text reads "----" and every field is marked
    // unknown, so a value field's 0 is never taken for "off".
    field_texts as_loaded;
    for (int control : summary_fields) {
        as_loaded[control] = is_value_field(control) ? "0" : "----";
        EXPECT_TRUE(panelui::find_control(page, control)->unknown) << control;
    }
    EXPECT_EQ(summary(), as_loaded);
}

TEST_F(preparer_page, the_core_test_shows_no_popup) {
    create();
    EXPECT_EQ(module.handle(CORE_TEST, CORE_ID, nullptr), 0);
    EXPECT_TRUE(panelui::recorded_popups().empty());
}

TEST_F(preparer_page, a_missing_panel_file_is_reported_under_the_page_title) {
    // A second init replaces the directory given in SetUp. The string literal lives as long as the
    // program, so the kept pointer stays valid. The expected text shows directory and file name
    // joined directly, so the directory must bring its own trailing slash.
    module.init(4, "/nowhere/");
    EXPECT_LT(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent), 0);
    // This must be an ASSERT, since the lines below index the first popup and an empty list would
    // be read out of bounds.
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Preparer Plugin (id=4)");
    EXPECT_EQ(panelui::recorded_popups()[0].text,
              "Unable to load the UIR file /nowhere/preparer_pluginp.uir.");
}

// ---- the setup buttons ----

struct sent_record {
    int32_t event_id;
    bool null_payload;
    int32_t number; // the setup number sent, when there is a payload
    // Defaulted equality compares all three members, so comparing two vectors of records checks
    // count, order and payload at once.
    bool operator==(const sent_record &) const = default;
};

struct button_case {
    // Becomes the suffix of the generated test name, so it must be unique within its table and use
    // only letters, digits and underscores.
    const char *name;
    int control;
    // The expected events in sending order; an empty list means the control must send nothing.
    std::vector<sent_record> sent;
};

class setup_buttons : public preparer_page, public ::testing::WithParamInterface<button_case> {};

// Sets the number to 3, records what each event carries while it is being sent, operates one
// control and compares the record with the table. The number 3 differs from the 0 recorded for a
// null payload, so the two cannot be confused.
TEST_P(setup_buttons, send_their_events_in_order_to_every_module) {
    const button_case &c = GetParam();
    create();
    ASSERT_TRUE(panelui::operator_set_value(page, SETUP_NUMBER, 3));
    ASSERT_TRUE(router().sent.empty()); // a new number alone sends nothing
    // The router records each payload as its pointer, to tell a null payload apart.
    std::vector<sent_record> sent;
    // The event id is captured by value because the answer runs after this lambda's parameter is
    // gone. The vector is captured by reference and outlives every send in the test.
    auto record = [&sent](int32_t event_id) {
        router().answer(event_id, [&sent, event_id](void *data) {
            int32_t number = 0;
            // The number is copied out during the send, because the pointer need not be valid once
            // the send has returned.
            if (data)
                std::memcpy(&number, data, sizeof number);
            sent.push_back({event_id, data == nullptr, number});
            return event_result{0};
        });
    };
    for (int32_t event_id : {STORE_SETUP, RECALL_SETUP, REFRESH_SETTINGS})
        record(event_id);
    // A commit on the number field is delivered straight to its callback, while the buttons go
    // through a simulated press. The table expects no event from the former.
    if (c.control == SETUP_NUMBER)
        callback_of(SETUP_NUMBER)(page, SETUP_NUMBER, EVENT_COMMIT, nullptr, 0, 0);
    else
        ASSERT_TRUE(panelui::operator_press(page, c.control));
    EXPECT_EQ(sent, c.sent);
    // Only three events have a recording answer, so an event of another kind would be missing from
    // the local list; the router's own count catches it.
    EXPECT_EQ(router().sent.size(), c.sent.size()); // nothing else went out
    for (const auto &e : router().sent) {
        // 4 is the id passed to init in SetUp, so the page must sign its events with the id it was
        // given.
        EXPECT_EQ(e.source_id, 4);
        EXPECT_EQ(e.target_id, BROADCAST_ID);
    }
}

// The recall case fixes an order: RECALL_SETUP with the number goes first, then REFRESH_SETTINGS
// with a null payload. Swapping the two fails the vector comparison.
INSTANTIATE_TEST_SUITE_P(
    table, setup_buttons,
    ::testing::Values(button_case{"store", STORE_BUTTON, {{STORE_SETUP, false, 3}}},
                      button_case{"recall_then_refresh",
                                  RECALL_BUTTON,
                                  {{RECALL_SETUP, false, 3}, {REFRESH_SETTINGS, true, 0}}},
                      button_case{"refresh", REFRESH_BUTTON, {{REFRESH_SETTINGS, true, 0}}},
                      button_case{"setup_number_commit", SETUP_NUMBER, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(preparer_page, a_setup_number_is_kept_within_the_instruments_setups) {
    create();
    int32_t stored = 0;
    router().answer(STORE_SETUP, [&stored](void *data) {
        stored = *static_cast<int32_t *>(data);
        return event_result{0};
    });
    // An entry outside 1 to 16 is refused: the number stays, so Store never writes a
    // setup the operator did not ask for.
    for (auto [entered, taken, expected] :
         {std::tuple{7.0, true, 7}, {20.0, false, 7}, {0.0, false, 7}, {16.0, true, 16}}) {
        // Store is pressed after every entry, so the payload reveals the number actually kept. 7
        // is taken and stored; 20 and 0 are refused and 7 is stored again; 16, the upper limit, is
        // taken and stored.
        EXPECT_EQ(panelui::operator_set_value(page, SETUP_NUMBER, entered), taken) << entered;
        panelui::operator_press(page, STORE_BUTTON);
        EXPECT_EQ(stored, expected) << entered;
    }
    // Only the last Store's message is left to read, hence setup 16.
    char status[64] = "";
    get_status_message(page, status, sizeof status);
    EXPECT_STREQ(status, "Stored setup 16");
}

TEST_F(preparer_page, a_failing_send_stays_inside_the_page) {
    create();
    // The return type must be spelled out, because a lambda that only throws would otherwise be
    // deduced to return void.
    for (int32_t event_id : {STORE_SETUP, RECALL_SETUP, REFRESH_SETTINGS})
        router().answer(event_id, [](void *) -> event_result { throw std::runtime_error("router failed"); });
    // The callbacks are called directly so that both an escaping exception and the return value
    // can be seen. Each must absorb the router's exception and still return 0.
    for (int control : {STORE_BUTTON, RECALL_BUTTON, REFRESH_BUTTON})
        EXPECT_NO_THROW(EXPECT_EQ(callback_of(control)(page, control, EVENT_COMMIT, nullptr, 0, 0), 0))
            << control;
}

TEST_F(preparer_page, buttons_act_on_a_commit_only) {
    create();
    for (int control : {STORE_BUTTON, RECALL_BUTTON, REFRESH_BUTTON})
        for (int event : {EVENT_VAL_CHANGED, EVENT_TIMER_TICK, EVENT_TAB_CHANGED})
            EXPECT_EQ(callback_of(control)(page, control, event, nullptr, 0, 0), 0);
    EXPECT_TRUE(router().sent.empty());
}

// ---- the summary ----

struct payload_bytes {
    // One buffer type carries every payload kind, so a single table can mix doubles, 32-bit
    // integers and structs. It is sized for the larger of signal_selection and 8 bytes, and
    // aligned to 8 so that a handler can read it in place as any of them. Bytes past the value
    // stay zero.
    alignas(8) unsigned char bytes[sizeof(signal_selection) > 8 ? sizeof(signal_selection) : 8] = {};
};
template <typename T> payload_bytes as_payload(T value) {
    // A payload type that outgrows the buffer stops the build here instead of letting memcpy write
    // past the end.
    static_assert(sizeof(T) <= sizeof(payload_bytes));
    payload_bytes p;
    std::memcpy(p.bytes, &value, sizeof value);
    return p;
}

struct summary_case {
    const char *name;
    int32_t event_id;
    payload_bytes payload;
    field_texts changed; // the fields that change, with what they show; the rest stay
};

class summary_update : public preparer_page, public ::testing::WithParamInterface<summary_case> {};

// The expectation is the filled summary with the case's changes laid over it. For volt_setpoint,
// VOLT_SETPOINT_TEXT must read "1.50" and the other sixteen fields must keep their filler. A case
// with no changes thus demands that the event touches nothing.
TEST_P(summary_update, shows_the_payload_in_its_fields_only) {
    const summary_case &c = GetParam();
    create();
    field_texts expected = fill_summary();
    for (const auto &[control, text] : c.changed)
        expected[control] = text;
    // The parameter is const and shared, so the handler is given a writable copy.
    payload_bytes payload = c.payload;
    // The sender id 1 differs from the page's own 4, so the event arrives as if from another
    // module.
    EXPECT_EQ(module.handle(c.event_id, 1, payload.bytes), 0);
    EXPECT_EQ(summary(), expected);
    EXPECT_TRUE(router().sent.empty()); // the summary answers nothing and sends nothing
}

// Reals show two decimals: 12.346 gives "12.35", and -0.001 rounds to zero and must lose its sign.
// Signals and input actions index label tables: signal 6 gives "U Low", while 10 and -1 lie
// outside and show as plain numbers. The DEVICE_UNKNOWN constants show "----" in text fields. Only
// the first two members of signal_selection reach the summary, as the case with 1 in the third
// shows.
INSTANTIATE_TEST_SUITE_P(
    table, summary_update,
    ::testing::Values(
        summary_case{"volt_setpoint", SET_VOLT_SETPOINT, as_payload(1.5), {{VOLT_SETPOINT_TEXT, "1.50"}}},
        summary_case{"volt_limit_rounds", SET_VOLT_LIMIT, as_payload(12.346), {{VOLT_LIMIT_TEXT, "12.35"}}},
        summary_case{"protection_no_negative_zero",
                     SET_VOLT_PROTECTION,
                     as_payload(-0.001),
                     {{VOLT_PROTECTION_TEXT, "0.00"}}},
        summary_case{"curr_setpoint", SET_CURR_SETPOINT, as_payload(0.5), {{CURR_SETPOINT_TEXT, "0.50"}}},
        summary_case{"curr_limit", SET_CURR_LIMIT, as_payload(-2.0), {{CURR_LIMIT_TEXT, "-2.00"}}},
        summary_case{"output", SET_OUTPUT, as_payload(int32_t{1}), {{OUTPUT_VALUE, "1"}}},
        summary_case{"aux_int", SET_AUX_INT, as_payload(int32_t{-7}), {{AUX_INT_VALUE, "-7"}}},
        summary_case{"aux_real", SET_AUX_REAL, as_payload(2.0), {{AUX_REAL_TEXT, "2.00"}}},
        summary_case{
            "int_setting_a", SET_INT_SETTING_A, as_payload(int32_t{42}), {{INT_SETTING_A_VALUE, "42"}}},
        summary_case{"signals_in_range",
                     SET_SIGNAL_SELECTION,
                     as_payload(signal_selection{6, 9, 0, 0}),
                     {{SIGNAL_1_TEXT, "U Low"}, {SIGNAL_2_TEXT, "I High"}}},
        summary_case{"signals_first_labels",
                     SET_SIGNAL_SELECTION,
                     as_payload(signal_selection{0, 5, 1, 0}),
                     {{SIGNAL_1_TEXT, "Off"}, {SIGNAL_2_TEXT, "Sig Set"}}},
        summary_case{"signals_out_of_range_show_the_number",
                     SET_SIGNAL_SELECTION,
                     as_payload(signal_selection{10, -1, 0, 0}),
                     {{SIGNAL_1_TEXT, "10"}, {SIGNAL_2_TEXT, "-1"}}},
        summary_case{"signal_far_out_of_range",
                     SET_SIGNAL_SELECTION,
                     as_payload(signal_selection{INT_MIN + 1, INT_MAX, 0, 0}),
                     {{SIGNAL_1_TEXT, "-2147483647"}, {SIGNAL_2_TEXT, "2147483647"}}},
        summary_case{"signal_unknown",
                     SET_SIGNAL_SELECTION,
                     as_payload(signal_selection{DEVICE_UNKNOWN_INT32, 2, 0, 0}),
                     {{SIGNAL_1_TEXT, "----"}, {SIGNAL_2_TEXT, "Out"}}},
        summary_case{
            "input_action", SET_INPUT_ACTION, as_payload(int32_t{4}), {{INPUT_ACTION_TEXT, "LLocked"}}},
        summary_case{
            "input_action_last", SET_INPUT_ACTION, as_payload(int32_t{5}), {{INPUT_ACTION_TEXT, "MinMax"}}},
        summary_case{"input_action_past_the_table",
                     SET_INPUT_ACTION,
                     as_payload(int32_t{6}),
                     {{INPUT_ACTION_TEXT, "6"}}},
        summary_case{
            "input_action_negative", SET_INPUT_ACTION, as_payload(int32_t{-1}), {{INPUT_ACTION_TEXT, "-1"}}},
        summary_case{"seq_switch", SET_SEQ_SWITCH, as_payload(int32_t{1}), {{SEQ_SWITCH_VALUE, "1"}}},
        summary_case{"seq_parameter", SET_SEQ_PARAMETER, as_payload(int32_t{7}), {{SEQ_PARAMETER_TEXT, "7"}}},
        summary_case{"seq_parameter_lowest",
                     SET_SEQ_PARAMETER,
                     as_payload(int32_t{INT_MIN + 1}),
                     {{SEQ_PARAMETER_TEXT, "-2147483647"}}},
        summary_case{"seq_parameter_unknown",
                     SET_SEQ_PARAMETER,
                     as_payload(int32_t{DEVICE_UNKNOWN_INT32}),
                     {{SEQ_PARAMETER_TEXT, "----"}}},
        summary_case{"volt_setpoint_unknown",
                     SET_VOLT_SETPOINT,
                     as_payload(DEVICE_UNKNOWN_REAL),
                     {{VOLT_SETPOINT_TEXT, "----"}}},
        summary_case{"seq_range",
                     SET_SEQ_RANGE,
                     as_payload(register_range{11, 255}),
                     {{FIRST_REGISTER_TEXT, "11"}, {LAST_REGISTER_TEXT, "255"}}},
        summary_case{"default_time", SET_SEQ_DEFAULT_TIME, as_payload(0.25), {{DEFAULT_TIME_TEXT, "0.25"}}},
        // Events of the other pages that the summary does not show.
        summary_case{"int_setting_b", SET_INT_SETTING_B, as_payload(int32_t{9}), {}},
        summary_case{"int_setting_c", SET_INT_SETTING_C, as_payload(int32_t{9}), {}},
        summary_case{"measured_voltage", MEASURE_VOLT, as_payload(3.0), {}},
        summary_case{"measured_current", MEASURE_CURR, as_payload(3.0), {}},
        summary_case{"third_reading", MEASURE_THIRD, as_payload(3.0), {}},
        summary_case{"a_read_back_is_no_set_event", GET_VOLT_SETPOINT, as_payload(3.0), {}},
        summary_case{"sequence_step", SET_SEQ_STEP, as_payload(int32_t{40}), {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(preparer_page, a_huge_value_is_shown_cut_to_the_fields_room) {
    create();
    // With two decimals this takes 304 characters: 301 digits, the point and two more digits. The
    // field must keep the first 255, so the leading "1000" survives and the tail is lost.
    double huge = 1e300;
    module.handle(SET_VOLT_SETPOINT, 1, &huge);
    const std::string text = shown(VOLT_SETPOINT_TEXT);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 4), "1000");
}

TEST_F(preparer_page, a_set_event_without_its_payload_changes_nothing) {
    create();
    // The filler makes a handler that clears its field or writes a default on a null payload
    // visible; freshly loaded fields could hide that.
    const field_texts before = fill_summary();
    for (int32_t event_id : summary_events)
        EXPECT_EQ(module.handle(event_id, 1, nullptr), 0) << event_id;
    EXPECT_EQ(summary(), before);
    // A refresh from another module is accepted without a reply, and the page must not send a
    // refresh of its own in response.
    EXPECT_EQ(module.handle(REFRESH_SETTINGS, 1, nullptr), 0);
    EXPECT_TRUE(router().sent.empty());
}

TEST_F(preparer_page, a_set_event_before_the_page_exists_is_harmless) {
    double volt = 4.0;
    // With no page to write to, the handler must still return 0. The value is not held back for
    // later either: the page created afterwards shows "----", not "4.00".
    EXPECT_EQ(module.handle(SET_VOLT_SETPOINT, 1, &volt), 0);
    create();
    EXPECT_EQ(shown(VOLT_SETPOINT_TEXT), "----");
}

} // namespace
