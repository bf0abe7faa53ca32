// The console page as its own host: a recording router keeps the command texts sent
// and answers queries it is told to; the operator types and presses through the
// panel model.
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "temp_dir.h"

#include "../../plugins/console_plugin/console_plugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The command text a sent event carried.
std::string command_of(const sent_event &e) {
    const char *text = reinterpret_cast<const char *>(e.payload.data());
    return std::string(text, strnlen(text, e.payload.size()));
}

class console_page : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        router().payload_sizes[QUERY_COMMAND] = DEVICE_TEXT_SIZE;
        router().payload_sizes[WRITE_COMMAND] = DEVICE_TEXT_SIZE;
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        module.init(4, directory.c_str()); // the page keeps the pointer
    }
    static recording_router &router() { return recording_router::instance(); }
    void create() {
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
        sent_at_creation = router().ids();
        router().clear();
    }
    static void answer_queries(const char *reply) { router().answer_text(QUERY_COMMAND, reply); }
    std::string text(int control) {
        char buffer[DEVICE_TEXT_SIZE + 50];
        get_ctrl_val(page, control, buffer, sizeof buffer);
        return buffer;
    }
    void send(int button, const std::string &command) {
        ASSERT_TRUE(panelui::operator_set_text(page, COMMAND_TEXT, command));
        ASSERT_TRUE(panelui::operator_press(page, button));
    }
    const std::vector<std::string> &history() { return panelui::find_control(page, COMMAND_TEXT)->history; }

    plugin_module module = plugin_module::fresh_copy("console_plugin");
    const std::string directory = module.staged_dir();
    int32_t parent = 0;
    int page = 0;
    std::vector<int32_t> sent_at_creation;
};

TEST_F(console_page, is_created_with_the_callback_on_its_two_buttons_and_the_command_field) {
    create();
    for (int control : {WRITE_BUTTON, QUERY_BUTTON, COMMAND_TEXT})
        EXPECT_NE(panelui::find_control(page, control)->callback, nullptr) << control;
    for (int control : {REPLY_TEXT, TRANSCRIPT, ERROR_CHECK_SWITCH})
        EXPECT_EQ(panelui::find_control(page, control)->callback, nullptr) << control;
    EXPECT_TRUE(sent_at_creation.empty()); // no command
    module.handle(CORE_TEST, 0, nullptr);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Console Plugin (id=4)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "CORE_TEST event received.");
}

TEST_F(console_page, a_query_shows_the_reply_in_place_of_the_command) {
    create();
    answer_queries("VELTRA,MODEL 7,SIM-0001,3.102");
    send(QUERY_BUTTON, "*IDN?");
    ASSERT_EQ(router().ids().at(0), QUERY_COMMAND);
    EXPECT_EQ(command_of(router().sent[0]), "*IDN?");
    EXPECT_EQ(router().sent[0].source_id, 4);
    EXPECT_EQ(router().sent[0].target_id, BROADCAST_ID);
    EXPECT_EQ(text(REPLY_TEXT), "VELTRA,MODEL 7,SIM-0001,3.102");
    EXPECT_EQ(text(COMMAND_TEXT), "*IDN?"); // kept, to be sent again
}

TEST_F(console_page, an_unanswered_query_shows_the_command_itself_and_no_answer_in_the_transcript) {
    create();
    send(QUERY_BUTTON, "MEAS:VOLT?");
    EXPECT_EQ(text(REPLY_TEXT), "MEAS:VOLT?");
    EXPECT_EQ(text(TRANSCRIPT), "> MEAS:VOLT?\n(no answer)\n");
}

