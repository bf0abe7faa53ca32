// libFuzzer harness: any bytes sent to the instrument's command line, cut into
// messages as veltra-sim cuts what a network client sends (a line feed ends one, a
// carriage return is dropped, an overlong line is cut keeping its last character).
// After each message the instrument keeps its rules: every setting within its range,
// the readings finite, the error queue bounded.
#include "scpi.h"
#include "supply_model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

bool within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

const char *broken_settings_rule(const sim::settings &s, const sim::configuration &c) {
    if (!within(s.volt_setpoint, 0, c.volt_max) || !within(s.volt_limit, 0, c.volt_max))
        return "voltage setpoint or limit out of range";
    if (!within(s.volt_protection, 0, 1.25 * c.volt_max))
        return "protection threshold out of range";
    if (!within(s.curr_setpoint, 0, c.curr_max) || !within(s.curr_limit, 0, c.curr_max))
        return "current setpoint or limit out of range";
    if (!std::isfinite(s.aux_real) || !within(s.default_time, 0, HUGE_VAL))
        return "auxiliary value or default step time not finite";
    if (s.signals.signal_1 < 0 || s.signals.signal_1 > 9 || s.signals.signal_2 < 0 || s.signals.signal_2 > 9)
        return "signal selection out of range";
    if (s.input_action < 0 || s.input_action > 5)
        return "input action out of range";
    const auto in_registers = [](int32_t r) { return r >= sim::FIRST_REGISTER && r <= sim::LAST_REGISTER; };
    if (!in_registers(s.range.first) || !in_registers(s.range.last))
        return "sequence range out of the registers";
    return nullptr;
}

const char *broken_rule(sim::supply &model, sim::scpi_interpreter &command_line, double now) {
    if (const char *broken = broken_settings_rule(model.set(), model.config()))
        return broken;
    for (const auto &[number, stored] : model.setups())
        if (number < sim::FIRST_SETUP || number > sim::LAST_SETUP ||
            broken_settings_rule(stored, model.config()))
            return "a stored setup breaks a rule";
    for (int reg = sim::FIRST_REGISTER; reg <= sim::LAST_REGISTER; ++reg) {
        const sim::step &s = model.register_at(reg);
        if (!std::isfinite(s.volt) || !std::isfinite(s.curr) || !within(s.time, 0, HUGE_VAL))
            return "a register holds a value out of range";
    }
    const sim::measurement m = model.measure(now);
    if (!std::isfinite(m.volt) || !std::isfinite(m.curr) || !std::isfinite(m.power) || m.state < 0 ||
        m.state > 3)
        return "a reading is not finite";
    const sim::scpi_reply count = command_line.execute("SYST:ERR:COUN?", now);
    if (count.failed || std::stoul(count.text) > sim::ERROR_QUEUE_SIZE)
        return "the error queue is not bounded";
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sim::supply model{sim::configuration{}};
    sim::scpi_interpreter command_line(model);
    std::string line;
    double now = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r')
            continue;
        if (c != '\n') {
            if (line.size() <= sim::MAX_LINE)
                line += c;
            else
                line.back() = c;
            continue;
        }
        const sim::scpi_reply reply = command_line.execute(line, now);
        if (reply.query && reply.text.find('\n') != std::string::npos) {
            std::fprintf(stderr, "after \"%s\": a reply of more than one line\n", line.c_str());
            __builtin_trap();
        }
        if (const char *broken = broken_rule(model, command_line, now)) {
            std::fprintf(stderr, "after \"%s\": %s\n", line.c_str(), broken);
            __builtin_trap();
        }
        line.clear();
        now += 0.25; // a sequence started by one message runs on during the next ones
    }
    return 0;
}
