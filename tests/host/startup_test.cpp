// The host's start-up, headless: the main window, pages as tabs, and closing.
#include "core_data.h"
#include "core_events.h"
#include "event_log.h"
#include "modules.h"
#include "panelui_model.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The module name serves as directory and as file name: section("a", "good") leads to
// plugins/good/good.so under the project directory, and the plug-in is called a.
std::string section(const std::string &name, const std::string &module) {
    return "[" + name + "]\nDirectory = " + module + "\nModule = " + module + ".so\n";
}

class startup : public ::testing::Test {
protected:
    void SetUp() override {
        reset_core_data();
        panelui::reset_model();
        // The log outlives a test, and entries left by an earlier one would upset the exact counts
        // below.
        event_log().clear();
    }
    // Runs host_main with a close of the main window as the loop's only action.
    int run_and_close() {
        // Posted first because host_main returns only after its loop has ended. The lambda reads
        // core_data.panel when it runs, by which time the window exists; reading it here would
        // give the value from before the start.
        panelui::post_task([] { panelui::operator_close(core_data.panel); });
        return host_main();
    }
    // Dereferences the lookup without a check, so call it only after host_main has loaded the main
    // window.
    const panelui::control &tabs() { return *panelui::find_control(core_data.panel, TAB_CANVAS); }
    temp_dir dir;
};

TEST_F(startup, with_no_list_the_window_opens_with_no_pages) {
    EXPECT_EQ(run_and_close(), 0);
    // The handle is still set after the close, which lets the tests look up the window and its
    // tabs once host_main has returned.
    ASSERT_GT(core_data.panel, 0);
    EXPECT_TRUE(panelui::find_panel(core_data.panel)->displayed);
    EXPECT_EQ(tabs().kind, panelui::control_kind::tab);
    EXPECT_TRUE(tabs().pages.empty());
    EXPECT_NE(panelui::find_control(core_data.panel, STATUS_TEXT), nullptr);
    EXPECT_STREQ(core_data.language, "English");
}

// A plug-in whose plugin_init throws is skipped with a message naming it; the host
// starts with the other pages, and the next plug-in takes the failed one's slot.
TEST_F(startup, a_plugin_whose_init_throws_is_named_and_the_others_start) {
    dir.write("plugins/plugins.ini",
              section("a", "good") + section("broken", "throwing_init") + section("c", "good_b"));
    EXPECT_EQ(run_and_close(), 0);
    ASSERT_EQ(core_data.plugin_count, 2);
    EXPECT_STREQ(core_data.plugins[1].name, "c");
    EXPECT_EQ(tabs().pages, (std::vector<int>{core_data.plugins[0].panel, core_data.plugins[1].panel}));
    const auto &popups = panelui::recorded_popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "Error");
    EXPECT_EQ(popups[0].text, "The plug-in [broken] could not start: plugin_init() of module " +
                                  get_project_dir() +
                                  "/plugins/throwing_init/throwing_init.so failed. It is not loaded.");
    // The broken module hears nothing after its failed start.
    const auto &log = event_log();
    // rfind with position 0 matches only at the start of the entry. An event delivered to the
    // module after its failure, shutdown included, would raise the count to 2.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &e) { return e.rfind("throwing_init:", 0) == 0; }),
              1); // its own plugin_init
}

TEST_F(startup, pages_become_tabs_in_registry_order) {
    // The entry without a page stands in the middle, so slot and tab numbers part: c is plug-in 2
    // but the second tab.
    dir.write("plugins/plugins.ini", section("a", "good") + section("b", "no_page") + section("c", "good_b"));
    run_and_close();
    ASSERT_EQ(core_data.plugin_count, 3);
    EXPECT_GT(core_data.plugins[0].panel, 0);
    // 0 means that the plug-in has no page, and a negative value that its page failed to load.
    // Only positive handles become tabs.
    EXPECT_EQ(core_data.plugins[1].panel, 0);
    EXPECT_EQ(tabs().pages, (std::vector<int>{core_data.plugins[0].panel, core_data.plugins[2].panel}));
    EXPECT_EQ(tabs().active_page, core_data.plugins[0].panel);
    // The first page shown learns it with data2 = 0; the second page hears nothing.
    const auto &log = event_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "good:page:6000:1:0"), log.end());
    // Counts page entries of all modules, so one from good_b would show up here too.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &e) { return e.find(":page:") != std::string::npos; }),
              1);
}

TEST_F(startup, a_page_that_failed_to_load_gets_no_tab) {
    dir.write("plugins/plugins.ini",
              section("a", "good") + section("b", "bad_page") + section("c", "good_b"));
    run_and_close();
    // The plug-in with the failed page stays loaded and counted; it only goes without a tab.
    ASSERT_EQ(core_data.plugin_count, 3);
    EXPECT_LT(core_data.plugins[1].panel, 0);
    EXPECT_EQ(tabs().pages, (std::vector<int>{core_data.plugins[0].panel, core_data.plugins[2].panel}));
}

TEST_F(startup, closing_the_window_shuts_every_plugin_down_before_the_loop_ends) {
    // The checks below name the first and the last module, so the shutdown has to get past the
    // middle one to pass.
    dir.write("plugins/plugins.ini",
              section("a", "good") + section("b", "no_handler") + section("c", "no_page"));
    bool after_close = false;
    panelui::post_task([] { panelui::operator_close(core_data.panel); });
    // Queued behind the close, so it would set the flag if the loop took even one more task.
    panelui::post_task([&] { after_close = true; }); // never runs: the loop has ended
    host_main();
    EXPECT_FALSE(after_close);
    const auto &log = event_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "good:event:2:-1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "no_page:event:2:-1"), log.end());
}

TEST_F(startup, a_missing_main_panel_ends_with_a_message_and_an_error_status) {
    // The path leads into the test's own directory, where no such file was written. No close is
    // posted either, so host_main has to give up by itself.
    int status = host_main((dir.path() + "/corep.uir").c_str());
    EXPECT_NE(status, 0);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Error");
    EXPECT_NE(panelui::recorded_popups()[0].text.find("corep.uir"), std::string::npos);
}

} // namespace
