/*
 * Simulates the supply from stored settings and a clock value the caller passes in; nothing here
 * runs by itself. Setters store what lies in range, and measure() works out a reading from the
 * setpoints, or from the sequence point while a sequence runs, against a resistive load. The
 * sequence position is recomputed from elapsed time at each query, so measure() and status() may
 * also end a finished sequence and advance the noise generator. Changes to the voltage setpoint,
 * the protection level or the output, and a recalled setup, go through check_protection(), which
 * can switch the output off and stop the sequence.
 */
#include "supply_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

supply::supply(const configuration &config) : config_(config) {
    reset();
    // Modes 0 and 3 act alike in sequence_point(): the register's values apply at once for the
    // whole step.
    const int32_t default_mode = config.model <= 6 ? 0 : 3;
    for (step &s : registers_)
        s.mode = default_mode;
    // A fresh instrument holds the ramp example task (examples/tasks/ramp.task) in
    // registers 11..20, so the sequence page shows a profile on the very first start.
    // Its ramps are mode 4 on a later model; an early model reads them as mode 0. A
    // value above a smaller rating is cut to the rating, so every register is valid.
    struct ramp_step {
        double volt, curr, time;
        bool ramps;
    };
    constexpr ramp_step ramp[] = {{0, 3, 2, false},  {10, 3, 5, true}, {10, 3, 5, false}, {20, 3, 5, true},
                                  {20, 3, 5, false}, {25, 3, 4, true}, {25, 3, 6, false}, {10, 3, 6, true},
                                  {10, 3, 4, false}, {0, 3, 5, true}};
    // Index 0 is register 11, so the ten steps fill exactly the default sequence range. With a 15
    // V rating, register 14 holds 15 V instead of 20 V.
    for (std::size_t i = 0; i < std::size(ramp); ++i)
        registers_[i] = {std::min(ramp[i].volt, config.volt_max), std::min(ramp[i].curr, config.curr_max),
                         ramp[i].time, ramp[i].ramps && config.model > 6 ? 4 : default_mode};
}

// Setpoints stay 0 and the output off, from the defaults of the struct. Protection starts 10 %
// above the rating: 33 V for 30 V, inside its range of up to 37.5 V, so no valid setpoint trips it
// until it is lowered.
settings supply::reset_settings() const {
    settings s;
    s.volt_limit = config_.volt_max;
    s.volt_protection = config_.volt_max * 1.1;
    s.curr_limit = config_.curr_max;
    return s;
}

void supply::reset() {
    settings_ = reset_settings();
    protection_tripped_ = false;
    stop_sequence();
}

void supply::check_protection() {
    // The comparison is strict: with protection at 10 V a setpoint of 10 V stays on, one of 12 V
    // trips. The setpoint itself is kept.
    if (settings_.volt_setpoint > settings_.volt_protection && settings_.output) {
        settings_.output = false;
        protection_tripped_ = true;
        stop_sequence();
    }
}

namespace {

// Takes `value` into `field` when `ok`; the setters' one shape.
template <typename T> setting_status take(bool ok, T &field, T value) {
    if (!ok)
        return setting_status::out_of_range;
    field = value;
    return setting_status::accepted;
}

} // namespace

setting_status supply::set_volt_setpoint(double volt, double) {
    // The new setpoint must be stored before check_protection() compares it. The answer is
    // accepted even when that check then switches the output off.
    if (take(volt_range().contains(volt), settings_.volt_setpoint, volt) != setting_status::accepted)
        return setting_status::out_of_range;
    check_protection();
    return setting_status::accepted;
}

// The limit may lie below the setpoint, which stays as it is; measure() takes the smaller of the
// two, so raising the limit again brings the setpoint back.
setting_status supply::set_volt_limit(double volt) {
    return take(volt_range().contains(volt), settings_.volt_limit, volt);
}

setting_status supply::set_volt_protection(double volt, double) {
    if (take(protection_range().contains(volt), settings_.volt_protection, volt) != setting_status::accepted)
        return setting_status::out_of_range;
    // Lowering the level below the present setpoint trips an output that is on at once.
    check_protection();
    return setting_status::accepted;
}

setting_status supply::set_curr_setpoint(double curr) {
    return take(curr_range().contains(curr), settings_.curr_setpoint, curr);
}

setting_status supply::set_curr_limit(double curr) {
    return take(curr_range().contains(curr), settings_.curr_limit, curr);
}

setting_status supply::set_output(bool on, double) {
    settings_.output = on;
    // The old trip is cleared before the check below, so switching on with the setpoint still
    // above the protection level sets it again and leaves the output off.
    if (on)
        protection_tripped_ = false;
    else
        stop_sequence();
    check_protection();
    return setting_status::accepted;
}

