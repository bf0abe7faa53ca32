// Checks a translated printf format against the original text it replaces.
#pragma once

// True when `translation` takes exactly the arguments of `original`: the same
// conversions in the same order with the same argument types (flags, widths and
// precisions may differ; '*' counts as an int argument), and neither holds %n or a
// malformed or positional conversion.
bool format_compatible(const char *original, const char *translation);

// `translation` when it is compatible with `original`, `original` otherwise.
const char *checked_format(const char *original, const char *translation);

#include <string>

// printf into a string of any length; the format is the caller's to check first.
std::string format_text(const char *format, ...);
