/*
 * Turns the text of command parameters into numbers and flags, and refuses bad text by throwing an
 * scpi_error. The numeric readers try the MIN, MAX and DEF keywords first, then the number itself;
 * read_numeric goes on to a suffix, which is split into multiplier and unit. Values are not
 * checked against a setting's range here: that answer comes from the model's setter and passes
 * through applied.
 */
#include "scpi_context.h"

#include "decimal.h"

#include <array>
#include <cctype>
#include <cmath>
#include <optional>

namespace sim {

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for a negative char, hence the cast through unsigned char.
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// MIN/MAX/DEF in either form; nullopt when `word` is none of them.
std::optional<double> keyword_value(const std::string &word, const numeric_keywords &keywords) {
    double value;
    if (word == "MIN" || word == "MINIMUM")
        value = keywords.min;
    else if (word == "MAX" || word == "MAXIMUM")
        value = keywords.max;
    else if (word == "DEF" || word == "DEFAULT")
        value = keywords.def;
    else
        return std::nullopt;
    if (!std::isfinite(value))
        throw illegal_value; // no such bound
    return value;
}

// The SI multipliers of IEEE 488.2, in capitals; "M" is milli, "MA" mega.
double multiplier(const std::string &prefix) {
    struct entry {
        const char *prefix;
        double factor;
    };
    static constexpr std::array<entry, 9> table{{{"", 1},
                                                 {"M", 1e-3},
                                                 {"U", 1e-6},
                                                 {"N", 1e-9},
                                                 {"P", 1e-12},
                                                 {"K", 1e3},
                                                 {"MA", 1e6},
                                                 {"G", 1e9},
                                                 {"T", 1e12}}};
    for (const entry &e : table)
        if (prefix == e.prefix)
            return e.factor;
    throw invalid_suffix;
}

const char *unit_symbol(scpi_unit unit) {
    switch (unit) {
    case scpi_unit::volt: return "V";
    case scpi_unit::ampere: return "A";
    case scpi_unit::second: return "S";
    case scpi_unit::none: break;
    }
    return "";
}

// The suffix's factor: a multiplier followed by the unit's symbol, letter case ignored.
double suffix_factor(std::string_view text, scpi_unit unit) {
    const std::string suffix = upper(text);
    const std::string symbol = unit_symbol(unit);
    // The unit is cut from the end and the rest must be a whole multiplier, so "MA" for amperes is
    // "M" plus "A", 1e-3, and mega needs "MAA". With scpi_unit::none the symbol is empty and every
    // suffix is refused.
    if (symbol.empty() || suffix.size() < symbol.size() ||
        suffix.compare(suffix.size() - symbol.size(), symbol.size(), symbol) != 0)
        throw invalid_suffix;
    return multiplier(suffix.substr(0, suffix.size() - symbol.size()));
}

} // namespace

double read_numeric(std::string_view text, scpi_unit unit, const numeric_keywords *keywords) {
    if (keywords)
        if (std::optional<double> value = keyword_value(upper(text), *keywords))
            return *value;
    const decimal_prefix number = read_decimal_prefix(text);
    if (number.length == 0 || number.overflow)
        throw data_type_error;
    std::string_view suffix = text.substr(number.length);
    while (!suffix.empty() && (suffix.front() == ' ' || suffix.front() == '\t'))
        suffix.remove_prefix(1);
    if (suffix.empty())
        return number.value;
    // A letter starts a suffix, and a wrong one is -131; any other leftover is -104.
    if (!std::isalpha(static_cast<unsigned char>(suffix.front())))
        throw data_type_error; // "1.5.2", "3,"
    const double value = number.value * suffix_factor(suffix, unit);
    // The product can overflow although the number did not: "1e308kV" gives infinity.
    if (!std::isfinite(value))
        throw data_type_error;
    return value;
}

// A keyword's value is cut toward zero by the cast, so it has to fit a long long. No suffix is
// read.
long long read_integer(std::string_view text, const numeric_keywords *keywords) {
    if (keywords)
        if (std::optional<double> value = keyword_value(upper(text), *keywords))
            return static_cast<long long>(*value);
    std::optional<long long> value = parse_integer(text);
    if (!value)
        throw data_type_error;
    return *value;
}

// Handlers need this before the indexed readers: params.at on a missing parameter throws
// std::out_of_range, which is not an scpi_error.
void scpi_context::expect(std::size_t count) const {
    if (params.size() < count)
        throw missing_parameter;
    if (params.size() > count)
        throw parameter_not_allowed;
}

bool scpi_context::boolean(std::size_t i) const {
    const std::string word = upper(params.at(i));
    if (word == "ON")
        return true;
    if (word == "OFF")
        return false;
    // "2" and "-1" are true, "0" is false; a word that is no number is -224 here, not the -104 of
    // read_integer.
    std::optional<long long> value = parse_integer(word);
    if (!value)
        throw illegal_value;
    return *value != 0;
}

double scpi_context::keyword(std::size_t i, const numeric_keywords &keywords) const {
    if (std::optional<double> value = keyword_value(upper(params.at(i)), keywords))
        return *value;
    throw illegal_value;
}

void applied(setting_status status) {
    if (status != setting_status::accepted)
        throw out_of_range;
}

} // namespace sim
