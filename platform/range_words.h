// The operator's words for a number outside a field's range, the same wherever the
// number was entered (a field on a page, a remote command):
//   "45 V is above the maximum of 30.00 V: not sent"
#pragma once

#include <string>

// Why `value` cannot be taken into [min, max]; empty when it can. The value is shown as
// entered (its shortest form), the limits with `decimals` digits; `unit` may be empty.
std::string out_of_range_words(double value, double min, double max, int decimals, const std::string &unit);
