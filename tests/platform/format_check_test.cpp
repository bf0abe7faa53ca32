/*
 * Checks that a translated message format is accepted only when it takes the same arguments as the
 * original, and that a 600-character argument is formatted whole. Each table row goes through two
 * functions: format_compatible gives the verdict, and checked_format must act on it by returning
 * the translation or falling back to the original. The rows share no state.
 */
#include "format_check.h"

#include <gtest/gtest.h>

namespace {

struct format_case {
    const char *original;
    const char *translation;
    bool accepted;
};

class translated_formats : public ::testing::TestWithParam<format_case> {};

TEST_P(translated_formats, accepted_only_with_the_same_arguments) {
    const format_case &c = GetParam();
    EXPECT_EQ(format_compatible(c.original, c.translation), c.accepted)
        << '"' << c.original << "\" -> \"" << c.translation << '"';
    // A refusal costs only the wording: the caller still gets a format whose conversions match the
    // arguments it is about to pass. A mismatch, such as %d where a string is passed, is undefined
    // behaviour in the printf family.
    EXPECT_STREQ(checked_format(c.original, c.translation), c.accepted ? c.translation : c.original);
}

INSTANTIATE_TEST_SUITE_P(
    table, translated_formats,
    ::testing::Values(format_case{"Unable to load the module %s.", "Modul %s nicht ladbar.", true},
                      format_case{"Unable to load the module %s.", "Modul nicht ladbar.", false},
                      format_case{"Unable to load the module %s.", "Modul %s / %s.", false},
                      format_case{"Unable to load the module %s.", "Modul %d.", false},
                      format_case{"Unable to load the module %s.", "Modul %s%n.", false},
                      format_case{"%s\nStatus: %ld", "%-20s Status %+ld", true}, // flags and widths differ
                      format_case{"%s\nStatus: %ld", "Status %ld, %s", false},   // order differs
                      format_case{"%s\nStatus: %ld", "%s Status %d", false},     // width of the type
                      format_case{"Value %0.2lf", "Wert %.3f", true},            // %lf is %f
                      format_case{"Value %0.2lf", "Wert %Lf", false},
                      format_case{"100%% of %s", "%s zu 100%%", true},
                      format_case{"%s", "%1$s", false}, // positional
                      format_case{"%s", "%", false},    // malformed
                      format_case{"%s", "%y", false},   // unknown
                      format_case{"%*d", "%d", false},  // '*' takes an int
                      format_case{"%*d", "%*i", true}, format_case{"no conversions", "keine", true}));

TEST(format_text, formats_beyond_any_fixed_buffer) {
    // With the brackets the result is 602 characters, so a cut at 512, say, would lose the closing
    // one.
    std::string long_name(600, 'x');
    EXPECT_EQ(format_text("[%s]", long_name.c_str()), "[" + long_name + "]");
    EXPECT_EQ(format_text("%ld", -7L), "-7");
}

} // namespace
