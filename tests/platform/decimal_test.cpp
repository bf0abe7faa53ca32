/*
 * Pins down how text becomes a number and how a number becomes text, whatever the locale. Most
 * tests walk a table and name the row when it fails. Formatting is held against two references:
 * the buffer form against the string form, and the string form against snprintf, apart from the
 * sign of a zero. Reading formatted text back ties both directions together, and the last test
 * covers the step from double to int.
 */
#include "decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Shared by the two parsing tests. `value` counts only where `accepted` is true; refused rows just
// carry a 0.
struct parse_row {
    const char *text;
    bool accepted;
    double value;
};

TEST(Decimal, ParsesOnlyPlainDecimals) {
    // Blanks are allowed around a number but not inside it, as "- 1" shows. The two ends of the
    // range differ: 1e-400 is too small and becomes 0, while 1e400 is too large and is refused.
    // 0e999999 is zero whatever its exponent says.
    const parse_row rows[] = {
        {"3.102", true, 3.102},  {"-2.5", true, -2.5}, {"+7", true, 7.0},       {"  1e3\t", true, 1000.0},
        {".5", true, 0.5},       {"5.", true, 5.0},    {"1E-2", true, 0.01},    {"1e-400", true, 0.0},
        {"0e999999", true, 0.0}, {"", false, 0},       {"  ", false, 0},        {"3,5", false, 0},
        {"nan", false, 0},       {"inf", false, 0},    {"-infinity", false, 0}, {"0x10", false, 0},
        {"1e400", false, 0},     {"-1e309", false, 0}, {".", false, 0},         {"1.2.3", false, 0},
        {"1e", false, 0},        {"12abc", false, 0},  {"- 1", false, 0},
    };
    for (const auto &row : rows) {
        auto v = parse_decimal(row.text);
        EXPECT_EQ(v.has_value(), row.accepted) << '"' << row.text << '"';
        // Both conditions are needed: an empty optional must not be dereferenced, and a text
        // accepted by mistake has no expected value. The check above has already reported either
        // mismatch.
        if (v && row.accepted) {
            EXPECT_DOUBLE_EQ(*v, row.value) << '"' << row.text << '"';
        }
    }
}

TEST(Decimal, TypedEntryTakesTheCommaAsTheDecimalPointAndGuessesNothing) {
    // One separator at most, comma or point. "1,000.5" and "1.000,5" use both, and "2,5,1" repeats
    // one, so they are refused rather than read as thousands. A unit after the number is refused
    // too.
    const parse_row rows[] = {
        {"2,5", true, 2.5},  {"2.5", true, 2.5},       {",5", true, 0.5},     {"-0,75", true, -0.75},
        {"7", true, 7.0},    {" 1,5e2 ", true, 150.0}, {"1,000.5", false, 0}, {"1.000,5", false, 0},
        {"2,5,1", false, 0}, {"2..5", false, 0},       {",", false, 0},       {"abc", false, 0},
        {"2,5 V", false, 0}, {"", false, 0},
    };
    for (const auto &row : rows) {
        auto v = parse_typed_decimal(row.text);
        EXPECT_EQ(v.has_value(), row.accepted) << '"' << row.text << '"';
        if (v && row.accepted) {
            EXPECT_DOUBLE_EQ(*v, row.value) << '"' << row.text << '"';
        }
    }
}

