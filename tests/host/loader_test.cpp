/*
 * Writes plug-in lists into a temporary directory, runs load_plugins on them and compares three
 * records: the table in core_data, the event log that the fixture modules write to, and the
 * recorded popups. The lists come from the temporary directory, the modules from the plugins
 * directory of the program. All three records outlive a test, so SetUp clears them first. A load
 * leaves the working directory at the program's, so a test that loads twice must go back to its
 * own directory in between.
 */
#include "core_data.h"
#include "core_events.h"
#include "event_log.h"
#include "modules.h"
#include "panelui_model.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string program_dir() { return get_project_dir(); }

class loader : public ::testing::Test {
protected:
    // Also called by hand where one test loads several lists, so it must leave nothing of an
    // earlier load in the records.
    void SetUp() override {
        reset_core_data();
        panelui::reset_model();
        event_log().clear();
    }
    void list(const std::string &text) { dir.write("plugins/plugins.ini", text); }
    // One name serves as both directory and file: section("first", "good") points at
    // plugins/good/good.so. The section name is free, so one module can be listed under several
    // names.
    static std::string section(const std::string &name, const std::string &module) {
        return "[" + name + "]\nDirectory = " + module + "\nModule = " + module + ".so\n";
    }
    // Built anew with the fixture for each test, so no test finds another one's list. SetUp does
    // not renew it: within one test a new list replaces the old one.
    temp_dir dir;
};

// A plug-in's index in the table is also the number its init receives. The module without a
// handler stands in the middle to show that it keeps slot 1, so that good_b is given 2.
TEST_F(loader, registers_good_modules_in_list_order) {
    list(section("first", "good") + section("second", "no_handler") + section("third", "good_b"));
    EXPECT_EQ(load_plugins(core_data.plugins), 0);
    ASSERT_EQ(core_data.plugin_count, 3);
    EXPECT_STREQ(core_data.plugins[0].name, "first");
    EXPECT_STREQ(core_data.plugins[2].name, "third");
    EXPECT_EQ(std::string(core_data.plugins[0].path), program_dir() + "/plugins/good/");
    EXPECT_NE(core_data.plugins[0].handle_event, nullptr);
    EXPECT_EQ(core_data.plugins[1].handle_event, nullptr); // registered, gets no events
    EXPECT_NE(core_data.plugins[1].plugin_init, nullptr);
    EXPECT_EQ(event_log(),
              (std::vector<std::string>{"good:init:0:" + program_dir() + "/plugins/good/",
                                        "no_handler:init:1:" + program_dir() + "/plugins/no_handler/",
                                        "good_b:init:2:" + program_dir() + "/plugins/good_b/"}));
    EXPECT_TRUE(panelui::recorded_popups().empty());
}

// Four sections, two failures: the file of "missing" does not exist, and no_init loads but has no
// plugin_init. "third" therefore moves up to slot 1 and must be told 1 at init, not its position 3
// in the list; a gap would make table index and number disagree.
TEST_F(loader, a_failed_section_leaves_its_slot_to_the_next) {
    list(section("first", "good") + section("missing", "nowhere") + section("bare", "no_init") +
         section("third", "good_b"));
    load_plugins(core_data.plugins);
    ASSERT_EQ(core_data.plugin_count, 2);
    EXPECT_STREQ(core_data.plugins[1].name, "third");
    EXPECT_EQ(std::string(core_data.plugins[1].path), program_dir() + "/plugins/good_b/");
    EXPECT_EQ(event_log().back(), "good_b:init:1:" + program_dir() + "/plugins/good_b/");

    // One popup for each failed section, in list order. The two failures have different texts, so
    // a user can tell a module that is not there from one that is not a plug-in.
    const auto &popups = panelui::recorded_popups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].title, "Error");
    EXPECT_EQ(popups[0].text, "Unable to load the module " + program_dir() + "/plugins/nowhere/nowhere.so.");
    EXPECT_EQ(popups[1].text, "Unable to get the required function plugin_init()\nfrom module " +
                                  program_dir() + "/plugins/no_init/no_init.so.\nStatus: -2");
}

TEST_F(loader, a_missing_list_loads_nothing_and_says_nothing) {
    load_plugins(core_data.plugins);
    EXPECT_EQ(core_data.plugin_count, 0);
    EXPECT_TRUE(panelui::recorded_popups().empty());
}