// The reply field is emptied before the query goes out, so while the reply is
// awaited the page never shows the reply to an earlier command.
TEST_F(console_page, the_reply_is_empty_while_a_query_is_answered) {
    create();
    set_ctrl_val(page, REPLY_TEXT, "earlier reply");
    std::vector<std::string> shown; // the reply field as each query arrives
    router().answer(QUERY_COMMAND, [&](void *data) {
        char *buffer = static_cast<char *>(data);
        if (std::string(buffer) == "SYST:ERR?") { // the follow-up read of the error queue
            std::snprintf(buffer, DEVICE_TEXT_SIZE, "0,\"No error\"");
            return event_result{0};
        }
        shown.push_back(text(REPLY_TEXT));
        std::snprintf(buffer, DEVICE_TEXT_SIZE, "5.000");
        return event_result{0};
    });
    send(QUERY_BUTTON, "VOLT?");
    send(QUERY_BUTTON, "CURR?");
    EXPECT_EQ(shown, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(text(REPLY_TEXT), "5.000");
}

// Only a press acts: any other event a button may get sends nothing and changes nothing.
TEST_F(console_page, the_buttons_act_on_a_press_only) {
    create();
    ASSERT_TRUE(panelui::operator_set_text(page, COMMAND_TEXT, "OUTP ON"));
    set_ctrl_val(page, REPLY_TEXT, "earlier reply");
    for (int control : {WRITE_BUTTON, QUERY_BUTTON}) {
        const ctrl_callback_fn callback = panelui::find_control(page, control)->callback;
        for (int event : {EVENT_VAL_CHANGED, EVENT_CLOSE, EVENT_TIMER_TICK, EVENT_TAB_CHANGED, 3})
            EXPECT_EQ(callback(page, control, event, nullptr, 0, 0), 0) << control << " " << event;
    }
    EXPECT_TRUE(router().sent.empty());
    EXPECT_EQ(text(REPLY_TEXT), "earlier reply");
    EXPECT_EQ(text(TRANSCRIPT), "");
    EXPECT_TRUE(history().empty());
}

TEST_F(console_page, a_write_sends_the_command_and_empties_the_reply) {
    create();
    answer_queries("5.000");
    send(QUERY_BUTTON, "VOLT?");
    ASSERT_EQ(text(REPLY_TEXT), "5.000");
    send(WRITE_BUTTON, "VOLT 6");
    ASSERT_EQ(router().of(WRITE_COMMAND).size(), 1u);
    EXPECT_EQ(command_of(router().of(WRITE_COMMAND)[0]), "VOLT 6");
    EXPECT_EQ(text(REPLY_TEXT), "");
}

TEST_F(console_page, an_empty_command_is_sent_as_an_empty_text) {
    create();
    set_ctrl_val(page, REPLY_TEXT, "earlier reply");
    ASSERT_TRUE(panelui::operator_press(page, QUERY_BUTTON));
    EXPECT_EQ(text(REPLY_TEXT), ""); // the empty command, unanswered
    set_ctrl_val(page, REPLY_TEXT, "earlier reply");
    ASSERT_TRUE(panelui::operator_press(page, WRITE_BUTTON));
    EXPECT_EQ(text(REPLY_TEXT), "");
    // Each followed by the error query (unanswered here), the write by a refresh.
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{QUERY_COMMAND, QUERY_COMMAND, WRITE_COMMAND,
                                                    QUERY_COMMAND, REFRESH_SETTINGS}));
    EXPECT_EQ(command_of(router().sent[0]), "");
    EXPECT_EQ(command_of(router().sent[2]), "");
    EXPECT_TRUE(history().empty());
}

TEST_F(console_page, a_command_of_255_characters_arrives_whole_and_a_256th_cannot_be_entered) {
    create();
    const std::string longest(MAX_COMMAND_LENGTH, 'A');
    send(WRITE_BUTTON, longest);
    EXPECT_EQ(command_of(router().of(WRITE_COMMAND).at(0)), longest);
    EXPECT_FALSE(panelui::operator_set_text(page, COMMAND_TEXT, longest + "B"));
    EXPECT_EQ(text(COMMAND_TEXT), longest);
    // Outside ASCII the limit counts the bytes the instrument receives.
    EXPECT_FALSE(panelui::operator_set_text(page, COMMAND_TEXT, std::string(254, 'A') + "\xC2\xB5"));
}

TEST_F(console_page, a_reply_that_fills_the_buffer_is_shown_terminated_within_it) {
    create();
    router().answer(QUERY_COMMAND, [](void *data) {
        std::memset(data, 'r', DEVICE_TEXT_SIZE); // no terminator
        return event_result{0};
    });
    send(QUERY_BUTTON, "SYST:ERR?");
    EXPECT_EQ(text(REPLY_TEXT), std::string(DEVICE_TEXT_SIZE - 1, 'r'));
}

