/*
 * Saves the supply's setups and registers as INI text and loads them again. Loading checks the
 * header line, parses the file into a trial supply and copies the result to the real model only
 * when all of it was accepted, so a bad file changes nothing in the model and is renamed out of
 * the way instead. Saving composes the whole text in memory before handing it to the durable
 * writer. One field table serves both directions, so most setup keys are spelled in a single
 * place.
 */
#include "state_file.h"

#include "decimal.h"
#include "durable_file.h"
#include "ini_reader.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <string_view>

namespace sim {
namespace {

// Compared as a whole line on loading: after any change to this text, files saved earlier count as
// unreadable.
constexpr const char *HEADER = "; VELTRA simulator state, version 1";

// The fields of a setup, by key, read and written from one table.
struct setting_field {
    // Each table row sets one of the two member pointers and leaves the other null; the code tests
    // `real` and otherwise uses `integer`.
    const char *key;
    double settings::*real;
    int32_t settings::*integer;
};

// read_setup requires every key listed here, so a file saved before a row was added or renamed no
// longer loads.
const setting_field setting_fields[] = {
    {"VoltSetpoint", &settings::volt_setpoint, nullptr},
    {"VoltLimit", &settings::volt_limit, nullptr},
    {"VoltProtection", &settings::volt_protection, nullptr},
    {"CurrSetpoint", &settings::curr_setpoint, nullptr},
    {"CurrLimit", &settings::curr_limit, nullptr},
    {"AuxReal", &settings::aux_real, nullptr},
    {"DefaultTime", &settings::default_time, nullptr},
    {"AuxInt", nullptr, &settings::aux_int},
    {"IntA", nullptr, &settings::int_a},
    {"IntB", nullptr, &settings::int_b},
    {"IntC", nullptr, &settings::int_c},
    {"IntD", nullptr, &settings::int_d},
    {"InputAction", nullptr, &settings::input_action},
    {"SeqSwitch", nullptr, &settings::seq_switch},
    {"SeqParameter", nullptr, &settings::seq_parameter},
};

// A missing key and a malformed value both give false, and `out` is then left untouched.
bool read_number(const ini_file &ini, const std::string &section, const char *key, double &out) {
    const char *text = ini.get_string(section, key);
    std::optional<double> value = text ? parse_decimal(text) : std::nullopt;
    if (!value)
        return false;
    out = *value;
    return true;
}

bool read_integer(const ini_file &ini, const std::string &section, const char *key, int32_t &out) {
    const char *text = ini.get_string(section, key);
    std::optional<int> value = text ? parse_int_in(text, INT32_MIN, INT32_MAX) : std::nullopt;
    if (!value)
        return false;
    out = *value;
    return true;
}

// The number of a section named "<prefix> <number>", nullopt for any other name.
std::optional<int> numbered(std::string_view name, std::string_view prefix) {
    // The length test comes first so that the index below stays inside the name. "Setup 3" has 7
    // characters against a prefix of 5 and passes on "3"; "Setup " is too short and "Setups 3" has
    // no blank at index 5.
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
        name[prefix.size()] != ' ')
        return std::nullopt;
    return parse_int_in(name.substr(prefix.size() + 1), INT32_MIN, INT32_MAX);
}

// On false, `s` may be partly filled and has to be discarded.
bool read_setup(const ini_file &ini, const std::string &section, settings &s) {
    for (const auto &f : setting_fields) {
        bool ok = f.real ? read_number(ini, section, f.key, s.*f.real)
                         : read_integer(ini, section, f.key, s.*f.integer);
        if (!ok)
            return false;
    }
    int32_t output = 0, signal_1 = 0, signal_2 = 0, option = 0;
    bool ok = read_integer(ini, section, "Output", output) &&
              read_integer(ini, section, "Signal1", signal_1) &&
              read_integer(ini, section, "Signal2", signal_2) &&
              read_integer(ini, section, "SignalOption", option) &&
              read_integer(ini, section, "RangeFirst", s.range.first) &&
              read_integer(ini, section, "RangeLast", s.range.last);
    // The option is checked by the model before it is narrowed to its 16 bits.
    if (!ok || !supply::valid_signal_option(option))
        return false;
    // Any nonzero number is read as on, though saving writes just 1 or 0.
    s.output = output != 0;
    // The last member is not kept in the file and starts at 0.
    s.signals = {signal_1, signal_2, static_cast<int16_t>(option), 0};
    return true;
}

// Stops at the first section that is unknown, incomplete or refused, with the earlier ones already
// applied to `model`; that is why load_state passes a trial supply. A register without a section
// keeps the value `model` had.
bool parse(const ini_file &ini, supply &model) {
    for (const auto &section : ini.sections()) {
        if (std::optional<int> number = numbered(section.name, "Setup")) {
            settings s;
            if (!read_setup(ini, section.name, s) ||
                model.restore_setup(*number, s) != setting_status::accepted)
                return false;
        } else if (std::optional<int> reg = numbered(section.name, "Register")) {
            step s;
            if (!read_number(ini, section.name, "Volt", s.volt) ||
                !read_number(ini, section.name, "Curr", s.curr) ||
                !read_number(ini, section.name, "Time", s.time) ||
                !read_integer(ini, section.name, "Mode", s.mode) ||
                model.set_step(*reg, s) != setting_status::accepted)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

bool load_state(const std::string &file, supply &model, std::string &kept_aside) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return true; // no state yet: defaults
    std::string first_line;
    std::getline(in, first_line);
    // The stream is binary, so a file with CRLF line ends leaves a carriage return that would
    // spoil the comparison with HEADER.
    if (!first_line.empty() && first_line.back() == '\r')
        first_line.pop_back();
    first_line = std::string(skip_byte_order_mark(first_line));
    ini_file ini;
    bool readable = first_line == HEADER && ini.read_file(file);
    // Built from the model's own configuration, so the values are tried on a supply set up alike.
    supply trial(model.config());
    if (readable && parse(ini, trial)) {
        // Setups are added or overwritten by number, while every register is copied, including
        // those the file did not mention.
        for (const auto &[number, s] : trial.setups())
            model.restore_setup(number, s);
        for (int reg = FIRST_REGISTER; reg <= LAST_REGISTER; ++reg)
            model.set_step(reg, trial.register_at(reg));
        return true;
    }
    // Windows refuses to rename a file that is still open.
    in.close();
    // Takes the first free name, ".unreadable-1", then ".unreadable-2" and so on, so files set
    // aside earlier are kept.
    for (int n = 1;; ++n) {
        std::string aside = file + ".unreadable-" + std::to_string(n);
        std::error_code exists;
        if (!std::filesystem::exists(aside, exists)) {
            std::error_code failed;
            std::filesystem::rename(file, aside, failed);
            // When the rename fails the file stays where it was and `kept_aside` is not set, which
            // lets the caller tell the two cases apart; the result is false in both.
            if (!failed)
                kept_aside = aside;
            return false;
        }
    }
}

bool save_state(const std::string &file, const supply &model, std::string *error) {
    std::ostringstream out;
    {
        out.imbue(std::locale::classic()); // whole numbers without group separators
        out << HEADER << "\n";
        for (const auto &[number, s] : model.setups()) {
            out << "\n[Setup " << number << "]\n";
            for (const auto &f : setting_fields) {
                out << f.key << " = ";
                if (f.real)
                    out << format_shortest(s.*f.real) << "\n";
                else
                    out << s.*f.integer << "\n";
            }
            // These keys are outside the field table and must match the names in read_setup.
            out << "Output = " << (s.output ? 1 : 0) << "\nSignal1 = " << s.signals.signal_1
                << "\nSignal2 = " << s.signals.signal_2 << "\nSignalOption = " << s.signals.option
                << "\nRangeFirst = " << s.range.first << "\nRangeLast = " << s.range.last << "\n";
        }
        // All registers are written, whatever they hold, in the form that parse expects: four keys
        // each.
        for (int reg = FIRST_REGISTER; reg <= LAST_REGISTER; ++reg) {
            const step &s = model.register_at(reg);
            out << "\n[Register " << reg << "]\nVolt = " << format_shortest(s.volt)
                << "\nCurr = " << format_shortest(s.curr) << "\nTime = " << format_shortest(s.time)
                << "\nMode = " << s.mode << "\n";
        }
    }
    std::string reason;
    if (write_file_durably(file, out.str(), reason))
        return true;
    // `error` may be null when the caller does not want the reason.
    if (error)
        *error = reason;
    return false;
}

} // namespace sim
