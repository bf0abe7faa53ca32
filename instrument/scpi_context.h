// What a command's handler works with: the model, the status, the clock and the
// command's parameters with their typed readers. The readers throw an scpi_error for a
// parameter of the wrong type; ranges are the model's (its setters refuse what lies
// outside), the readers only turn MINimum, MAXimum and DEFault into the setting's values.
#pragma once

#include "scpi_status.h"
#include "supply_model.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// `text` in capitals: headers, keywords and suffixes are matched without regard to case.
std::string upper(std::string_view text);

// The unit a numeric parameter may carry as a suffix, with an SI multiplier.
enum class scpi_unit { none, volt, ampere, second };

// The values of MINimum, MAXimum and DEFault for one setting. An infinite bound has no
// keyword: MIN or MAX there is an illegal parameter value.
struct numeric_keywords {
    double min, max, def;
};

// One <numeric value> parameter (IEEE 488.2, SCPI): a decimal number with an optional
// suffix of `unit` (any case, a blank allowed before it; `m` milli, `u` micro, `n` nano,
// `k` kilo, `MA` mega: `500mV`, `2.5 A`, `20MS`), or MIN, MINimum, MAX, MAXimum, DEF,
// DEFault when `keywords` is given.
double read_numeric(std::string_view text, scpi_unit unit, const numeric_keywords *keywords);

// A whole-number parameter, or MIN/MAX/DEF when `keywords` is given.
long long read_integer(std::string_view text, const numeric_keywords *keywords = nullptr);

struct scpi_context {
    supply &model;
    scpi_status &status;
    double now;
    std::vector<std::string> params;            // as written, blanks around them trimmed
    bool message_available = false;             // earlier queries of the message left replies (MAV)
    const std::function<void()> &state_changed; // the state file must be written

    // Exactly `count` parameters (-109 fewer, -108 more).
    void expect(std::size_t count) const;
    double number(std::size_t i, scpi_unit unit, const numeric_keywords *keywords = nullptr) const {
        return read_numeric(params.at(i), unit, keywords);
    }
    long long integer(std::size_t i, const numeric_keywords *keywords = nullptr) const {
        return read_integer(params.at(i), keywords);
    }
    // ON, OFF or a whole number (nonzero is on).
    bool boolean(std::size_t i) const;
    // MIN, MAX or DEF and nothing else: the parameter of a query such as `VOLT? MAX`.
    double keyword(std::size_t i, const numeric_keywords &keywords) const;
};

// What a setter answered, as the command line reports it: a value outside the
// setting's range is -222, and nothing has changed.
void applied(setting_status status);

} // namespace sim
