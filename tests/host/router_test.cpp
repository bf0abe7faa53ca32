/*
 * Drives send_event over a table of four plug-in slots and checks who is called, in what order and
 * with what result. Before a test runs, slots 0, 1 and 3 hold handlers that append a line to the
 * shared list `delivered`, while slot 2 has none. A test may swap a handler or change the count,
 * then sends and compares the list, so the order of the lines is the order of the calls. The later
 * tests send to CORE_ID and look at the host core's own work instead: the value returned, a
 * recorded pop-up, or the text on the loaded panel.
 */
#include "core_data.h"
#include "core_events.h"
#include "panelui.h"
#include "panelui_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Global because the handlers are plain functions without captures. SetUp has to empty it, or a
// test would also see the calls of the one before.
std::vector<std::string> delivered;

// N marks both the log line and the result, so either shows which slot ran: slot 3 getting event
// 77 from source 0 logs "3:77:0" and returns 103.
template <int N> event_result handler(int32_t event_id, int32_t source_id, void *) {
    delivered.push_back(std::to_string(N) + ":" + std::to_string(event_id) + ":" + std::to_string(source_id));
    return 100 + N;
}

// Plug-in 1 answers event 50 by sending event 51 on to everyone.
event_result relaying(int32_t event_id, int32_t source_id, void *data) {
    handler<1>(event_id, source_id, data);
    // The nested send names 1 as its source, so the broadcast of 51 skips this plug-in.
    if (event_id == 50)
        send_event(51, 1, BROADCAST_ID, nullptr);
    return 0;
}

class router : public ::testing::Test {
protected:
    void SetUp() override {
        reset_core_data();
        panelui::reset_model();
        delivered.clear();
        // The null at index 2 lies inside the count, so a broadcast has to step over it and go on
        // to slot 3.
        handle_event_fn handlers[] = {handler<0>, handler<1>, nullptr, handler<3>};
        for (int i = 0; i < 4; ++i) {
            core_data.plugins[i].handle_event = handlers[i];
            std::snprintf(core_data.plugins[i].name, PLUGIN_NAME_SIZE, "plugin%d", i);
        }
        core_data.plugin_count = 4;
    }
};

TEST_F(router, a_broadcast_skips_the_sender_and_modules_without_a_handler) {
    // The broadcast returns 0 although slots 0 and 3 return 100 and 103: handler results are not
    // passed back. 0x10001 appears as 65537 in the log.
    EXPECT_EQ(send_event(0x10001, 1, BROADCAST_ID, nullptr), 0);
    EXPECT_EQ(delivered, (std::vector<std::string>{"0:65537:1", "3:65537:1"}));
}

TEST_F(router, a_broadcast_from_the_host_reaches_every_plugin) {
    // CORE_ID is -1, which matches no slot, so no plug-in is left out as the sender.
    send_event(0x10001, CORE_ID, BROADCAST_ID, nullptr);
    EXPECT_EQ(delivered, (std::vector<std::string>{"0:65537:-1", "1:65537:-1", "3:65537:-1"}));
}

TEST_F(router, a_broadcast_reaches_the_host_core_first) {
    // CORE_SET_STATUS by broadcast sets the status line before any plug-in runs.
    core_data.panel = load_panel(VAL_TOP_LEVEL, "corep.uir", 1);
    ASSERT_GT(core_data.panel, 0);
    // The plus turns the lambda into a function pointer, which rules out captures; the panel
    // therefore comes from the global core_data. The text is read during the call, which is what
    // proves the order.
    core_data.plugins[0].handle_event = +[](int32_t, int32_t, void *) -> event_result {
        char text[64];
        get_ctrl_val(core_data.panel, STATUS_TEXT, text, sizeof text);
        delivered.push_back(text);
        return 0;
    };
    send_event(CORE_SET_STATUS, 2, BROADCAST_ID, const_cast<char *>("busy"));
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0], "Status: busy");
    EXPECT_EQ(delivered.back(), "3:4:2");
}

struct target_case {
    int32_t target;
    event_result result;
    std::vector<std::string> delivered;
};