TEST(Decimal, IgnoresACommaDecimalLocale) {
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the next setlocale call may overwrite the text that the returned pointer
    // refers to.
    std::string saved = old ? old : "C";
    // On failure setlocale returns null and leaves the locale as it was, so skipping here needs no
    // restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    // In this locale strtod would stop at the point and give 3, and printf would write "1,50"; the
    // conversions must not depend on either.
    EXPECT_EQ(parse_decimal("3.102"), 3.102);
    EXPECT_FALSE(parse_decimal("3,102"));
    EXPECT_EQ(parse_typed_decimal("3,5"), 3.5);
    EXPECT_EQ(parse_typed_decimal("3.5"), 3.5);
    EXPECT_EQ(format_fixed(1.5, 2), "1.50");
    EXPECT_EQ(format_shortest(0.1), "0.1");
    // The locale belongs to the whole process, so it has to be put back for later tests. The
    // checks above are EXPECT and not ASSERT, so a failure still gets here.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Decimal, ReadsTheLongestNumberAtTheStart) {
    // `length` is how many characters belong to the number, and 0 means none. "1e" gives 1 because
    // an exponent without digits is not part of it, and "0x0B" stops after the 0. Leading blanks
    // are not skipped here, unlike in parse_decimal. An overflow still takes in all of "1e999".
    struct row {
        const char *text;
        double value;
        std::size_t length;
        bool overflow;
    } rows[] = {
        {"12.5V", 12.5, 4, false}, {"nan", 0, 0, false},         {"0x0B", 0, 1, false}, {"1e", 1, 1, false},
        {"-.5e1x", -5, 5, false},  {"1e999", HUGE_VAL, 5, true}, {" 1", 0, 0, false},
    };
    for (const auto &r : rows) {
        auto p = read_decimal_prefix(r.text);
        EXPECT_EQ(p.length, r.length) << r.text;
        EXPECT_EQ(p.overflow, r.overflow) << r.text;
        EXPECT_DOUBLE_EQ(p.value, r.value) << r.text;
    }
}

TEST(Decimal, ParsesWholeNumbersStrictly) {
    EXPECT_EQ(parse_integer("42"), 42);
    EXPECT_EQ(parse_integer(" -7 "), -7);
    // The lowest value has a magnitude one above LLONG_MAX, so a parser that reads the digits
    // first and negates afterwards would refuse it. The next line is that same magnitude without
    // the sign.
    EXPECT_EQ(parse_integer("-9223372036854775808"), LLONG_MIN);
    EXPECT_FALSE(parse_integer("9223372036854775808"));
    EXPECT_FALSE(parse_integer("4.0"));
    EXPECT_FALSE(parse_integer("0x10"));
    EXPECT_FALSE(parse_integer(""));
    // Both bounds are included.
    EXPECT_EQ(parse_int_in("16", 1, 16), 16);
    EXPECT_FALSE(parse_int_in("17", 1, 16));
    // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so the range must be checked
    // before narrowing.
    EXPECT_FALSE(parse_int_in("4294967297", INT_MIN, INT_MAX));
}

TEST(Decimal, FormatsWithThePointAndNoNegativeZero) {
    EXPECT_EQ(format_fixed(-0.0, 2), "0.00");
    // The sign depends on the rounded digits: -0.001 rounds to zero and loses it, -0.006 rounds to
    // -0.01 and keeps it.
    EXPECT_EQ(format_fixed(-0.001, 2), "0.00");
    EXPECT_EQ(format_fixed(-0.006, 2), "-0.01");
    EXPECT_EQ(format_fixed(12.345, 1), "12.3");
    // 1 followed by 308 zeros: the string form has to cope with lengths far beyond everyday
    // values.
    EXPECT_EQ(format_fixed(1e308, 0).size(), 309u);
    EXPECT_EQ(format_fixed(NAN, 2), "nan");
    EXPECT_EQ(format_shortest(-0.0), "0");
    // Into a buffer: the same text, or its start when the buffer is too small.
    struct case_ {
        double value;
        int decimals;
        std::size_t size;
        const char *shown;
    } cases[] = {{-0.001, 2, 16, "0.00"}, {-0.006, 2, 16, "-0.01"}, {12.345, 1, 5, "12.3"},
                 {12.345, 1, 4, "12."},   {-0.001, 2, 3, "0."},     {-INFINITY, 2, 16, "-inf"},
                 {NAN, 2, 3, "na"},       {123456.0, 0, 1, ""},     {1e308, 0, 6, "10000"}};
    for (const auto &c : cases) {
        char buffer[16];
        // Leaves no null in the buffer, so the end of the text has to come from format_fixed
        // itself.
        std::memset(buffer, 'x', sizeof buffer);
        // Returns the length actually written, not the length needed as snprintf does: 1e308 into
        // 6 bytes gives 5.
        const std::size_t length = format_fixed(c.value, c.decimals, buffer, c.size);
        EXPECT_STREQ(buffer, c.shown) << c.value << " in " << c.size;
        EXPECT_EQ(length, std::strlen(c.shown));
        // One byte goes to the closing null, so size 4 keeps "12." of "12.3" and size 1 leaves an
        // empty text. The digits are cut, not rounded again.
        EXPECT_EQ(std::string(buffer), format_fixed(c.value, c.decimals).substr(0, c.size - 1));
    }
    // Compared exactly: the shortest text must still carry enough digits to give back the same
    // double.
    for (double v : {0.1, 1.0 / 3.0, 1e-300, 123456789.125})
        EXPECT_EQ(parse_decimal(format_shortest(v)), v);
}

