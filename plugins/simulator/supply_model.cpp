/*
 * Simulates a programmable power supply driving a resistive load: one settings block and one set
 * of step registers feed the readings, the status word, the step sequence, the stored setups and a
 * text command line. There is no timer; callers pass `now`, and the sequence position is worked
 * out from it against a stored start time. A sequence that has run out is therefore noticed only
 * when measure, status or sequence_command calls running(). Changes to the voltage setpoint, the
 * protection threshold or the output end in check_protection(), which can switch the output off
 * and stop the sequence.
 */
#include "supply_model.h"

#include "decimal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

namespace sim {

supply::supply(const configuration &config) : config_(config) {
    settings_.volt_limit = config.volt_max;
    // The threshold starts 10% above the rating: volt_max 30 gives 33, so no setpoint up to 30
    // trips until the threshold is lowered.
    settings_.volt_protection = config.volt_max * 1.1;
    settings_.curr_limit = config.curr_max;
    const int32_t default_mode = config.model <= 6 ? 0 : 3;
    for (step &s : registers_)
        s.mode = default_mode;
    // A fresh instrument holds the ramp example task (examples/tasks/ramp.task) in
    // registers 11..20, so the sequence page shows a profile on the very first start.
    // Its ramps are mode 4 on a later model; an early model reads them as mode 0.
    struct ramp_step {
        double volt, curr, time;
        bool ramps;
    };
    constexpr ramp_step ramp[] = {{0, 3, 2, false},  {10, 3, 5, true},  {10, 3, 5, false}, {20, 3, 5, true},
                                  {20, 3, 5, false}, {25, 3, 4, true},  {25, 3, 6, false}, {10, 3, 6, true},
                                  {10, 3, 4, false}, {0, 3, 5, true}};
    for (std::size_t i = 0; i < std::size(ramp); ++i)
        registers_[i] = {ramp[i].volt, ramp[i].curr, ramp[i].time,
                         ramp[i].ramps && config.model > 6 ? 4 : default_mode};
}

// Compares the setpoint, not a reading, and only while the output is on; a setpoint equal to the
// threshold does not trip.
void supply::check_protection() {
    if (settings_.volt_setpoint > settings_.volt_protection && settings_.output) {
        settings_.output = false;
        protection_tripped_ = true;
        stop_sequence();
    }
}

void supply::set_volt_setpoint(double v, double) {
    settings_.volt_setpoint = v;
    check_protection();
}

void supply::set_volt_protection(double v, double) {
    settings_.volt_protection = v;
    check_protection();
}

void supply::set_output(bool on, double) {
    settings_.output = on;
    if (on)
        protection_tripped_ = false;
    else
        stop_sequence();
    // Runs after the latch is cleared, so switching on with the setpoint still above the threshold
    // trips again at once.
    check_protection();
}

void supply::set_seq_switch(int32_t on, double) {
    settings_.seq_switch = on;
    if (!on)
        stop_sequence();
}

double supply::noise() {
    if (config_.noise <= 0)
        return 0;
    // Each call advances the state, so the same order of calls gives the same noise. With a 32-bit
    // state the shift leaves 24 bits, which scale to -1 up to just below 1.
    noise_state_ = noise_state_ * 1664525u + 1013904223u;
    return config_.noise * ((noise_state_ >> 8) / double(1u << 24) * 2.0 - 1.0);
}

// With 12 V set into 4 ohms, 3 A would flow: under a 5 A limit the reading is 12 V, 3 A, state 1;
// under a 2 A limit it is 8 V, 2 A, state 2. Noise is added on top.
measurement supply::measure(double now) {
    measurement m;
    if (!settings_.output)
        return m;
    double volt_target = std::min(settings_.volt_setpoint, settings_.volt_limit);
    double curr_target = std::min(settings_.curr_setpoint, settings_.curr_limit);
    bool sequence = false;
    if (running(now)) {
        point p{};
        if (sequence_point(sequence_elapsed(now), p)) {
            volt_target = std::min(p.volt, settings_.volt_limit);
            curr_target = std::min(p.curr, settings_.curr_limit);
            sequence = true;
        }
    }
    volt_target = std::max(0.0, volt_target);
    curr_target = std::max(0.0, curr_target);
    // A load of zero or less acts as a near short: this avoids dividing by zero and lets the
    // current limit decide.
    const double ohms = config_.load_ohms > 0 ? config_.load_ohms : 1e-9;
    double curr = volt_target / ohms;
    if (curr > curr_target) { // the current limit is reached first: constant current
        curr = curr_target;
        m.volt = curr * ohms;
        m.state = 2;
    } else {
        m.volt = volt_target;
        m.state = 1;
    }
    m.curr = curr;
    // Replaces 1 or 2, so status() reports no constant current while a sequence drives the output.
    if (sequence)
        m.state = 3;
    // Noise comes after the state is chosen and cannot change it; power is the product of the
    // noisy values, so the three readings agree.
    m.volt += noise();
    m.curr += noise() * 0.1;
    m.power = m.volt * m.curr;
    return m;
}

int32_t supply::status(double now) {
    int32_t word = 0;
    if (protection_tripped_)
        word |= STATUS_PROTECTION_TRIPPED;
    if (settings_.output)
        word |= STATUS_OUTPUT_ON;
    // When noise is on, this extra measure() call draws from it too, so asking for the status
    // shifts the noise of later readings.
    if (settings_.output && measure(now).state == 2)
        word |= STATUS_CONSTANT_CURRENT;
    if (running(now)) {
        word |= STATUS_RUNNING;
        if (seq_paused_)
            word |= STATUS_SEQUENCE_PAUSED;
    }
    return word;
}

// ---- sequence ----

double supply::step_duration(const step &s) const {
    if ((s.mode & 0xFF) == 2)
        return 0; // holds the previous values and takes no time
    return s.time > 0 ? s.time : settings_.default_time;
}

double supply::sequence_elapsed(double now) const { return seq_paused_ ? seq_paused_at_ : now - seq_start_; }

// Walks the steps and adds up their durations until one contains `elapsed`. With the built-in ramp
// on a later model and range 11..20, 4.5 falls in the second step (2 to 7) at fraction 0.5, giving
// 5 V. A step's end belongs to the next step, so at 47 the result is false and `out` stays
// untouched; an empty range gives false at once.
bool supply::sequence_point(double elapsed, point &out, double *next_step_start) const {
    // The clamp keeps the register index inside the array even when the set range is wider.
    const int first = std::max(FIRST_REGISTER, settings_.range.first);
    const int last = std::min(LAST_REGISTER, settings_.range.last);
    point previous = seq_lead_in_;
    double start = 0;
    for (int reg = first; reg <= last; ++reg) {
        const step &s = registers_[static_cast<size_t>(reg - FIRST_REGISTER)];
        const double duration = step_duration(s);
        point target{s.volt, s.curr};
        const int mode = s.mode & 0xFF;
        // Carries the earlier values forward, so a ramp after this step starts from them.
        if (mode == 2)
            target = previous;
        if (elapsed < start + duration) {
            const double fraction = duration > 0 ? (elapsed - start) / duration : 1.0;
            out = target;
            if (mode == 4)
                out.volt = previous.volt + (target.volt - previous.volt) * fraction;
            if (mode == 5)
                out.curr = previous.curr + (target.curr - previous.curr) * fraction;
            if (next_step_start)
                *next_step_start = start + duration;
            return true;
        }
        previous = target;
        start += duration;
    }
    return false;
}

bool supply::running(double now) {
    if (seq_running_ && !seq_paused_) {
        point p{};
        if (!sequence_point(sequence_elapsed(now), p))
            stop_sequence(); // past the last step: the output returns to the setpoints
    }
    return seq_running_;
}

void supply::stop_sequence() {
    seq_running_ = false;
    seq_paused_ = false;
}

void supply::sequence_command(int32_t code, double now) {
    auto start_from_first = [&] {
        if (!settings_.seq_switch)
            return; // the sequence runs only while its switch is on
        // The setpoints at the start are what a ramp in the first step rises or falls from.
        seq_lead_in_ = {settings_.volt_setpoint, settings_.curr_setpoint};
        seq_running_ = true;
        seq_paused_ = false;
        seq_start_ = now;
        // Comes last because set_output() can trip the protection and stop the sequence; setting
        // the flags afterwards would undo that stop.
        if (!settings_.output)
            set_output(true, now);
    };
    running(now); // settle a sequence that ended by itself
    switch (code) {
    case command_abort: stop_sequence(); break;
    case command_run:
        if (seq_running_ && seq_paused_) {
            // Moves the start so the paused time does not count: paused at 5 and resumed at 100,
            // the start becomes 95 and the position is still 5.
            seq_start_ = now - seq_paused_at_;
            seq_paused_ = false;
        } else if (!seq_running_) {
            start_from_first();
        }
        break;
    case command_hold:
        if (seq_running_ && !seq_paused_) {
            seq_paused_at_ = now - seq_start_;
            seq_paused_ = true;
        }
        break;
    case command_continue:
        if (seq_running_ && seq_paused_) {
            seq_start_ = now - seq_paused_at_;
            seq_paused_ = false;
        }
        break;
    case command_step:
        if (!seq_running_) {
            start_from_first();
            // The start may have been refused by the switch or stopped by the protection.
            if (seq_running_) {
                seq_paused_ = true;
                seq_paused_at_ = 0;
            }
        } else {
            point p{};
            double next = 0;
            // The first call finds where the next step begins, the second whether a step is there.
            // From 4.5 in the built-in ramp it pauses at 7; from the last step the next start is
            // 47, and the sequence stops.
            if (sequence_point(sequence_elapsed(now), p, &next) && sequence_point(next, p)) {
                seq_paused_ = true;
                seq_paused_at_ = next;
            } else {
                stop_sequence();
            }
        }
        break;
    case command_restart:
        stop_sequence();
        start_from_first();
        break;
    default: break;
    }
}

// ---- setups ----

bool supply::store_setup(int number) {
    if (number < FIRST_SETUP || number > LAST_SETUP)
        return false;
    // Copies the whole block, output and sequence switch included, over an earlier setup of that
    // number.
    setups_[number] = settings_;
    return true;
}

bool supply::recall_setup(int number, double now) {
    auto it = setups_.find(number);
    if (it == setups_.end())
        return false;
    stop_sequence();
    settings_ = it->second;
    check_protection();
    (void)now;
    return true;
}

// ---- command line ----

namespace {

std::string upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Long SCPI forms to their short forms, so "MEASure:VOLTage?" reads as "MEAS:VOLT?".
std::string short_form(const std::string &header) {
    static const std::pair<const char *, const char *> forms[] = {{"VOLTAGE", "VOLT"}, {"CURRENT", "CURR"},
                                                                  {"OUTPUT", "OUTP"},  {"MEASURE", "MEAS"},
                                                                  {"SYSTEM", "SYST"},  {"ERROR", "ERR"}};
    std::string out, token;
    // Handles one part between colons; the question mark is set aside so VOLTAGE? matches VOLTAGE
    // and gets it back as VOLT?.
    auto flush = [&] {
        std::string bare = token;
        bool query = !bare.empty() && bare.back() == '?';
        if (query)
            bare.pop_back();
        for (auto &[long_form, short_one] : forms)
            if (bare == long_form)
                bare = short_one;
        out += bare + (query ? "?" : "");
        token.clear();
    };
    for (char c : header) {
        if (c == ':') {
            flush();
            out += ':';
        } else
            token += c;
    }
    flush();
    return out;
}

bool parse_number(const std::string &text, double &value) {
    std::optional<double> number = parse_decimal(text);
    if (!number)
        return false;
    value = *number;
    return true;
}

std::string number_text(double v) { return format_fixed(v, 4); }

} // namespace

// Runs one command line and returns its reply, which is empty for a setting that succeeded. A
// blank line ends as an undefined header.
std::string supply::scpi(const std::string &command, bool want_reply, double now) {
    std::string text = command;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t begin = text.find_first_not_of(" \t");
    text = begin == std::string::npos ? "" : text.substr(begin);
    size_t space = text.find_first_of(" \t");
    std::string header = short_form(upper(text.substr(0, space)));
    std::string argument;
    if (space != std::string::npos) {
        argument = text.substr(space + 1);
        size_t a = argument.find_first_not_of(" \t");
        argument = a == std::string::npos ? "" : upper(argument.substr(a));
    }
    if (!header.empty() && header.front() == ':')
        header.erase(0, 1);

    // Keeps the newest 16 errors for SYST:ERR?; the caller gets the text directly only when it
    // wants a reply.
    auto error = [&](const char *message) {
        scpi_errors_.push_back(message);
        if (scpi_errors_.size() > 16)
            scpi_errors_.pop_front();
        return want_reply ? std::string(message) : std::string();
    };
    auto set_checked = [&](double &target, double max, bool voltage) -> std::string {
        double value = 0;
        if (!parse_number(argument, value))
            return error("-104,\"Data type error\"");
        if (value < 0 || value > max)
            return error("-222,\"Data out of range\"");
        // Voltage takes the setter because a new setpoint can trip the protection.
        if (voltage)
            set_volt_setpoint(value, now);
        else
            target = value;
        return {};
    };

    if (header == "*IDN?") {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "VELTRA,MODEL %d,SIM-0001,%.40s", config_.model,
                      config_.firmware_text.c_str());
        return buffer;
    }
    if (header == "VOLT")
        return set_checked(settings_.volt_setpoint, config_.volt_max, true);
    if (header == "VOLT?")
        return number_text(settings_.volt_setpoint);
    if (header == "CURR")
        return set_checked(settings_.curr_setpoint, config_.curr_max, false);
    if (header == "CURR?")
        return number_text(settings_.curr_setpoint);
    if (header == "OUTP") {
        if (argument == "ON" || argument == "1")
            set_output(true, now);
        else if (argument == "OFF" || argument == "0")
            set_output(false, now);
        else
            return error("-224,\"Illegal parameter value\"");
        return {};
    }
    if (header == "OUTP?")
        return settings_.output ? "1" : "0";
    if (header == "MEAS:VOLT?")
        return number_text(measure(now).volt);
    if (header == "MEAS:CURR?")
        return number_text(measure(now).curr);
    if (header == "SYST:ERR?") {
        if (scpi_errors_.empty())
            return "0,\"No error\"";
        // Reading an error removes it, oldest first, so repeated queries empty the queue.
        std::string first = scpi_errors_.front();
        scpi_errors_.pop_front();
        return first;
    }
    return error("-113,\"Undefined header\"");
}

} // namespace sim