// router already derives from Test, so only WithParamInterface is added; TestWithParam would bring
// in a second Test base.
class targets : public router, public ::testing::WithParamInterface<target_case> {};

TEST_P(targets, a_direct_send_reaches_only_its_target) {
    const target_case &c = GetParam();
    // The handlers return at least 100, so a result of 0 with an empty list means that none was
    // called.
    EXPECT_EQ(send_event(77, 0, c.target, nullptr), c.result);
    EXPECT_EQ(delivered, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(table, targets,
                         ::testing::Values(target_case{3, 103, {"3:77:0"}},
                                           target_case{0, 100, {"0:77:0"}}, // a plug-in may send to itself
                                           target_case{2, 0, {}},           // no handle_event
                                           target_case{4, 0, {}},           // at the count
                                           target_case{-3, 0, {}},          // below the broadcast code
                                           target_case{CORE_ID, 0, {}}));

TEST_F(router, sends_nest_inside_a_handler) {
    core_data.plugins[1].handle_event = relaying;
    send_event(50, 0, BROADCAST_ID, nullptr);
    // The inner broadcast finishes before the outer one goes on: slot 1 logs 50 and sends 51 to
    // slots 0 and 3, and only then does slot 3 get 50.
    EXPECT_EQ(delivered, (std::vector<std::string>{"1:50:0", "0:51:1", "3:51:1", "3:50:0"}));
}

TEST_F(router, with_no_plugins_a_broadcast_calls_only_the_host_core) {
    // The handlers stay in the table; the count alone keeps them from being called.
    core_data.plugin_count = 0;
    EXPECT_EQ(send_event(0x10001, CORE_ID, BROADCAST_ID, nullptr), 0);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(router, find_plugin_matches_names_exactly) {
    char name[] = "plugin3", other_case[] = "Plugin3", unknown[] = "nobody";
    EXPECT_EQ(send_event(CORE_FIND_PLUGIN, 0, CORE_ID, name), 3);
    // -2 means no match and can be mistaken neither for a slot index nor for CORE_ID (-1). A null
    // name gives the same answer.
    EXPECT_EQ(send_event(CORE_FIND_PLUGIN, 0, CORE_ID, other_case), -2);
    EXPECT_EQ(send_event(CORE_FIND_PLUGIN, 0, CORE_ID, unknown), -2);
    EXPECT_EQ(send_event(CORE_FIND_PLUGIN, 0, CORE_ID, nullptr), -2);
}

TEST_F(router, core_test_titles_its_popup_with_the_core_index) {
    send_event(CORE_TEST, 2, CORE_ID, nullptr);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Core (id=-1)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "CORE_TEST event received.");
}

TEST_F(router, status_and_title_reach_the_main_window) {
    core_data.panel = load_panel(VAL_TOP_LEVEL, "corep.uir", 1);
    // Larger than the 256 bytes a status may take, so an overlong status would show here rather
    // than be cut by this buffer.
    char text[300];

    // "Status: " takes 8 characters, and 8 + 247 + the closing null = 256. The first string just
    // fits; the second loses its last 153 characters.
    const std::string exact(247, 's'), longer(400, 'l');
    for (const std::string *status : {&exact, &longer}) {
        EXPECT_EQ(send_event(CORE_SET_STATUS, 0, CORE_ID, const_cast<char *>(status->c_str())), 0);
        get_ctrl_val(core_data.panel, STATUS_TEXT, text, sizeof text);
        EXPECT_EQ(std::string(text), "Status: " + status->substr(0, 247)); // 256 bytes at most
    }
    EXPECT_EQ(send_event(CORE_SET_STATUS, 0, CORE_ID, nullptr), 0);
    get_ctrl_val(core_data.panel, STATUS_TEXT, text, sizeof text);
    EXPECT_EQ(std::string(text), "Status: " + longer.substr(0, 247)); // unchanged

    send_event(CORE_SET_TITLE, 0, CORE_ID, const_cast<char *>("New title"));
    send_event(CORE_SET_TITLE, 0, CORE_ID, nullptr);
    get_panel_attribute(core_data.panel, ATTR_TITLE, text, sizeof text);
    EXPECT_STREQ(text, "New title");
}

} // namespace