setting_status supply::set_aux_int(int32_t value) {
    return take(short_range().contains(value), settings_.aux_int, value);
}
setting_status supply::set_aux_real(double value) {
    return take(any_real().contains(value), settings_.aux_real, value);
}
setting_status supply::set_int_a(int32_t value) {
    return take(short_range().contains(value), settings_.int_a, value);
}
setting_status supply::set_int_b(int32_t value) { return take(true, settings_.int_b, value); }
setting_status supply::set_int_c(int32_t value) {
    return take(short_range().contains(value), settings_.int_c, value);
}
setting_status supply::set_int_d(int32_t value) {
    return take(short_range().contains(value), settings_.int_d, value);
}

setting_status supply::set_signals(int32_t signal_1, int32_t signal_2, int32_t option) {
    const bool ok = valid_signal(signal_1) && valid_signal(signal_2) && valid_signal_option(option);
    // The arguments are built before take() looks at `ok`, so a refused option such as 40000
    // becomes 0 here rather than being narrowed; take() then discards the record.
    return take(ok, settings_.signals,
                signal_selection{signal_1, signal_2, static_cast<int16_t>(ok ? option : 0), 0});
}

setting_status supply::set_input_action(int32_t action) {
    return take(valid_input_action(action), settings_.input_action, action);
}

// Any nonzero value counts as on. Switching on starts nothing; a sequence command has to follow.
setting_status supply::set_seq_switch(int32_t on, double) {
    settings_.seq_switch = on;
    if (!on)
        stop_sequence();
    return setting_status::accepted;
}

setting_status supply::set_seq_parameter(int32_t value) { return take(true, settings_.seq_parameter, value); }

setting_status supply::set_seq_range(int32_t first, int32_t last) {
    // A running sequence reads the range at each query, so a change takes effect at once and may
    // move its position or end it.
    return take(valid_register(first) && valid_register(last) && first <= last, settings_.range,
                register_range{first, last});
}

setting_status supply::set_default_time(double seconds) {
    return take(time_range().contains(seconds), settings_.default_time, seconds);
}

setting_status supply::set_step(int reg, const step &s) {
    const bool ok = valid_register(reg) && volt_range().contains(s.volt) && curr_range().contains(s.curr) &&
                    time_range().contains(s.time) && valid_step_mode(s.mode);
    if (!ok)
        return setting_status::out_of_range;
    registers_[static_cast<size_t>(reg - FIRST_REGISTER)] = s;
    return setting_status::accepted;
}

// Repeats the setters' tests for a whole record. A new setting with a range needs its test here
// too, or restore_setup() would keep values the setter refuses.
bool supply::within_ranges(const settings &s) const {
    return volt_range().contains(s.volt_setpoint) && volt_range().contains(s.volt_limit) &&
           protection_range().contains(s.volt_protection) && curr_range().contains(s.curr_setpoint) &&
           curr_range().contains(s.curr_limit) && any_real().contains(s.aux_real) &&
           valid_signal(s.signals.signal_1) && valid_signal(s.signals.signal_2) &&
           valid_input_action(s.input_action) && valid_register(s.range.first) &&
           valid_register(s.range.last) && s.range.first <= s.range.last &&
           time_range().contains(s.default_time) && short_range().contains(s.aux_int) &&
           short_range().contains(s.int_a) && short_range().contains(s.int_c) &&
           short_range().contains(s.int_d);
}

double supply::noise() {
    if (config_.noise <= 0)
        return 0;
    // The unsigned product wraps modulo 2^32, and the fixed seed makes the series repeatable. The
    // upper 24 bits scale to -1 up to just below 1, so 0x800000 gives 0.
    noise_state_ = noise_state_ * 1664525u + 1013904223u;
    return config_.noise * ((noise_state_ >> 8) / double(1u << 24) * 2.0 - 1.0);
}

measurement supply::measure(double now) {
    measurement m;
    if (!settings_.output)
        return m;
    double volt_target = std::min(settings_.volt_setpoint, settings_.volt_limit);
    double curr_target = std::min(settings_.curr_setpoint, settings_.curr_limit);
    bool sequence = false;
    // running() ends a sequence that is past its last step, but does not test a paused one. The
    // second check covers that case, for example after the range was shortened: the setpoints then
    // apply.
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
    // A load of zero or less acts as a near short circuit, which avoids dividing by zero: any
    // ordinary voltage then ends in current limiting.
    const double ohms = config_.load_ohms > 0 ? config_.load_ohms : 1e-9;
    double curr = volt_target / ohms;
    // Example: 30 V with a 2 A limit into 10 ohms would draw 3 A, so the reading becomes 2 A and
    // 20 V.
    if (curr > curr_target) { // the current limit is reached first: constant current
        curr = curr_target;
        m.volt = curr * ohms;
        m.state = 2;
    } else {
        m.volt = volt_target;
        m.state = 1;
    }
    m.curr = curr;
    // Replaces state 1 or 2, so a current-limited sequence step also reads as 3.
    if (sequence)
        m.state = 3;
    m.volt += noise();
    m.curr += noise() * 0.1;
    // Power comes from the noisy values, so the three readings agree with each other.
    m.power = m.volt * m.curr;
    return m;
}

