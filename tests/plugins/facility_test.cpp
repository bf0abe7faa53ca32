// The facility page as its own host: a recording router answers the text requests
// it is told to, operator presses go through the panel model.
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"

#include "../../plugins/facility_plugin/facility_plugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the built plugin as its host would: SetUp calls init, create() has handle() make the
// page, and the tests then press buttons and read the fields back. The router and the panel model
// are shared by the whole test program, so SetUp resets both; popups or answers of an earlier test
// would otherwise upset the exact counts checked here.
class facility_page : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        // Tells the router how many bytes these three requests carry, so that the buffer as sent
        // can be looked at later through payload.at(0).
        for (int32_t event_id : {GET_INFO_TEXT, GET_AUX_TEXT, GET_FIRMWARE_VERSION})
            router().payload_sizes[event_id] = DEVICE_TEXT_SIZE;
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        // The argument must stay valid as long as the page may use it, which is why directory is a
        // const member and not a temporary string.
        module.init(3, directory.c_str()); // the page keeps the pointer
    }
    static recording_router &router() { return recording_router::instance(); }
    // Returns void because a fatal gtest assertion can only stand in a void function. The event
    // ids sent while creating are copied before the record is cleared, so a test sees creation
    // traffic in sent_at_creation and its own traffic in the router.
    void create() {
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
        sent_at_creation = router().ids();
        router().clear();
    }
    static void answer_text(int32_t event_id, const char *text) { router().answer_text(event_id, text); }
    std::string text(int control) {
        char buffer[300];
        get_ctrl_val(page, control, buffer, sizeof buffer);
        return buffer;
    }
    // Seeds a known text, so a field the page wrote can be told from one it left alone.
    void show_old_texts() {
        for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
            set_ctrl_val(page, control, "old");
    }
    // Goes through the model's operator path, which reports false when the press is refused, so a
    // press that does not arrive fails the test at once.
    void press(int control) { ASSERT_TRUE(panelui::operator_press(page, control)); }

    plugin_module module = plugin_module::fresh_copy("facility_plugin");
    // Initialised from module, so it has to be declared after it.
    const std::string directory = module.staged_dir();
    int32_t parent = 0;
    int page = 0;
    std::vector<int32_t> sent_at_creation;
};

TEST_F(facility_page, is_created_with_the_callback_on_its_three_buttons) {
    create();
    for (int control : {ACTION_BUTTON, INFO_BUTTON, AUX_BUTTON})
        EXPECT_NE(panelui::find_control(page, control)->callback, nullptr) << control;
    for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
        EXPECT_EQ(panelui::find_control(page, control)->callback, nullptr) << control;
    EXPECT_EQ(panelui::find_panel(page)->callback, nullptr);
    EXPECT_EQ(panelui::find_panel(page)->parent, parent);
    EXPECT_TRUE(sent_at_creation.empty()); // no request to the instrument
    // The page answers CORE_TEST with a popup; the id in its title is the index 3 given to init.
    module.handle(CORE_TEST, 0, nullptr);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Facility Plugin (id=3)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "CORE_TEST event received.");
}

TEST_F(facility_page, answered_requests_show_their_texts) {
    create();
    answer_text(GET_INFO_TEXT, "VELTRA programmable DC supply");
    answer_text(GET_FIRMWARE_VERSION, "3.102 simulated");
    answer_text(GET_AUX_TEXT, "calibrated 2026-01-12");
    press(INFO_BUTTON);
    // One press sends two requests, information first and version second.
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{GET_INFO_TEXT, GET_FIRMWARE_VERSION}));
    EXPECT_EQ(text(INFO_TEXT), "VELTRA programmable DC supply");
    EXPECT_EQ(text(VERSION_TEXT), "3.102 simulated");
    // The auxiliary field belongs to the other button, so the information press leaves it as it
    // was.
    EXPECT_EQ(text(AUX_TEXT), "");
    press(AUX_BUTTON);
    EXPECT_EQ(text(AUX_TEXT), "calibrated 2026-01-12");
    // Covers the requests of both presses: the source is the index given to init, and the target
    // is the broadcast id.
    for (const sent_event &e : router().sent) {
        EXPECT_EQ(e.source_id, 3);
        EXPECT_EQ(e.target_id, BROADCAST_ID);
    }
}

TEST_F(facility_page, with_nothing_answering_every_field_says_no_answer_greyed) {
    create();
    // Without the old texts the check below could not tell that "no answer" replaced something.
    show_old_texts();
    press(INFO_BUTTON);
    press(AUX_BUTTON);
    for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT}) {
        EXPECT_EQ(text(control), "no answer") << control;
        EXPECT_TRUE(panelui::find_control(page, control)->unknown) << control;
    }
    // Every request goes out with an empty buffer.
    ASSERT_EQ(router().sent.size(), 3u);
    for (const sent_event &e : router().sent)
        EXPECT_EQ(e.payload.at(0), 0) << e.event_id;
}

