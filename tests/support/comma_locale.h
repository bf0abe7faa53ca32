// Puts the process's numbers under a comma-decimal locale (de_DE.UTF-8) while it
// lives, as Qt does on a German desktop, and restores the previous locale after.
#pragma once

#include <clocale>
#include <string>

class comma_locale {
public:
    comma_locale() {
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = previous ? previous : "C";
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
    }
    ~comma_locale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    comma_locale(const comma_locale &) = delete;
    comma_locale &operator=(const comma_locale &) = delete;

    // False when the machine lacks the locale (scripts/setup generates it).
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};