TEST_F(console_page, commands_sent_join_the_history_and_the_transcript_with_their_replies) {
    create();
    answer_queries("VELTRA,MODEL 7");
    send(QUERY_BUTTON, "*IDN?");
    send(WRITE_BUTTON, "VOLT 5");
    send(WRITE_BUTTON, "VOLT 5");
    ASSERT_TRUE(panelui::operator_set_text(page, COMMAND_TEXT, "OUTP ON")); // typed, never sent
    EXPECT_EQ(history(), (std::vector<std::string>{"*IDN?", "VOLT 5"}));
    EXPECT_EQ(text(TRANSCRIPT), "> *IDN?\nVELTRA,MODEL 7\n> VOLT 5\n> VOLT 5\n");
}

// An instrument with an error queue: SYST:ERR? takes the oldest entry ("0,..." when
// empty, or nothing at all when `answers_errors` is false); other queries get `reply`.
struct error_queue_instrument {
    std::vector<std::string> entries;
    bool answers_errors = true;
    std::string reply = "1";
    int error_reads = 0;
    void install() {
        recording_router::instance().answer(QUERY_COMMAND, [this](void *data) {
            char *buffer = static_cast<char *>(data);
            if (std::string(buffer) == "SYST:ERR?") {
                ++error_reads;
                if (!answers_errors)
                    return event_result{0};
                std::string entry = "0,\"No error\"";
                if (!entries.empty()) {
                    entry = entries.front();
                    entries.erase(entries.begin());
                }
                std::snprintf(buffer, DEVICE_TEXT_SIZE, "%s", entry.c_str());
            } else {
                std::snprintf(buffer, DEVICE_TEXT_SIZE, "%s", reply.c_str());
            }
            return event_result{0};
        });
    }
};

// After each command the error queue is read until it answers 0, at most 16 times,
// and each error joins the transcript marked as one; the check box turns it off.
TEST_F(console_page, the_errors_a_command_queued_are_shown_marked_as_errors) {
    const std::string range = "-222,\"Data out of range\"", header = "-113,\"Undefined header\"";
    const struct {
        const char *name;
        int button;
        std::vector<std::string> queued;
        bool answers_errors, check;
        int reads;
        std::string transcript;
    } cases[] = {
        {"write, no error", WRITE_BUTTON, {}, true, true, 1, "> CMD\n"},
        {"write, two errors",
         WRITE_BUTTON,
         {range, header},
         true,
         true,
         3,
         "> CMD\n! Error: " + range + "\n! Error: " + header + "\n"},
        {"query, one error", QUERY_BUTTON, {range}, true, true, 2, "> CMD\n1\n! Error: " + range + "\n"},
        {"a queue that never empties", WRITE_BUTTON, std::vector<std::string>(20, range), true, true,
         MAX_ERROR_READS, ""},
        {"an error query nobody answers", WRITE_BUTTON, {}, false, true, 1, "> CMD\n"},
        {"check box off", WRITE_BUTTON, {range}, true, false, 0, "> CMD\n"},
    };
    for (const auto &c : cases) {
        panelui::reset_model();
        router() = recording_router{};
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        create();
        int32_t check = 0;
        get_ctrl_val(page, ERROR_CHECK_SWITCH, &check);
        EXPECT_EQ(check, 1) << c.name; // on from the start
        if (!c.check) {
            ASSERT_TRUE(panelui::operator_set_value(page, ERROR_CHECK_SWITCH, 0));
        }
        error_queue_instrument instrument{c.queued, c.answers_errors};
        instrument.install();
        send(c.button, "CMD");
        EXPECT_EQ(instrument.error_reads, c.reads) << c.name;
        if (!c.transcript.empty()) {
            EXPECT_EQ(text(TRANSCRIPT), c.transcript) << c.name;
        }
    }
}

