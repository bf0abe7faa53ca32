#include "decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

struct parse_row {
    const char *text;
    bool accepted;
    double value;
};

TEST(Decimal, ParsesOnlyPlainDecimals) {
    const parse_row rows[] = {
        {"3.102", true, 3.102},    {"-2.5", true, -2.5},      {"+7", true, 7.0},
        {"  1e3\t", true, 1000.0}, {".5", true, 0.5},         {"5.", true, 5.0},
        {"1E-2", true, 0.01},      {"1e-400", true, 0.0},     {"0e999999", true, 0.0},
        {"", false, 0},            {"  ", false, 0},          {"3,5", false, 0},
        {"nan", false, 0},         {"inf", false, 0},         {"-infinity", false, 0},
        {"0x10", false, 0},        {"1e400", false, 0},       {"-1e309", false, 0},
        {".", false, 0},           {"1.2.3", false, 0},       {"1e", false, 0},
        {"12abc", false, 0},       {"- 1", false, 0},
    };
    for (const auto &row : rows) {
        auto v = parse_decimal(row.text);
        EXPECT_EQ(v.has_value(), row.accepted) << '"' << row.text << '"';
        if (v && row.accepted) {
            EXPECT_DOUBLE_EQ(*v, row.value) << '"' << row.text << '"';
        }
    }
}

TEST(Decimal, IgnoresACommaDecimalLocale) {
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    EXPECT_EQ(parse_decimal("3.102"), 3.102);
    EXPECT_FALSE(parse_decimal("3,102"));
    EXPECT_EQ(format_fixed(1.5, 2), "1.50");
    EXPECT_EQ(format_shortest(0.1), "0.1");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Decimal, ReadsTheLongestNumberAtTheStart) {
    struct row {
        const char *text;
        double value;
        std::size_t length;
        bool overflow;
    } rows[] = {
        {"12.5V", 12.5, 4, false}, {"nan", 0, 0, false},   {"0x0B", 0, 1, false},
        {"1e", 1, 1, false},       {"-.5e1x", -5, 5, false}, {"1e999", HUGE_VAL, 5, true},
        {" 1", 0, 0, false},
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
    EXPECT_EQ(parse_integer("-9223372036854775808"), LLONG_MIN);
    EXPECT_FALSE(parse_integer("9223372036854775808"));
    EXPECT_FALSE(parse_integer("4.0"));
    EXPECT_FALSE(parse_integer("0x10"));
    EXPECT_FALSE(parse_integer(""));
    EXPECT_EQ(parse_int_in("16", 1, 16), 16);
    EXPECT_FALSE(parse_int_in("17", 1, 16));
    EXPECT_FALSE(parse_int_in("4294967297", INT_MIN, INT_MAX));
}

TEST(Decimal, FormatsWithThePointAndNoNegativeZero) {
    EXPECT_EQ(format_fixed(-0.0, 2), "0.00");
    EXPECT_EQ(format_fixed(-0.001, 2), "0.00");
    EXPECT_EQ(format_fixed(-0.006, 2), "-0.01");
    EXPECT_EQ(format_fixed(12.345, 1), "12.3");
    EXPECT_EQ(format_fixed(1e308, 0).size(), 309u);
    EXPECT_EQ(format_fixed(NAN, 2), "nan");
    EXPECT_EQ(format_shortest(-0.0), "0");
    for (double v : {0.1, 1.0 / 3.0, 1e-300, 123456789.125})
        EXPECT_EQ(parse_decimal(format_shortest(v)), v);
}

TEST(Decimal, ConvertsToIntOnlyWhenItFits) {
    EXPECT_TRUE(fits_int(2147483647.0));
    EXPECT_FALSE(fits_int(2147483648.0));
    EXPECT_FALSE(fits_int(NAN));
    EXPECT_FALSE(fits_int(INFINITY));
    EXPECT_EQ(to_int_clamped(1e20), INT_MAX);
    EXPECT_EQ(to_int_clamped(-1e20), INT_MIN);
    EXPECT_EQ(to_int_clamped(NAN, -1), -1);
    EXPECT_EQ(to_int_clamped(2.6), 3);
}

} // namespace