// The fields are emptied before the requests go out, so while an answer is awaited
// the page shows nothing rather than the texts of an earlier press.
TEST_F(facility_page, the_fields_are_empty_while_their_requests_are_answered) {
    create();
    show_old_texts();
    std::vector<std::vector<std::string>> shown; // the three fields as each request arrives
    for (int32_t event_id : {GET_INFO_TEXT, GET_FIRMWARE_VERSION, GET_AUX_TEXT})
        router().answer(event_id, [&](void *data) {
            // Runs inside press(), while the page waits for the answer, so it records what the
            // operator would see at that moment.
            shown.push_back({text(INFO_TEXT), text(VERSION_TEXT), text(AUX_TEXT)});
            std::snprintf(static_cast<char *>(data), DEVICE_TEXT_SIZE, "new");
            return event_result{0};
        });
    press(INFO_BUTTON);
    press(AUX_BUTTON);
    // The information press empties its own two fields and leaves "old" in the third. By the
    // version request the information is already shown, so each answer is displayed before the
    // next request goes out.
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{
                         {"", "", "old"},    // the information request
                         {"new", "", "old"}, // the version request
                         {"new", "new", ""}, // the auxiliary request
                     }));
}

// Only a press acts: any other event a button may get sends nothing and changes nothing.
TEST_F(facility_page, the_buttons_act_on_a_press_only) {
    create();
    show_old_texts();
    for (int control : {ACTION_BUTTON, INFO_BUTTON, AUX_BUTTON}) {
        // Called directly, since operator_press can only deliver a press; the return value 0 is
        // checked as well.
        const ctrl_callback_fn callback = panelui::find_control(page, control)->callback;
        for (int event : {EVENT_VAL_CHANGED, EVENT_CLOSE, EVENT_TIMER_TICK, EVENT_TAB_CHANGED, 3})
            EXPECT_EQ(callback(page, control, event, nullptr, 0, 0), 0) << control << " " << event;
    }
    EXPECT_TRUE(router().sent.empty());
    for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
        EXPECT_EQ(text(control), "old") << control;
}

TEST_F(facility_page, a_second_unanswered_press_empties_what_the_first_showed) {
    create();
    answer_text(GET_INFO_TEXT, "info");
    answer_text(GET_FIRMWARE_VERSION, "3.1");
    answer_text(GET_AUX_TEXT, "aux");
    press(INFO_BUTTON);
    press(AUX_BUTTON);
    // Makes sure the first presses were really answered, so that the change seen at the end comes
    // from the second ones.
    for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
        EXPECT_FALSE(panelui::find_control(page, control)->unknown) << control;
    // Drops the answers only, so the next presses send the same requests and nobody replies.
    router().answers.clear();
    press(INFO_BUTTON);
    press(AUX_BUTTON);
    for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
        EXPECT_EQ(text(control), "no answer") << control;
}

TEST_F(facility_page, an_unanswered_version_says_no_answer_rather_than_the_information) {
    create();
    answer_text(GET_INFO_TEXT, "VELTRA programmable DC supply");
    press(INFO_BUTTON);
    EXPECT_EQ(text(INFO_TEXT), "VELTRA programmable DC supply");
    EXPECT_EQ(text(VERSION_TEXT), "no answer");
    ASSERT_EQ(router().of(GET_FIRMWARE_VERSION).size(), 1u);
    // The version request starts from an empty buffer although the information was answered just
    // before; a buffer reused as it was would show the supply's description as its version.
    EXPECT_EQ(router().of(GET_FIRMWARE_VERSION)[0].payload.at(0), 0);
}

TEST_F(facility_page, an_answer_that_fills_the_buffer_is_shown_terminated_within_it) {
    create();
    for (int32_t event_id : {GET_INFO_TEXT, GET_FIRMWARE_VERSION, GET_AUX_TEXT})
        router().answer(event_id, [](void *data) {
            std::memset(data, 'x', DEVICE_TEXT_SIZE); // no terminator
            return event_result{0};
        });
    press(INFO_BUTTON);
    press(AUX_BUTTON);
    // The answer fills the whole buffer, so its last byte is given up for the terminator and
    // DEVICE_TEXT_SIZE - 1 characters remain.
    for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
        EXPECT_EQ(text(control), std::string(DEVICE_TEXT_SIZE - 1, 'x')) << control;
}

TEST_F(facility_page, the_action_goes_out_without_a_payload_and_changes_no_field) {
    create();
    show_old_texts();
    press(ACTION_BUTTON);
    ASSERT_EQ(router().ids(), (std::vector<int32_t>{FACILITY_ACTION}));
    // The payload pointer itself is null, which is not the same as an empty buffer.
    EXPECT_TRUE(router().sent[0].null_data);
    for (int control : {INFO_TEXT, VERSION_TEXT, AUX_TEXT})
        EXPECT_EQ(text(control), "old") << control;
}

TEST_F(facility_page, a_failed_load_is_reported_with_its_status_and_answers_zero) {
    // A second init replaces the directory. create() cannot be used here because it insists on a
    // page handle above 0.
    module.init(3, "/nowhere/");
    EXPECT_EQ(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent), 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Facility Plugin (id=3)");
    // The path is the directory with the file name put straight after it, so the directory has to
    // end in a slash.
    EXPECT_EQ(panelui::recorded_popups()[0].text,
              "Unable to load the UIR file /nowhere/facilityp.uir.\nStatus: -12");
    EXPECT_EQ(panelui::panel_handles(), (std::vector<int>{parent})); // no page was made
    // The one event sent is the request to translate the message; with no answer to it the English
    // text is shown.
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{CORE_TRANSLATE}));
}

} // namespace
