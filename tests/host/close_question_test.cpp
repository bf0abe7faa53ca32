// The question before closing on a working instrument: its words, and the user's
// setting that turns it off.
#include "close_question.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(close_question, names_what_goes_on_in_the_operators_words) {
    const std::string head = "When the panel closes, the instrument goes on by itself:\n";
    const std::string tail = "\nClose the panel?";
    struct {
        const char *what;
        instrument_activity now;
        std::string text;
    } const cases[] = {
        {"nothing", {}, ""},
        {"output on",
         {true, false, false, 12.5, 0.25},
         head + "- its output stays on at 12.50 V, 0.250 A\n" + tail},
        {"output on, setpoints not answered",
         {true, false, false, NAN, 0.25},
         head + "- its output stays on\n" + tail},
        {"sequence running",
         {true, true, false, 12.5, 0.25},
         head + "- its sequence goes on running, driving the output\n" + tail},
        {"sequence held",
         {true, true, true, 12.5, 0.25},
         head + "- its sequence stays held, the output on where it stopped\n" + tail},
    };
    for (const auto &c : cases)
        EXPECT_EQ(close_question_text(c.now), c.text) << c.what;
}

// Only a plain 0 turns the question off: a file, section or key missing, or a value
// that is not 0 or 1, keeps asking.
TEST(close_question, is_turned_off_only_by_a_0_in_the_users_settings) {
    struct {
        const char *file; // null: no file
        bool asks;
    } const cases[] = {
        {nullptr, true},
        {"[Close]\nAskWhileRunning = 0\n", false},
        {"\xEF\xBB\xBF[close]\r\n  askwhilerunning =  0  \r\n", false},
        {"[Close]\nAskWhileRunning = 1\n", true},
        {"[Close]\nAskWhileRunning = no\n", true},
        {"[Close]\nAskWhileRunning = 0.0\n", true},
        {"[Close]\n", true},
        {"[Other]\nAskWhileRunning = 0\n", true},
    };
    for (const auto &c : cases) {
        temp_dir dir;
        if (c.file)
            dir.write("config/veltra-panel/panelhost.ini", c.file);
        EXPECT_EQ(close_settings_path(), dir.path() + "/config/veltra-panel/panelhost.ini");
        EXPECT_EQ(close_question_wanted(), c.asks) << (c.file ? c.file : "no file");
    }
}

} // namespace
