// Locale-independent decimal reading and writing, built on std::from_chars and
// std::to_chars (which never consult the locale).
#include "decimal.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Length of the decimal number at the start of `text`, 0 if there is none. `mantissa_zero`
// tells whether every mantissa digit is 0 and `magnitude` the decimal exponent of the
// leading significant digit (used to tell overflow from underflow).
std::size_t scan_decimal(std::string_view text, bool &mantissa_zero, long &magnitude) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t digits = 0;
    long integer_digits = 0, leading_fraction_zeros = 0;
    bool seen_significant = false;
    while (at < text.size() && is_digit(text[at])) {
        if (text[at] != '0')
            seen_significant = true;
        if (seen_significant)
            ++integer_digits;
        ++at, ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) {
            if (text[at] != '0')
                seen_significant = true;
            else if (!seen_significant)
                ++leading_fraction_zeros;
            ++at, ++digits;
        }
    }
    if (digits == 0)
        return 0;
    mantissa_zero = !seen_significant;
    magnitude = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        bool negative = false;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            negative = text[e++] == '-';
        std::size_t first = e;
        long exponent = 0;
        while (e < text.size() && is_digit(text[e])) {
            if (exponent < 100000)
                exponent = exponent * 10 + (text[e] - '0');
            ++e;
        }
        if (e > first) {
            at = e;
            magnitude += negative ? -exponent : exponent;
        }
    }
    return at;
}

// Converts a scanned decimal number; false on overflow.
bool convert(std::string_view number, bool mantissa_zero, long magnitude, double &out) {
    bool negative = !number.empty() && number.front() == '-';
    if (!number.empty() && (number.front() == '+' || number.front() == '-'))
        number.remove_prefix(1);
    double v = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v,
                                        std::chars_format::general);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        if (mantissa_zero || magnitude < 0) {
            v = 0.0; // underflow: too small to hold, reads as zero
        } else {
            out = negative ? -HUGE_VAL : HUGE_VAL;
            return false;
        }
    }
    out = negative ? -v : v;
    return true;
}

} // namespace

std::optional<double> parse_decimal(std::string_view text) {
    text = trim_blanks(text);
    bool mantissa_zero = true;
    long magnitude = 0;
    std::size_t length = scan_decimal(text, mantissa_zero, magnitude);
    if (length == 0 || length != text.size())
        return std::nullopt;
    double v = 0.0;
    if (!convert(text, mantissa_zero, magnitude, v))
        return std::nullopt;
    return v;
}

std::optional<long long> parse_integer(std::string_view text) {
    text = trim_blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !is_digit(text.front()))
        return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (negative) {
        if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1ULL)
            return std::nullopt;
        return magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                   ? LLONG_MIN
                   : -static_cast<long long>(magnitude);
    }
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX))
        return std::nullopt;
    return static_cast<long long>(magnitude);
}

std::optional<int> parse_int_in(std::string_view text, int min, int max) {
    auto v = parse_integer(text);
    if (!v || *v < min || *v > max)
        return std::nullopt;
    return static_cast<int>(*v);
}

decimal_prefix read_decimal_prefix(std::string_view text) {
    decimal_prefix result;
    bool mantissa_zero = true;
    long magnitude = 0;
    std::size_t length = scan_decimal(text, mantissa_zero, magnitude);
    if (length == 0)
        return result;
    result.length = length;
    result.overflow = !convert(text.substr(0, length), mantissa_zero, magnitude, result.value);
    return result;
}

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (decimals < 0)
        decimals = 0;
    if (decimals > 17)
        decimals = 17;
    char buffer[400]; // DBL_MAX in fixed notation is 309 digits, plus 17 decimals
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "?";
    std::string text(buffer, end);
    if (!text.empty() && text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1); // a negative value that rounds to zero shows as plain zero
    return text;
}

std::string format_shortest(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "?";
    std::string text(buffer, end);
    if (text == "-0")
        text = "0";
    return text;
}

bool fits_int(double value) {
    return std::isfinite(value) && value > static_cast<double>(INT_MIN) - 0.5 &&
           value < static_cast<double>(INT_MAX) + 0.5;
}

int to_int_clamped(double value, int fallback) {
    if (std::isnan(value))
        return fallback;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(std::lround(value));
}
