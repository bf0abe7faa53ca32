// The simulated programmable DC supply: settings, a resistive load, protection,
// the step sequence and stored setups. Plain C++ with no knowledge of events; time
// comes from the caller. Its command line is in scpi.h.
#pragma once

#include "device_records.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace sim {

// Status word bits (answer of GET_STATUS).
constexpr int32_t STATUS_PROTECTION_TRIPPED = 0x01; // over-voltage protection switched the output off
constexpr int32_t STATUS_OUTPUT_ON = 0x02;
constexpr int32_t STATUS_CONSTANT_CURRENT = 0x04; // the output is current-limited
constexpr int32_t STATUS_SEQUENCE_PAUSED = 0x40;
constexpr int32_t STATUS_RUNNING = 0x80; // a sequence is running (paused included)

// Sequence commands (SEQ_COMMAND).
enum command : int32_t {
    command_abort = 0,    // stop the sequence and go back to the first register
    command_run = 1,      // start from the first register, or resume when paused
    command_hold = 2,     // pause at the present point; the output holds its values
    command_continue = 3, // resume a paused sequence
    command_step = 4,     // go on to the start of the next step and pause there
    command_restart = 5,  // start again from the first register
};

constexpr int FIRST_REGISTER = 11;
constexpr int LAST_REGISTER = 255;
constexpr int FIRST_SETUP = 1;
constexpr int LAST_SETUP = 16;

struct configuration {
    int32_t model = 7;
    std::string firmware_text = "3.102 VELTRA simulated firmware";
    std::string info_text = "VELTRA simulated power supply";
    std::string aux_text = "Serial SIM-0001, calibrated 2026-01-15";
    double volt_max = 30.0;
    double curr_max = 5.0;
    double load_ohms = 10.0;
    double noise = 0.0; // peak measurement noise, in the reading's own unit
};

// Every setting a setup stores.
struct settings {
    double volt_setpoint = 0, volt_limit = 0, volt_protection = 0;
    double curr_setpoint = 0, curr_limit = 0;
    bool output = false;
    int32_t aux_int = 0;
    double aux_real = 0;
    int32_t int_a = 0, int_b = 0, int_c = 0, int_d = 0;
    signal_selection signals{0, 0, 0, 0};
    int32_t input_action = 0;
    int32_t seq_switch = 0;
    int32_t seq_parameter = 0;
    register_range range{FIRST_REGISTER, 20};
    double default_time = 1.0;
};

struct step {
    double volt = 0, curr = 0, time = 0;
    int32_t mode = 3;
};

struct measurement {
    double volt = 0, curr = 0, power = 0;
    int32_t state = 0; // 0 off, 1 constant voltage, 2 constant current, 3 sequence
};

// What a setter answers: the value was taken, or it lies outside the setting's range
// and nothing changed. Every path into the model (the command line, the device
// events, the state file) refuses exactly what the setters refuse.
enum class setting_status { accepted, out_of_range };

// A closed range of a real-valued setting; NaN and the infinities lie outside every range.
struct real_range {
    double min, max;
    bool contains(double value) const { return std::isfinite(value) && value >= min && value <= max; }
};

// A closed range of a whole-number setting.
struct whole_range {
    long long min, max;
    bool contains(long long value) const { return value >= min && value <= max; }
};

// The fourth reading: the heat sink's temperature in degrees Celsius.
inline double heat_sink_celsius(const measurement &m) { return 25.0 + 0.5 * m.power; }

class supply {
public:
    explicit supply(const configuration &config);

    const configuration &config() const { return config_; }
    const settings &set() const { return settings_; }