TEST_F(loader, a_long_section_name_is_cut_to_fifty_characters) {
    const std::string name(60, 'n');
    list(section(name, "good"));
    load_plugins(core_data.plugins);
    ASSERT_EQ(core_data.plugin_count, 1);
    EXPECT_EQ(std::string(core_data.plugins[0].name), name.substr(0, 50));
    // The event takes a pointer to non-const data, hence the copies. The search compares with the
    // stored, cut name: the first 50 characters find slot 0, while all 60 match nothing and give
    // -2.
    std::string first50 = name.substr(0, 50);
    EXPECT_EQ(send_event(CORE_FIND_PLUGIN, 0, CORE_ID, first50.data()), 0);
    std::string whole = name;
    EXPECT_EQ(send_event(CORE_FIND_PLUGIN, 0, CORE_ID, whole.data()), -2);
}

TEST_F(loader, a_single_backslash_in_a_value_is_an_escape) {
    // The doubled backslash is C++ spelling; the file holds go\od, and \o reads as o, which gives
    // the directory good.
    list("[escaped]\nDirectory = go\\od\nModule = good.so\n");
    load_plugins(core_data.plugins);
    EXPECT_EQ(core_data.plugin_count, 1);
    // The first load ended in the program directory, and the list is looked for from the working
    // directory. Without this step the second list would not be found.
    set_dir(dir.path().c_str());
    list("[escaped]\nDirectory = \\good\nModule = good.so\n");
    // The table is emptied so that the 1 below can only come from the second list.
    reset_core_data();
    load_plugins(core_data.plugins);
    EXPECT_EQ(core_data.plugin_count, 1); // "\g" reads as "g"
}

TEST_F(loader, the_working_directory_ends_at_the_program_directory) {
    list(section("first", "good"));
    load_plugins(core_data.plugins);
    EXPECT_EQ(get_dir(), program_dir());
}

TEST_F(loader, sections_without_keys_or_with_paths_too_long_are_skipped_aloud) {
    // Three sections fail for three reasons: no Directory, no Module, and a directory name of 300
    // characters. None of them takes a slot, so "kept" is the first entry, and each popup names
    // its section, since there is no usable path to show.
    list("[no directory]\nModule = good.so\n[no module]\nDirectory = good\n" +
         section("long", std::string(300, 'd')) + section("kept", "good"));
    load_plugins(core_data.plugins);
    ASSERT_EQ(core_data.plugin_count, 1);
    EXPECT_STREQ(core_data.plugins[0].name, "kept");
    const auto &popups = panelui::recorded_popups();
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_NE(popups[0].text.find("[no directory]"), std::string::npos);
    EXPECT_NE(popups[1].text.find("[no module]"), std::string::npos);
    EXPECT_NE(popups[2].text.find("[long]"), std::string::npos);
}

TEST_F(loader, more_than_thirty_plugins_stop_at_the_first_one_left_out) {
    // 32 distinct modules: copies of one fixture in this test's own directory, since
    // a module is loaded only once.
    const std::filesystem::path copies = dir.path() + "/copies";
    std::filesystem::create_directories(copies);
    // Directory is joined to the program's plugins directory, so the way to the copies has to be
    // written relative to it, climbing out of it first.
    const std::string directory = std::filesystem::relative(copies, program_dir() + "/plugins").string();
    std::string text;
    // The sections run from p0 to p31. The first thirty fill the table, p30 is the first without a
    // slot, and loading stops there: p31 has no slot either but raises no second popup.
    for (int i = 0; i < 32; ++i) {
        const std::string name = "p" + std::to_string(i);
        std::filesystem::copy_file(program_dir() + "/plugins/no_page/no_page.so", copies / (name + ".so"));
        text += "[" + name + "]\nDirectory = " + directory + "\nModule = " + name + ".so\n";
    }
    list(text);
    load_plugins(core_data.plugins);
    EXPECT_EQ(core_data.plugin_count, MAX_PLUGINS);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_NE(panelui::recorded_popups()[0].text.find("[p30]"), std::string::npos);
}

TEST_F(loader, a_plugin_translates_from_its_own_file_during_init) {
    dir.write("Testish.ini", "[Testish]\nHello = host hello\n");
    // The language is set while the table is still empty, so the plug-in's own file cannot be read
    // by this event. The load has to read it, and before it calls plugin_init, where the module
    // asks for its translation. The host's file has the same key with another text, which shows
    // which of the two answered.
    send_event(CORE_SET_LANGUAGE, CORE_ID, CORE_ID, const_cast<char *>("Testish"));
    // The fixture directory holds no language file: write one beside the module.
    const std::string file = program_dir() + "/plugins/translating/Testish.ini";
    {
        std::FILE *f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[Testish]\nHello = plugin hello\n", f);
        std::fclose(f);
    }
    list(section("t", "translating"));
    load_plugins(core_data.plugins);
    // The fixture directory is not temporary, so the file is taken away again. The load is over by
    // then and its result is in the event log.
    std::filesystem::remove(file);
    EXPECT_EQ(event_log().back(), "translating:translated:plugin hello");
}

