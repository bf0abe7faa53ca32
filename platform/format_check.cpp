/*
 * Reduces a printf format to the list of argument types it consumes and compares two such lists,
 * so that a translation replaces the original only when it reads the same arguments. A format that
 * cannot be analysed has no list and matches nothing, not even itself. The formatting function
 * does no such check.
 */
#include "format_check.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// One argument class per conversion: the length modifier plus the kind of value.
std::optional<std::vector<std::string>> argument_types(const char *format) {
    std::vector<std::string> types;
    if (!format)
        return std::nullopt;
    for (const char *p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // strchr() also finds the terminating NUL, so `*p` is tested first to keep the scan inside
        // the format.
        while (*p && std::strchr("-+ #0'", *p))
            ++p;
        if (*p == '*') {
            // The width is read before the value: "%*d" gives "int", "int".
            types.push_back("int");
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                ++p;
            if (*p == '$')
                return std::nullopt; // positional arguments are not allowed
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                types.push_back("int");
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    ++p;
            }
        }
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p))
            length += *p++;
        // "%qd" and "%lld" both become "llint", while "%d" and "%ld" stay different.
        if (length == "q")
            length = "ll";
        char conversion = *p;
        // Catches a format that ends inside a conversion, such as "50%"; the strchr() below would
        // match the NUL and call it an int.
        if (conversion == '\0')
            return std::nullopt;
        std::string kind;
        if (std::strchr("diouxXc", conversion))
            kind = "int";
        else if (std::strchr("eEfFgGaA", conversion)) {
            kind = "double";
            if (length == "l")
                length.clear(); // %lf and %f both take a double
        } else if (conversion == 's')
            kind = "string";
        else if (conversion == 'p')
            kind = "pointer";
        else
            return std::nullopt; // %n and anything unknown
        types.push_back(length + kind);
    }
    return types;
}

} // namespace

bool format_compatible(const char *original, const char *translation) {
    auto want = argument_types(original);
    auto got = argument_types(translation);
    return want && got && *want == *got;
}

const char *checked_format(const char *original, const char *translation) {
    return format_compatible(original, translation) ? translation : original;
}

#include <cstdarg>
#include <cstdio>

std::string format_text(const char *format, ...) {
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // This pass only measures, and it uses up `args`, so the second pass needs the copy.
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        // For n = 5 vsnprintf() gets room for 6, and its NUL lands on the string's own terminator.
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}