    // The ranges of the settings (docs/scpi.md lists them once).
    real_range volt_range() const { return {0.0, config_.volt_max}; } // setpoint and limit
    real_range protection_range() const { return {0.0, config_.volt_max * 1.25}; }
    real_range curr_range() const { return {0.0, config_.curr_max}; } // setpoint and limit
    static real_range any_real() { return {-HUGE_VAL, HUGE_VAL}; }    // finite
    static real_range time_range() { return {0.0, HUGE_VAL}; }        // step and default times
    static whole_range long_range() { return {INT32_MIN, INT32_MAX}; }
    // The settings a device event answers in 16 bits: the auxiliary integer, settings A,
    // C and D, the signal option. The type's least value is the panel's mark for "no answer"
    // (DEVICE_UNKNOWN_INT16), so the instrument never holds it.
    static whole_range short_range() { return {INT16_MIN + 1, INT16_MAX}; }
    static bool valid_signal(int32_t signal) { return signal >= 0 && signal <= 9; }
    static bool valid_signal_option(int32_t option) { return short_range().contains(option); }
    static bool valid_step_mode(int32_t mode) { return mode >= 0 && mode <= 5; }
    static bool valid_input_action(int32_t action) { return action >= 0 && action <= 5; }
    static bool valid_register(int reg) { return reg >= FIRST_REGISTER && reg <= LAST_REGISTER; }
    static bool valid_setup(int number) { return number >= FIRST_SETUP && number <= LAST_SETUP; }
    static bool valid_command(int32_t code) { return code >= command_abort && code <= command_restart; }

    // The setters: each checks its value against its range and changes nothing when
    // it is refused. `now` is the caller's clock, in seconds.
    setting_status set_volt_setpoint(double volt, double now);
    setting_status set_volt_limit(double volt);
    setting_status set_volt_protection(double volt, double now);
    setting_status set_curr_setpoint(double curr);
    setting_status set_curr_limit(double curr);
    setting_status set_output(bool on, double now);
    setting_status set_aux_int(int32_t value);
    setting_status set_aux_real(double value);
    setting_status set_int_a(int32_t value);
    setting_status set_int_b(int32_t value);
    setting_status set_int_c(int32_t value);
    setting_status set_int_d(int32_t value);
    // `option` is checked before it is narrowed to the record's 16 bits.
    setting_status set_signals(int32_t signal_1, int32_t signal_2, int32_t option);
    setting_status set_input_action(int32_t action);
    setting_status set_seq_switch(int32_t on, double now);
    setting_status set_seq_parameter(int32_t value);
    // Two registers, first <= last.
    setting_status set_seq_range(int32_t first, int32_t last);
    setting_status set_default_time(double seconds);
    // Register `reg` (11..255): volt and curr within the ratings, time 0 or more,
    // mode 0 to 5.
    setting_status set_step(int reg, const step &s);
    setting_status sequence_command(int32_t code, double now);

    measurement measure(double now);
    int32_t status(double now);
    void clear_protection() { protection_tripped_ = false; }

    // A sequence register; `reg` must be valid (throws std::out_of_range otherwise).
    const step &register_at(int reg) const {
        return registers_.at(static_cast<size_t>(reg - FIRST_REGISTER));
    }
    bool running(double now);

    // Setups 1..16. Storing out of range is refused; recalling one never stored
    // answers false and changes nothing.
    setting_status store_setup(int number);
    bool recall_setup(int number, double now);
    // A setup as a state file keeps it: refused, with nothing kept, when the number or
    // any of its settings is outside its range.
    setting_status restore_setup(int number, const settings &s);
    const std::map<int, settings> &setups() const { return setups_; }
    // Whether every field of `s` lies within its setting's range.
    bool within_ranges(const settings &s) const;

    // Back to the settings of a fresh start (*RST); registers and setups stay.
    void reset();
    // The settings of a fresh start.
    settings reset_settings() const;

private:
    struct point {
        double volt, curr;
    };
    double sequence_elapsed(double now) const;
    // Where the sequence is at `elapsed`: the output point, or false past the end.
    bool sequence_point(double elapsed, point &out, double *next_step_start = nullptr) const;
    double step_duration(const step &s) const;
    void stop_sequence();
    void check_protection();
    double noise();

    configuration config_;
    settings settings_;
    std::array<step, LAST_REGISTER - FIRST_REGISTER + 1> registers_{};
    std::map<int, settings> setups_;
    bool protection_tripped_ = false;

    bool seq_running_ = false, seq_paused_ = false;
    double seq_start_ = 0, seq_paused_at_ = 0;
    point seq_lead_in_{0, 0};
    uint32_t noise_state_ = 12345;
};

} // namespace sim