TEST_F(loader, a_list_saved_with_a_byte_order_mark_keeps_its_first_plugin) {
    // The mark stands directly before the bracket of the first section. If it were read as part of
    // that line, "first" would not be seen as a section and only one plug-in would load.
    list("\xEF\xBB\xBF" + section("first", "good") + section("second", "good_b"));
    load_plugins(core_data.plugins);
    ASSERT_EQ(core_data.plugin_count, 2);
    EXPECT_STREQ(core_data.plugins[0].name, "first");
}

// A module loaded twice would receive its own broadcasts through its second entry.
TEST_F(loader, a_plugin_listed_twice_is_refused_naming_the_section) {
    struct row {
        std::string list, refused;
    };
    // In the first two rows the names differ and the module is the same, once spelled good/. so
    // that comparing paths as text would miss it. In the third the modules differ, so only the
    // name can be the reason for the refusal.
    const row rows[] = {
        {section("a", "good") + section("b", "good"), "b"},                          // same module
        {section("a", "good") + "[b]\nDirectory = good/.\nModule = good.so\n", "b"}, // by another path
        {section("Pages", "good") + section("PAGES", "good_b"), "PAGES"},            // same name but for case
    };
    for (const row &r : rows) {
        // The rows share one fixture object, so the records of the row before are cleared by hand.
        SetUp();
        set_dir(dir.path().c_str()); // loading ends in the program directory
        list(r.list + section("last", "no_handler"));
        load_plugins(core_data.plugins);
        // The two entries are the first section of the row and "last": a refused section is
        // skipped and the rest of the list is still read.
        ASSERT_EQ(core_data.plugin_count, 2) << r.list;
        EXPECT_STREQ(core_data.plugins[1].name, "last");
        const auto &popups = panelui::recorded_popups();
        ASSERT_EQ(popups.size(), 1u) << r.list;
        EXPECT_EQ(popups[0].title, "Error");
        EXPECT_EQ(popups[0].text, "The plug-in of the section [" + r.refused +
                                      "] is already loaded; it is not loaded a second time.");
        EXPECT_EQ(event_log().size(), 2u) << r.list; // two inits, none for the refused section
    }
}

} // namespace

namespace {

TEST_F(loader, the_users_own_list_replaces_the_one_found_otherwise) {
    list(section("first", "good"));
    // Asked again after the user's list is written, the answer changes, so the path is looked up
    // at each call and not remembered. The user's list then replaces this one and is not added to
    // it: "first" is not loaded.
    EXPECT_EQ(plugin_list_path(), "plugins/plugins.ini");
    dir.write("config/veltra-panel/plugins.ini", section("mine", "good_b"));
    EXPECT_EQ(plugin_list_path(), dir.path() + "/config/veltra-panel/plugins.ini");
    load_plugins(core_data.plugins);
    ASSERT_EQ(core_data.plugin_count, 1);
    EXPECT_STREQ(core_data.plugins[0].name, "mine");
}

TEST_F(loader, without_a_list_here_the_one_beside_the_program_is_read) {
    EXPECT_EQ(plugin_list_path(), program_dir() + "/plugins/plugins.ini");
}

// The instrument chosen at start replaces the simulator and the SCPI link of the list,
// and is loaded last, from its own folder beside the program.
TEST_F(loader, the_instrument_chosen_at_start_replaces_the_listed_one) {
    // Both names stand in the list with modules that would load, so their absence afterwards comes
    // from the choice and not from a failure. Both are left out whichever one is chosen, and only
    // "first" remains.
    list(section("simulator", "good") + section("first", "good_b") + section("scpi_link", "no_handler"));
    for (const char *chosen : {"simulator", "scpi_link"}) {
        SCOPED_TRACE(chosen);
        reset_core_data();
        panelui::reset_model();
        std::filesystem::current_path(dir.path()); // loading ends in the program's folder
        // The choice is a field of core_data, so it is written after the reset and before the load
        // that reads it.
        std::snprintf(core_data.instrument, sizeof core_data.instrument, "%s", chosen);
        load_plugins(core_data.plugins);
        ASSERT_EQ(core_data.plugin_count, 1);
        EXPECT_STREQ(core_data.plugins[0].name, "first");
        const auto &popups = panelui::recorded_popups();
        ASSERT_EQ(popups.size(), 1u);
        // The test program has no such module beside it, so the load of the chosen instrument
        // fails. The popup is the proof that it was tried, and its path shows that the module
        // comes from the folder of its own name and not from the list's Directory.
        EXPECT_EQ(popups[0].text, "Unable to load the module " + program_dir() + "/plugins/" + chosen + "/" +
                                      chosen + ".so.");
    }
}

} // namespace
