#include "state_file.h"

#include "ini_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sim {
namespace {

constexpr const char *HEADER = "; VELTRA simulator state, version 1";

// The fields of a setup, by key, read and written from one table.
struct setting_field {
    const char *key;
    double settings::*real;
    int32_t settings::*integer;
};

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

bool read_number(const ini_file &ini, const std::string &section, const char *key, double &out) {
    const char *text = ini.get_string(section, key);
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return *end == '\0' && errno != ERANGE;
}

bool read_integer(const ini_file &ini, const std::string &section, const char *key, int32_t &out) {
    double value = 0;
    if (!read_number(ini, section, key, value) || value != static_cast<int32_t>(value))
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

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
    s.output = output != 0;
    s.signals = {signal_1, signal_2, static_cast<int16_t>(option), 0};
    return ok;
}

bool parse(const ini_file &ini, supply &model) {
    for (const auto &section : ini.sections()) {
        int number = 0;
        if (std::sscanf(section.name.c_str(), "Setup %d", &number) == 1) {
            settings s;
            if (number < FIRST_SETUP || number > LAST_SETUP || !read_setup(ini, section.name, s))
                return false;
            model.setups()[number] = s;
        } else if (std::sscanf(section.name.c_str(), "Register %d", &number) == 1) {
            if (!model.valid_register(number))
                return false;
            step s;
            if (!read_number(ini, section.name, "Volt", s.volt) ||
                !read_number(ini, section.name, "Curr", s.curr) ||
                !read_number(ini, section.name, "Time", s.time) ||
                !read_integer(ini, section.name, "Mode", s.mode))
                return false;
            model.register_at(number) = s;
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
    if (!first_line.empty() && first_line.back() == '\r')
        first_line.pop_back();
    ini_file ini;
    bool readable = first_line == HEADER && ini.read_file(file);
    supply trial(model.config());
    if (readable && parse(ini, trial)) {
        model.setups() = trial.setups();
        for (int reg = FIRST_REGISTER; reg <= LAST_REGISTER; ++reg)
            model.register_at(reg) = trial.register_at(reg);
        return true;
    }
    in.close();
    for (int n = 1;; ++n) {
        std::string aside = file + ".unreadable-" + std::to_string(n);
        std::error_code exists;
        if (!std::filesystem::exists(aside, exists)) {
            std::error_code ignored;
            std::filesystem::rename(file, aside, ignored);
            kept_aside = aside;
            return false;
        }
    }
}

bool save_state(const std::string &file, const supply &model) {
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.precision(17);
        out << HEADER << "\n";
        for (const auto &[number, s] : model.setups()) {
            out << "\n[Setup " << number << "]\n";
            for (const auto &f : setting_fields) {
                out << f.key << " = ";
                if (f.real)
                    out << s.*f.real << "\n";
                else
                    out << s.*f.integer << "\n";
            }
            out << "Output = " << (s.output ? 1 : 0) << "\nSignal1 = " << s.signals.signal_1
                << "\nSignal2 = " << s.signals.signal_2 << "\nSignalOption = " << s.signals.option
                << "\nRangeFirst = " << s.range.first << "\nRangeLast = " << s.range.last << "\n";
        }
        for (int reg = FIRST_REGISTER; reg <= LAST_REGISTER; ++reg) {
            const step &s = model.register_at(reg);
            out << "\n[Register " << reg << "]\nVolt = " << s.volt << "\nCurr = " << s.curr
                << "\nTime = " << s.time << "\nMode = " << s.mode << "\n";
        }
        out.flush();
        if (!out)
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}

} // namespace sim
