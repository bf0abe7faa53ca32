/*
 * Checks two small helpers for settings and entry limits. The first looks a key up in a user's INI
 * file and falls back to the installed one, key by key, with either file allowed to be missing.
 * The second words the refusal of a value outside its range and returns an empty string when the
 * value is acceptable.
 */
#include "layered_ini.h"
#include "range_words.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(layered_ini, the_users_key_wins_and_a_key_left_out_keeps_the_installed_value) {
    temp_dir dir;
    const std::string installed = dir.write("installed.ini", "[Link]\nAddress = tcp:a:1\nTimeout = 2\n");
    const std::string user = dir.write("user.ini", "[Link]\nAddress = tcp:b:2\nClock = yes\n");
    const layered_ini ini(installed, user);
    EXPECT_STREQ(ini.get_string("Link", "Address"), "tcp:b:2");
    EXPECT_STREQ(ini.get_string("Link", "Timeout"), "2");
    EXPECT_STREQ(ini.get_string("Link", "Clock"), "yes");
    EXPECT_EQ(ini.get_string("Link", "Missing"), nullptr);
    // A missing user file (or installed one) counts as empty.
    const layered_ini installed_only(installed, dir.path() + "/none.ini");
    EXPECT_STREQ(installed_only.get_string("Link", "Address"), "tcp:a:1");
    const layered_ini neither(dir.path() + "/none.ini", dir.path() + "/none2.ini");
    EXPECT_EQ(neither.get_string("Link", "Address"), nullptr);
}

TEST(out_of_range_words, says_which_limit_with_the_fields_decimals_and_unit) {
    struct row {
        double value, min, max;
        int decimals;
        const char *unit, *words;
    } rows[] = {
        {45, 0, 30, 2, "V", "45 V is above the maximum of 30.00 V: not sent"},
        {-0.5, 0, 5, 3, "A", "-0.5 A is below the minimum of 0.000 A: not sent"},
        {12, 1, 10, 0, "", "12 is above the maximum of 10: not sent"},
        {30, 0, 30, 2, "V", ""},
        {0, 0, 30, 2, "V", ""},
    };
    // The limits are inclusive: 30 and 0 in a range of 0 to 30 give no words. Only the limit takes
    // the field's decimals, so 45 stays "45" beside "30.00", and an empty unit leaves no stray
    // blank.
    for (const row &r : rows) {
        SCOPED_TRACE(r.words);
        EXPECT_EQ(out_of_range_words(r.value, r.min, r.max, r.decimals, r.unit), r.words);
    }
}

} // namespace