// A write may change any setting: every page reads the instrument again afterwards,
// once the error queue is read. A query changes nothing.
TEST_F(console_page, a_write_makes_every_page_refresh_and_a_query_does_not) {
    create();
    send(WRITE_BUTTON, "OUTP ON");
    ASSERT_FALSE(router().sent.empty());
    EXPECT_EQ(router().sent.back().event_id, REFRESH_SETTINGS);
    EXPECT_TRUE(router().sent.back().null_data);
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 1u);
    router().clear();
    send(QUERY_BUTTON, "OUTP?");
    EXPECT_TRUE(router().of(REFRESH_SETTINGS).empty());
}

// Enter in the command field does what the matching button does: a query when the
// command ends in '?' (blanks aside), a write otherwise, history and transcript
// included. Leaving the field sends nothing.
TEST_F(console_page, enter_sends_a_query_or_a_write_as_the_buttons_do) {
    create();
    error_queue_instrument instrument;
    instrument.reply = "5.000";
    instrument.install();
    ASSERT_TRUE(panelui::operator_enter_text(page, COMMAND_TEXT, "  VOLT?  "));
    ASSERT_FALSE(router().of(QUERY_COMMAND).empty());
    EXPECT_EQ(command_of(router().of(QUERY_COMMAND)[0]), "  VOLT?  ");
    EXPECT_TRUE(router().of(WRITE_COMMAND).empty());
    EXPECT_EQ(text(REPLY_TEXT), "5.000");

    router().clear();
    ASSERT_TRUE(panelui::operator_enter_text(page, COMMAND_TEXT, "VOLT 6"));
    ASSERT_EQ(router().of(WRITE_COMMAND).size(), 1u);
    EXPECT_EQ(command_of(router().of(WRITE_COMMAND)[0]), "VOLT 6");
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 1u);
    EXPECT_EQ(text(REPLY_TEXT), "");

    router().clear();
    ASSERT_TRUE(panelui::operator_set_text(page, COMMAND_TEXT, "VOLT 7")); // typed and left
    EXPECT_TRUE(router().sent.empty());
    EXPECT_EQ(history(), (std::vector<std::string>{"  VOLT?  ", "VOLT 6"}));
    EXPECT_EQ(text(TRANSCRIPT), ">   VOLT?  \n5.000\n> VOLT 6\n");
}

// The command field's limit after creation, by the panel file's MaxLength: none or
// one beyond the buffer gets the buffer's; a smaller one is kept.
TEST_F(console_page, the_command_field_never_takes_more_than_the_buffer) {
    const struct {
        const char *max_length; // the panel file's line, empty for none
        int limit;
    } cases[] = {
        {"", MAX_COMMAND_LENGTH},
        {"MaxLength = 400\n", MAX_COMMAND_LENGTH},
        {"MaxLength = 256\n", MAX_COMMAND_LENGTH},
        {"MaxLength = 255\n", 255},
        {"MaxLength = 40\n", 40},
    };
    std::string path; // the page keeps the pointer
    for (const auto &c : cases) {
        panelui::reset_model();
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        temp_dir dir;
        dir.write("consolep.uir", std::string("[Panel]\nTitle = Console\n"
                                              "[Control 2]\nKind = button\n[Control 3]\nKind = button\n"
                                              "[Control 4]\nKind = text_input\n") +
                                      c.max_length +
                                      "[Control 5]\nKind = text_indicator\n[Control 6]\nKind = text_box\n");
        path = dir.path() + "/";
        module.init(4, path.c_str());
        create();
        int limit = 0;
        EXPECT_EQ(get_ctrl_attribute(page, COMMAND_TEXT, ATTR_TEXT_MAX_BYTES, &limit), 0);
        EXPECT_EQ(limit, c.limit) << c.max_length;
    }
}

TEST_F(console_page, a_failed_load_is_reported_with_its_status_and_answers_zero) {
    module.init(4, "/nowhere/");
    EXPECT_EQ(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent), 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Console Plugin (id=4)");
    EXPECT_EQ(panelui::recorded_popups()[0].text,
              "Unable to load the UIR file /nowhere/consolep.uir.\nStatus: -12");
    EXPECT_EQ(panelui::panel_handles(), (std::vector<int>{parent}));
}

} // namespace
