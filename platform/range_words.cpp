/*
 * Builds the sentence that tells the operator why a number was not taken; a value equal to either
 * limit counts as inside and gives an empty string.
 */
#include "range_words.h"

#include "decimal.h"

namespace {

// An empty unit drops the space too.
std::string with_unit(const std::string &number, const std::string &unit) {
    return unit.empty() ? number : number + " " + unit;
}

} // namespace

std::string out_of_range_words(double value, double min, double max, int decimals, const std::string &unit) {
    const std::string entered = with_unit(format_shortest(value), unit);
    if (value > max)
        return entered + " is above the maximum of " + with_unit(format_fixed(max, decimals), unit) +
               ": not sent";
    if (value < min)
        return entered + " is below the minimum of " + with_unit(format_fixed(min, decimals), unit) +
               ": not sent";
    return {};
}
