// Locale-independent decimal reading and writing, built on std::from_chars and
// std::to_chars (which never consult the locale).
#include "decimal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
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
    auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::general);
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

std::optional<double> parse_typed_decimal(std::string_view text) {
    const std::size_t separator = text.find_first_of(".,");
    if (separator == std::string_view::npos)
        return parse_decimal(text);
    if (text.find_first_of(".,", separator + 1) != std::string_view::npos)
        return std::nullopt;
    std::string with_point(text);
    with_point[separator] = '.';
    return parse_decimal(with_point);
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

namespace {

// Fixed notation of a value below 1e14 with at most four decimals, as readings are
// shown: the value's 53-bit mantissa times 10^4 fits the 64-bit mantissa of an x87
// long double, so the scaled value is exact, and rounding it half to even gives the
// digits to_chars gives, at a fraction of its cost. nullptr where that does not hold
// or the text does not fit [first, last).
char *write_short_fixed(double value, int decimals, char *first, char *last) {
    if constexpr (std::numeric_limits<long double>::digits != 64 ||
                  std::endian::native != std::endian::little)
        return nullptr;
    if (decimals < 0 || decimals > 4 || !(std::fabs(value) < 1e14))
        return nullptr;
    static constexpr long double scale[] = {1, 10, 100, 1000, 10000};
    const long double scaled = std::fabs(static_cast<long double>(value)) * scale[decimals];
    // Below 2^63, scaled + 2^63 keeps no fraction bit: the addition rounds it to a whole
    // number, half to even in the default rounding mode, and the sum's mantissa (its
    // first eight bytes) is 2^63 plus that number. This spares the x87 conversion,
    // which switches the rounding mode twice.
    const long double shifted = scaled + 0x1p63L;
    unsigned long long mantissa = 0;
    std::memcpy(&mantissa, &shifted, sizeof mantissa);
    unsigned long long whole = mantissa - (1ULL << 63);
    // Digits from the last: the decimals, the point, at least one whole digit, the sign.
    char text[32];
    char *const end = text + sizeof text;
    char *at = end;
    const bool minus = std::signbit(value) && whole != 0; // no negative zero
    for (int i = 0; i < decimals; ++i, whole /= 10)
        *--at = static_cast<char>('0' + whole % 10);
    if (decimals > 0)
        *--at = '.';
    do
        *--at = static_cast<char>('0' + whole % 10);
    while ((whole /= 10) != 0);
    if (minus)
        *--at = '-';
    const auto length = static_cast<std::size_t>(end - at);
    if (length > static_cast<std::size_t>(last - first))
        return nullptr;
    std::memcpy(first, at, length);
    return first + length;
}

// Writes the text of format_fixed into [first, last) and returns its end, or nullptr
// when it does not fit.
char *write_fixed(double value, int decimals, char *first, char *last) {
    if (char *end = write_short_fixed(value, decimals, first, last))
        return end;
    if (std::isnan(value) || std::isinf(value)) {
        const std::string_view word = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
        if (word.size() > static_cast<std::size_t>(last - first))
            return nullptr;
        return first + word.copy(first, word.size());
    }
    auto [end, error] =
        std::to_chars(first, last, value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
    if (error != std::errc())
        return nullptr;
    if (*first == '-' && std::all_of(first + 1, end, [](char c) { return c == '0' || c == '.'; })) {
        std::memmove(first, first + 1, static_cast<std::size_t>(end - first - 1));
        --end; // a negative value that rounds to zero shows as plain zero
    }
    return end;
}

} // namespace

std::string format_fixed(double value, int decimals) {
    char buffer[400]; // DBL_MAX in fixed notation is 309 digits, plus 17 decimals
    char *end = write_fixed(value, decimals, buffer, buffer + sizeof buffer);
    return end ? std::string(buffer, end) : std::string("?");
}

std::size_t format_fixed(double value, int decimals, char *buffer, std::size_t size) {
    if (!buffer || size == 0)
        return 0;
    char *end = write_fixed(value, decimals, buffer, buffer + size - 1);
    if (!end) // too long for the buffer: the start of the whole text
        end = buffer + format_fixed(value, decimals).copy(buffer, size - 1);
    *end = '\0';
    return static_cast<std::size_t>(end - buffer);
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
    const int whole = static_cast<int>(value); // within range here, so defined
    return whole == value ? whole : static_cast<int>(std::lround(value));
}