int32_t supply::status(double now) {
    int32_t word = 0;
    if (protection_tripped_)
        word |= STATUS_PROTECTION_TRIPPED;
    if (settings_.output)
        word |= STATUS_OUTPUT_ON;
    // measure() answers 3 during a sequence, so this bit stays clear then.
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
    // A time of 0 stands for the default time. If that is 0 too, the step takes no time and is
    // passed over.
    return s.time > 0 ? s.time : settings_.default_time;
}

double supply::sequence_elapsed(double now) const { return seq_paused_ ? seq_paused_at_ : now - seq_start_; }

bool supply::sequence_point(double elapsed, point &out, double *next_step_start) const {
    const int first = std::max(FIRST_REGISTER, settings_.range.first);
    const int last = std::min(LAST_REGISTER, settings_.range.last);
    // A ramp in the first register starts from the setpoints in force when the sequence began.
    point previous = seq_lead_in_;
    double start = 0;
    for (int reg = first; reg <= last; ++reg) {
        const step &s = registers_[static_cast<size_t>(reg - FIRST_REGISTER)];
        const double duration = step_duration(s);
        point target{s.volt, s.curr};
        const int mode = s.mode & 0xFF;
        if (mode == 2)
            target = previous;
        if (elapsed < start + duration) {
            const double fraction = duration > 0 ? (elapsed - start) / duration : 1.0;
            out = target;
            // Mode 4 ramps only the voltage and mode 5 only the current; the other value jumps to
            // its target at the start of the step.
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

// Leaves the output and the setpoints alone, so an output that is on goes back to the setpoints.
void supply::stop_sequence() {
    seq_running_ = false;
    seq_paused_ = false;
}

setting_status supply::sequence_command(int32_t code, double now) {
    if (!valid_command(code))
        return setting_status::out_of_range;
    auto start_from_first = [&] {
        if (!settings_.seq_switch)
            return; // the sequence runs only while its switch is on
        // The running flags must be set before set_output(): if protection trips there, its
        // stop_sequence() has to come last, or the sequence would run with the output off.
        seq_lead_in_ = {settings_.volt_setpoint, settings_.curr_setpoint};
        seq_running_ = true;
        seq_paused_ = false;
        seq_start_ = now;
        if (!settings_.output)
            set_output(true, now);
    };
    // Without this, a run command after a natural end would still find seq_running_ set and do
    // nothing.
    running(now); // settle a sequence that ended by itself
    switch (code) {
    case command_abort: stop_sequence(); break;
    case command_run:
        if (seq_running_ && seq_paused_) {
            // Moves the start so that elapsed time goes on where it stopped: paused at 4 s and
            // resumed at 100 s, the start becomes 96 s.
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
            // The start may have been refused by the switch or undone by protection, and then
            // there is nothing to pause.
            if (seq_running_) {
                seq_paused_ = true;
                seq_paused_at_ = 0;
            }
        } else {
            point p{};
            double next = 0;
            // The first call finds where the present step ends, the second whether a step begins
            // there. From 4.5 s in the example task this pauses at 7 s; in the last step it finds
            // the end at 47 s and stops.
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
    return setting_status::accepted;
}

// ---- setups ----

setting_status supply::store_setup(int number) {
    if (!valid_setup(number))
        return setting_status::out_of_range;
    setups_[number] = settings_;
    return setting_status::accepted;
}

setting_status supply::restore_setup(int number, const settings &s) {
    // Each setting is tested by itself, so a setup whose setpoint exceeds its protection level is
    // kept; recall_setup() trips it if its output is on.
    if (!valid_setup(number) || !within_ranges(s))
        return setting_status::out_of_range;
    setups_[number] = s;
    return setting_status::accepted;
}

bool supply::recall_setup(int number, double now) {
    // find() rather than operator[], which would create an empty setup for an unused number.
    auto it = setups_.find(number);
    if (it == setups_.end())
        return false;
    stop_sequence();
    settings_ = it->second;
    // The stored setup may have its output on above its own protection level, so the check has to
    // follow the copy.
    check_protection();
    (void)now;
    return true;
}

} // namespace sim