TEST(Decimal, FormatsTheDigitsPrintfPrints) {
    // Ties and near-ties in binary, values each side of the limits of the short path,
    // and a seeded sweep of magnitudes, of readings and of exact ties.
    const double tricky[] = {0.5,
                             1.5,
                             2.5,
                             0.125,
                             0.375,
                             2.675,
                             1.005,
                             1.115,
                             0.045,
                             9.995,
                             5e-5,
                             1.5e-4,
                             99999.99995,
                             1e-300,
                             123456.125,
                             1e14,
                             99999999999999.5,
                             1e14 + 0.5,
                             1e18,
                             1e22,
                             4503599627370495.5};
    std::vector<double> values(std::begin(tricky), std::end(tricky));
    // A fixed seed, so a mismatch comes back on the next run.
    std::mt19937_64 random(17);
    for (int i = 0; i < 3000; ++i) {
        // Shifting by 11 leaves 53 bits, as many as a double holds exactly. The exponents run from
        // -70 to 19, from values that round to zero up to nearly 2^72.
        values.push_back(
            std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 90) - 70));
        values.push_back(static_cast<double>(random() % 2000000) / 1000.0);
        // Sixteenths are exact in binary and end within four decimals: 1/16 = 0.0625 is a tie at
        // three.
        values.push_back(static_cast<double>(random() % 2000001) / 16.0);
    }
    int mismatches = 0;
    for (double magnitude : values)
        for (double value : {magnitude, -magnitude})
            for (int decimals = 0; decimals <= 6; ++decimals) {
                char printed[400];
                std::snprintf(printed, sizeof printed, "%.*f", decimals, value);
                std::string expected = printed;
                // Nothing but zeros, point and sign means that the value was rounded to zero.
                // "-0.01" contains a 1 and keeps its sign.
                if (expected.find_first_not_of("-0.") == std::string::npos && expected.front() == '-')
                    expected.erase(0, 1); // no negative zero
                const std::string shown = format_fixed(value, decimals);
                // The counter rises only on a mismatch. Over 100000 comparisons run here, so only
                // the first ten mismatches are printed; the check after the loops sees the total.
                if (shown != expected && ++mismatches <= 10)
                    ADD_FAILURE() << printed << " with " << decimals << " decimals shows " << shown;
            }
    EXPECT_EQ(mismatches, 0);
}

TEST(Decimal, ConvertsToIntOnlyWhenItFits) {
    EXPECT_TRUE(fits_int(2147483647.0));
    // INT_MAX + 1, which a double holds exactly. Converting a double outside the range of int is
    // undefined in C++, so callers need this answer first.
    EXPECT_FALSE(fits_int(2147483648.0));
    EXPECT_FALSE(fits_int(NAN));
    EXPECT_FALSE(fits_int(INFINITY));
    EXPECT_EQ(to_int_clamped(1e20), INT_MAX);
    EXPECT_EQ(to_int_clamped(-1e20), INT_MIN);
    // NaN lies on neither side of the range, so there is no limit to clamp to and the second
    // argument is returned.
    EXPECT_EQ(to_int_clamped(NAN, -1), -1);
    // Rounds to the nearest whole number, where a plain cast would give 2.
    EXPECT_EQ(to_int_clamped(2.6), 3);
}

} // namespace
