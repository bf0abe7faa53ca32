/*
 * Drives the language events through send_event against a table of two plug-ins filled in by hand,
 * with no module loaded. A text is looked up in the file of the plug-in that sends it, then in the
 * host's, and otherwise comes back as it was. Setting a language replaces the loaded files and
 * then broadcasts the change, which the handler of plug-in 0 records. SetUp resets that record and
 * core_data and writes the files before a test sets a language.
 */
#include "core_data.h"
#include "core_events.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One entry for each announced change, as source id and translation, for example "-1:Bonjour". It
// stands outside the fixture because the handler is a plain function and cannot reach the
// fixture's members.
std::vector<std::string> seen;

// Plug-in 0 translates "Greeting" whenever the language changes, to show that the
// new files are loaded before the broadcast.
event_result plugin_handler(int32_t event_id, int32_t source_id, void *) {
    if (event_id == CORE_LANGUAGE_CHANGED)
        seen.push_back(std::to_string(source_id) + ":" +
                       reinterpret_cast<const char *>(
                           send_event(CORE_TRANSLATE, 0, CORE_ID, const_cast<char *>("Greeting"))));
    return 0;
}

class localization : public ::testing::Test {
protected:
    void SetUp() override {
        reset_core_data();
        seen.clear();
        core_data.plugin_count = 2;
        for (int i = 0; i < 2; ++i) {
            std::string path = dir.path() + "/p" + std::to_string(i) + "/";
            std::snprintf(core_data.plugins[i].path, PLUGIN_PATH_SIZE, "%s", path.c_str());
        }
        // Only plug-in 0 gets a handler, so each change adds exactly one entry to the record.
        core_data.plugins[0].handle_event = plugin_handler;
        // "Shared" is only in the host's file, to show the fallback. The last line turns %s into
        // %d on purpose, for the test of the formats.
        dir.write("German.ini", "[German]\nGreeting = Hallo (host)\nShared = geteilt\n"
                                "Unable to load the module %s. = Modul %s nicht ladbar.\n"
                                "Bad %s = Schlecht %d\n");
        dir.write("p0/German.ini", "[German]\n  greeting   = Hallo (plug-in)\n");
        dir.write("French.ini", "[French]\nGreeting = Bonjour\n");
    }
    // The answer is a pointer carried in the event's result, so it is cast back to text. The
    // sender's number decides which plug-in's file is searched first.
    const char *translate_as(int32_t source, const char *text) {
        return reinterpret_cast<const char *>(
            send_event(CORE_TRANSLATE, source, CORE_ID, const_cast<char *>(text)));
    }
    const char *set(const char *language) {
        return reinterpret_cast<const char *>(
            send_event(CORE_SET_LANGUAGE, CORE_ID, CORE_ID, const_cast<char *>(language)));
    }
    temp_dir dir;
};

TEST_F(localization, the_senders_file_comes_before_the_hosts) {
    set("German");
    EXPECT_STREQ(translate_as(0, "Greeting"), "Hallo (plug-in)");
    EXPECT_STREQ(translate_as(1, "Greeting"), "Hallo (host)");
    EXPECT_STREQ(translate_as(CORE_ID, "Greeting"), "Hallo (host)");
    EXPECT_STREQ(translate_as(0, "Shared"), "geteilt");
    EXPECT_STREQ(translate_as(0, "  SHARED "), "geteilt");     // case and blanks in the key
    EXPECT_STREQ(translate_as(7, "Greeting"), "Hallo (host)"); // no such plug-in: host only
}

TEST_F(localization, an_unknown_text_comes_back_as_the_same_pointer) {
    set("German");
    const char *text = "Nothing like it";
    // Compared as pointers, not as text: the sender gets back its own string. The two texts after
    // this one begin with the known key "Greeting", so a lookup that matched only the beginning,
    // or stopped at the line break or equals sign, would wrongly translate them.
    EXPECT_EQ(translate_as(0, text), text);
    const char *with_break = "Greeting\nsecond line";
    EXPECT_EQ(translate_as(0, with_break), with_break);
    const char *with_equals = "Greeting = x";
    EXPECT_EQ(translate_as(0, with_equals), with_equals);
    EXPECT_EQ(translate_as(0, nullptr), nullptr);
    // Sent twice in a row, a text gets the same translation both times.
    const std::string first = translate_as(0, "Greeting");
    EXPECT_EQ(first, "Hallo (plug-in)");
    EXPECT_STREQ(translate_as(0, "Greeting"), "Hallo (plug-in)");
}

TEST_F(localization, a_language_change_reloads_every_file_then_announces_it) {
    EXPECT_STREQ(set("German"), "German");
    EXPECT_STREQ(set("French"), "French");
    // There is no French file for plug-in 0, so "Bonjour" comes from the host. Had the plug-in's
    // German file stayed loaded, its greeting would still come first.
    EXPECT_EQ(seen, (std::vector<std::string>{"-1:Hallo (plug-in)", "-1:Bonjour"}));
    EXPECT_STREQ(translate_as(0, "Greeting"), "Bonjour");

    set("Klingon"); // no file at all: no translations, still announced
    EXPECT_STREQ(translate_as(0, "Greeting"), "Greeting");
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(core_data.language_file, nullptr);
}

TEST_F(localization, asking_without_a_name_changes_nothing) {
    set("German");
    seen.clear();
    const char *current = set(nullptr);
    // The answer is the host's own buffer, not a copy, which is why a caller can hand that same
    // buffer back as a new name.
    EXPECT_EQ(current, core_data.language);
    EXPECT_STREQ(current, "German");
    EXPECT_TRUE(seen.empty());
}

TEST_F(localization, a_long_language_name_is_cut_to_its_buffer) {
    const std::string name(80, 'L');
    // One place of the buffer is kept for the terminator.
    EXPECT_EQ(std::string(set(name.c_str())), name.substr(0, LANGUAGE_NAME_SIZE - 1));
}

TEST_F(localization, a_format_translation_is_used_only_with_matching_conversions) {
    set("German");
    EXPECT_STREQ(translated_format(CORE_ID, "Unable to load the module %s."), "Modul %s nicht ladbar.");
    // The German text has %d where the original has %s. Used with the same arguments, it would
    // make printf read a pointer as an int, so the original format is kept.
    EXPECT_STREQ(translated_format(CORE_ID, "Bad %s"), "Bad %s");
}

TEST_F(localization, the_answered_language_pointer_given_back_changes_nothing) {
    set("German");
    seen.clear();
    EXPECT_STREQ(set(set(nullptr)), "German"); // the buffer itself as the new name
    EXPECT_STREQ(translate_as(0, "Greeting"), "Hallo (plug-in)");
    EXPECT_EQ(seen.size(), 1u);                         // reloaded and announced like any change
    // The name overlaps the buffer it is written to, starting one character in: "German" from its
    // second letter is "erman". The name must survive being moved within that buffer.
    EXPECT_STREQ(set(core_data.language + 1), "erman"); // a name inside the buffer
}

TEST_F(localization, a_language_file_saved_with_a_byte_order_mark_translates) {
    // The lines end in a carriage return and a line feed, and the comparison below also fails if
    // the carriage return stays at the end of the translation.
    dir.write("Dutch.ini", "\xEF\xBB\xBF[Dutch]\r\nGreeting = Hallo (Nederlands)\r\n");
    set("Dutch");
    EXPECT_STREQ(translate_as(1, "Greeting"), "Hallo (Nederlands)");
}

} // namespace
