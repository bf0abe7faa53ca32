// Decimal numbers as files, instrument replies and screen texts hold them: always with
// the decimal point, whatever the process locale says.
//
// The grammar is plain decimal: an optional sign, digits with at most one point (at
// least one digit in all), and an optional exponent ("e" or "E", optional sign,
// digits). "nan", "inf", hexadecimal and anything else are not numbers here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The whole of `text` as a decimal number. Blanks (spaces, tabs) around it are allowed;
// anything else, an empty text or a value that overflows a double answers nullopt.
// A value too small for a double reads as zero.
std::optional<double> parse_decimal(std::string_view text);

// A number as the operator types it into a field: a decimal number as above, where a
// comma may stand for the decimal point, in every locale: "2,5" and ",5" are 2.5 and
// 0.5. One separator at most, and nothing is guessed: "1,000.5" (a thousands
// separator), "2,5,1" (two separators) and letters are not numbers.
std::optional<double> parse_typed_decimal(std::string_view text);

// The whole of `text` as a decimal whole number (optional sign, digits, blanks around),
// nullopt when it is not one or does not fit a long long.
std::optional<long long> parse_integer(std::string_view text);

// The whole of `text` as a whole number within [min, max], nullopt otherwise.
std::optional<int> parse_int_in(std::string_view text, int min, int max);

// Reads the longest decimal number at the start of `text` (no leading blanks skipped).
// Returns the characters it took (0 when `text` does not start with a number, and
// `value` is then 0). A number that overflows a double is taken, but `overflow` is set.
struct decimal_prefix {
    double value = 0.0;
    std::size_t length = 0;
    bool overflow = false;
};
decimal_prefix read_decimal_prefix(std::string_view text);

// `value` with `decimals` digits after the point (0 to 17), "%.*f" in the C locale,
// except that a value that shows as zero never shows a minus sign. NaN shows as "nan",
// infinities as "inf" / "-inf".
std::string format_fixed(double value, int decimals);
// The same text written into `buffer` without allocating, cut to `size` - 1 bytes and
// ended with a NUL; returns its length. For texts written often, as readings are.
std::size_t format_fixed(double value, int decimals, char *buffer, std::size_t size);

// The shortest text that reads back as exactly `value` (for files).
std::string format_shortest(double value);

// Is `value` a finite double that converts to an int without overflow?
bool fits_int(double value);

// `value` converted to int, rounded to nearest; NaN gives `fallback`, and values
// outside the int range are clamped to it.
int to_int_clamped(double value, int fallback = 0);
