#include "scpi.h"

#include "decimal.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {
namespace {

// An error of SCPI's numbered list; thrown by a command, queued by execute().
struct scpi_error {
    int code;
    const char *message;
};

const scpi_error syntax_error{-102, "Syntax error"};
const scpi_error data_type_error{-104, "Data type error"};
const scpi_error parameter_not_allowed{-108, "Parameter not allowed"};
const scpi_error missing_parameter{-109, "Missing parameter"};
const scpi_error undefined_header{-113, "Undefined header"};
const scpi_error settings_conflict{-221, "Settings conflict"};
const scpi_error out_of_range{-222, "Data out of range"};
const scpi_error illegal_value{-224, "Illegal parameter value"};

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct node {
    std::string short_form; // the mnemonic's capitals: "VOLT"
    std::string long_form;  // the whole mnemonic in capitals: "VOLTAGE"
    bool optional;
};

// A header token matches a mnemonic in its long form or in its short form (the
// mnemonic's capitals), letter case ignored: "VOLT", "voltage" for "VOLTage". Tokens
// arrive in capitals.
bool matches(const node &n, const std::string &token) {
    return token == n.short_form || token == n.long_form;
}

// "[SOURce]:VOLTage:[LEVel]": nodes between colons, optional ones in brackets.
std::vector<node> nodes_of(std::string_view pattern) {
    std::vector<node> nodes;
    while (!pattern.empty()) {
        size_t colon = pattern.find(':');
        std::string_view part = pattern.substr(0, colon);
        bool optional = part.size() > 2 && part.front() == '[' && part.back() == ']';
        if (optional)
            part = part.substr(1, part.size() - 2);
        node n{"", upper(part), optional};
        for (char c : part)
            if (!std::islower(static_cast<unsigned char>(c)))
                n.short_form += c;
        nodes.push_back(std::move(n));
        pattern = colon == std::string_view::npos ? std::string_view{} : pattern.substr(colon + 1);
    }
    return nodes;
}

bool header_matches(const std::vector<std::string> &tokens, size_t t, const std::vector<node> &nodes,
                    size_t n) {
    if (n == nodes.size())
        return t == tokens.size();
    if (nodes[n].optional && header_matches(tokens, t, nodes, n + 1))
        return true;
    return t < tokens.size() && matches(nodes[n], tokens[t]) && header_matches(tokens, t + 1, nodes, n + 1);
}

// The parameters of one command and the readers of their types.
struct call {
    supply &model;
    std::vector<std::string> params;
    double now;

    void expect(size_t count) const {
        if (params.size() < count)
            throw missing_parameter;
        if (params.size() > count)
            throw parameter_not_allowed;
    }
    double number(size_t i, double min, double max) const {
        std::optional<double> value = parse_decimal(params[i]);
        if (!value)
            throw data_type_error;
        if (*value < min || *value > max)
            throw out_of_range;
        return *value;
    }
    int32_t integer(size_t i, long long min = INT32_MIN, long long max = INT32_MAX) const {
        std::optional<long long> value = parse_integer(params[i]);
        if (!value)
            throw data_type_error;
        if (*value < min || *value > max)
            throw out_of_range;
        return static_cast<int32_t>(*value);
    }
    // ON, OFF or a whole number (nonzero is on).
    int32_t boolean(size_t i) const {
        std::string word = upper(params[i]);
        if (word == "ON")
            return 1;
        if (word == "OFF")
            return 0;
        std::optional<long long> value = parse_integer(word);
        if (!value)
            throw illegal_value;
        return *value != 0 ? 1 : 0;
    }
    // The only parameter as a number (any finite value); the one setter form.
    double real() const {
        expect(1);
        return number(0, -HUGE_VAL, HUGE_VAL);
    }
    int32_t whole() const {
        expect(1);
        return integer(0);
    }
};

// What the model answered, as the command line reports it: a value outside the
// setting's range is -222, and the model has changed nothing.
std::string applied(setting_status status) {
    if (status != setting_status::accepted)
        throw out_of_range;
    return std::string();
}

std::string text_of(double value) { return format_shortest(value); }
std::string text_of(int32_t value) { return std::to_string(value); }

struct command_entry {
    const char *pattern;
    bool query;
    std::function<std::string(call &)> run;
};

struct compiled_command {
    std::vector<node> nodes;
    bool query;
    const std::function<std::string(call &)> *run;
};

// Every command of the instrument, in the order docs/scpi.md lists them. The
// common commands that touch the error queue or the state file are handled in
// execute() itself.
const std::vector<command_entry> &command_table() {
    static const std::vector<command_entry> table = {
        // common commands
        {"*IDN", true,
         [](call &c) {
             c.expect(0);
             return "VELTRA,MODEL " + std::to_string(c.model.config().model) + ",SIM-0001," +
                    c.model.config().firmware_text;
         }},
        {"*RST", false,
         [](call &c) {
             c.expect(0);
             c.model.reset();
             return std::string();
         }},
        {"*OPC", true, [](call &c) { return c.expect(0), std::string("1"); }},
        {"*TST", true, [](call &c) { return c.expect(0), std::string("0"); }},
        // system
        {"SYSTem:VERSion", true, [](call &c) { return c.expect(0), std::string("1999.0"); }},
        {"SYSTem:MODel", true, [](call &c) { return c.expect(0), text_of(c.model.config().model); }},
        {"SYSTem:FIRMware", true,
         [](call &c) { return c.expect(0), quoted(c.model.config().firmware_text); }},
        {"SYSTem:INFormation", true, [](call &c) { return c.expect(0), quoted(c.model.config().info_text); }},
        {"SYSTem:INFormation:AUXiliary", true,
         [](call &c) { return c.expect(0), quoted(c.model.config().aux_text); }},
        {"SYSTem:RATing:VOLTage", true,
         [](call &c) { return c.expect(0), text_of(c.model.config().volt_max); }},
        {"SYSTem:RATing:CURRent", true,
         [](call &c) { return c.expect(0), text_of(c.model.config().curr_max); }},
        {"SYSTem:RATing:POWer", true,
         [](call &c) { return c.expect(0), text_of(c.model.config().volt_max * c.model.config().curr_max); }},
        // source: setpoints, limits, protection, the auxiliary values
        {"[SOURce]:VOLTage:[LEVel]", false,
         [](call &c) { return applied(c.model.set_volt_setpoint(c.real(), c.now)); }},
        {"[SOURce]:VOLTage:[LEVel]", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().volt_setpoint); }},
        {"[SOURce]:VOLTage:LIMit", false, [](call &c) { return applied(c.model.set_volt_limit(c.real())); }},
        {"[SOURce]:VOLTage:LIMit", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().volt_limit); }},
        {"[SOURce]:VOLTage:PROTection:[LEVel]", false,
         [](call &c) { return applied(c.model.set_volt_protection(c.real(), c.now)); }},
        {"[SOURce]:VOLTage:PROTection:[LEVel]", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().volt_protection); }},
        {"[SOURce]:CURRent:[LEVel]", false,
         [](call &c) { return applied(c.model.set_curr_setpoint(c.real())); }},
        {"[SOURce]:CURRent:[LEVel]", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().curr_setpoint); }},
        {"[SOURce]:CURRent:LIMit", false, [](call &c) { return applied(c.model.set_curr_limit(c.real())); }},
        {"[SOURce]:CURRent:LIMit", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().curr_limit); }},
        {"[SOURce]:AUXiliary:INTeger", false,
         [](call &c) { return applied(c.model.set_aux_int(c.whole())); }},
        {"[SOURce]:AUXiliary:INTeger", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().aux_int); }},
        {"[SOURce]:AUXiliary:REAL", false, [](call &c) { return applied(c.model.set_aux_real(c.real())); }},
        {"[SOURce]:AUXiliary:REAL", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().aux_real); }},
        // output
        {"OUTPut:[STATe]", false,
         [](call &c) {
             c.expect(1);
             return applied(c.model.set_output(c.boolean(0) != 0, c.now));
         }},
        {"OUTPut:[STATe]", true, [](call &c) { return c.expect(0), text_of(int32_t{c.model.set().output}); }},
        {"OUTPut:MODE", true, [](call &c) { return c.expect(0), text_of(c.model.measure(c.now).state); }},
        {"OUTPut:PROTection:CLEar", false,
         [](call &c) {
             c.expect(0);
             c.model.clear_protection();
             return std::string();
         }},
        // measurements
        {"MEASure:[SCALar]:VOLTage:[DC]", true,
         [](call &c) { return c.expect(0), text_of(c.model.measure(c.now).volt); }},
        {"MEASure:[SCALar]:CURRent:[DC]", true,
         [](call &c) { return c.expect(0), text_of(c.model.measure(c.now).curr); }},
        {"MEASure:[SCALar]:POWer", true,
         [](call &c) { return c.expect(0), text_of(c.model.measure(c.now).power); }},
        {"MEASure:[SCALar]:TEMPerature", true,
         [](call &c) { return c.expect(0), text_of(heat_sink_celsius(c.model.measure(c.now))); }},
        {"MEASure:ALL", true,
         [](call &c) {
             c.expect(0);
             measurement m = c.model.measure(c.now);
             return text_of(m.volt) + "," + text_of(m.curr) + "," + text_of(m.power) + "," +
                    text_of(heat_sink_celsius(m));
         }},
        // further settings
        {"CONTrol:A", false, [](call &c) { return applied(c.model.set_int_a(c.whole())); }},
        {"CONTrol:A", true, [](call &c) { return c.expect(0), text_of(c.model.set().int_a); }},
        {"CONTrol:B", false, [](call &c) { return applied(c.model.set_int_b(c.whole())); }},
        {"CONTrol:B", true, [](call &c) { return c.expect(0), text_of(c.model.set().int_b); }},
        {"CONTrol:C", false, [](call &c) { return applied(c.model.set_int_c(c.whole())); }},
        {"CONTrol:C", true, [](call &c) { return c.expect(0), text_of(c.model.set().int_c); }},
        {"CONTrol:D", false, [](call &c) { return applied(c.model.set_int_d(c.whole())); }},
        {"CONTrol:D", true, [](call &c) { return c.expect(0), text_of(c.model.set().int_d); }},
        {"CONTrol:SIGNal", false,
         [](call &c) {
             c.expect(3);
             return applied(c.model.set_signals(c.integer(0), c.integer(1), c.integer(2)));
         }},
        {"CONTrol:SIGNal", true,
         [](call &c) {
             c.expect(0);
             const signal_selection &s = c.model.set().signals;
             return text_of(s.signal_1) + "," + text_of(s.signal_2) + "," + text_of(int32_t{s.option});
         }},
        {"CONTrol:INPut", false,
         [](call &c) {
             c.expect(1);
             return applied(c.model.set_input_action(c.integer(0)));
         }},
        {"CONTrol:INPut", true, [](call &c) { return c.expect(0), text_of(c.model.set().input_action); }},
        {"STATus:OPERation:CONDition", true,
         [](call &c) { return c.expect(0), text_of(c.model.status(c.now)); }},
        // the step sequence
        {"SEQuence:STEP", true,
         [](call &c) {
             c.expect(1);
             const int reg = c.integer(0);
             if (!supply::valid_register(reg))
                 throw out_of_range;
             const step &s = c.model.register_at(reg);
             return text_of(s.volt) + "," + text_of(s.curr) + "," + text_of(s.time) + "," + text_of(s.mode);
         }},
        {"SEQuence:COMMand", false,
         [](call &c) {
             c.expect(1);
             return applied(c.model.sequence_command(c.integer(0), c.now));
         }},
        {"SEQuence:[STATe]", false,
         [](call &c) {
             c.expect(1);
             return applied(c.model.set_seq_switch(c.boolean(0), c.now));
         }},
        {"SEQuence:[STATe]", true,
         [](call &c) { return c.expect(0), text_of(int32_t{c.model.set().seq_switch != 0}); }},
        {"SEQuence:PARameter", false, [](call &c) { return applied(c.model.set_seq_parameter(c.whole())); }},
        {"SEQuence:PARameter", true,
         [](call &c) { return c.expect(0), text_of(c.model.set().seq_parameter); }},
        {"SEQuence:RANGe", false,
         [](call &c) {
             c.expect(2);
             return applied(c.model.set_seq_range(c.integer(0), c.integer(1)));
         }},
        {"SEQuence:RANGe", true,
         [](call &c) {
             c.expect(0);
             return text_of(c.model.set().range.first) + "," + text_of(c.model.set().range.last);
         }},
        {"SEQuence:DTIMe", false, [](call &c) { return applied(c.model.set_default_time(c.real())); }},
        {"SEQuence:DTIMe", true, [](call &c) { return c.expect(0), text_of(c.model.set().default_time); }},
    };
    return table;
}

// The table with its patterns read once.
const std::vector<compiled_command> &compiled_table() {
    static const std::vector<compiled_command> table = [] {
        std::vector<compiled_command> out;
        for (const command_entry &cmd : command_table())
            out.push_back({nodes_of(cmd.pattern), cmd.query, &cmd.run});
        return out;
    }();
    return table;
}

std::vector<std::string> split_parameters(std::string_view text) {
    std::vector<std::string> params;
    text = trim(text);
    if (text.empty())
        return params;
    for (;;) {
        size_t comma = text.find(',');
        params.emplace_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return params;
        text.remove_prefix(comma + 1);
    }
}

} // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

scpi_interpreter::scpi_interpreter(supply &model, std::function<void()> state_changed)
    : model_(model), state_changed_(std::move(state_changed)) {}

// An error queue entry and a failed query's reply: `code,"message"`.
std::string error_entry(int code, const char *message) {
    return std::to_string(code) + "," + quoted(message);
}

void scpi_interpreter::queue_error(int code, const char *message) {
    if (errors_.size() >= ERROR_QUEUE_SIZE) {
        errors_.back() = error_entry(-350, "Queue overflow");
        return;
    }
    errors_.push_back(error_entry(code, message));
}

scpi_reply scpi_interpreter::execute(std::string_view line, double now) {
    scpi_reply reply;
    line = trim(line);
    if (line.empty())
        return reply;
    if (line.size() > MAX_LINE) {
        queue_error(-223, "Too much data");
        reply.query = line.back() == '?';
        reply.failed = true;
        reply.text = error_entry(-223, "Too much data");
        return reply;
    }
    size_t space = line.find_first_of(" \t");
    std::string header = upper(line.substr(0, space));
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space);
    reply.query = !header.empty() && header.back() == '?';
    if (reply.query)
        header.pop_back();
    if (!header.empty() && header.front() == ':')
        header.erase(0, 1);

    try {
        std::vector<std::string> tokens;
        for (size_t start = 0;;) {
            size_t colon = header.find(':', start);
            tokens.push_back(header.substr(start, colon - start));
            if (tokens.back().empty())
                throw syntax_error;
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        call c{model_, split_parameters(rest), now};
        for (const std::string &p : c.params)
            if (p.empty())
                throw syntax_error; // "VOLT 1,,2"

        // The commands that work on the queue or the state file.
        if (tokens.size() == 1 && tokens[0] == "*CLS" && !reply.query) {
            c.expect(0);
            errors_.clear();
            return reply;
        }
        if (tokens.size() == 1 && (tokens[0] == "*SAV" || tokens[0] == "*RCL") && !reply.query) {
            c.expect(1);
            const int number = c.integer(0);
            if (tokens[0] == "*SAV") {
                applied(model_.store_setup(number));
                if (state_changed_)
                    state_changed_();
            } else if (!supply::valid_setup(number)) {
                throw out_of_range;
            } else if (!model_.recall_setup(number, now)) {
                throw settings_conflict; // that setup was never stored
            }
            return reply;
        }
        static const std::vector<node> error_next = nodes_of("SYSTem:ERRor:[NEXT]");
        static const std::vector<node> error_count = nodes_of("SYSTem:ERRor:COUNt");
        if (reply.query && header_matches(tokens, 0, error_next, 0)) {
            c.expect(0);
            reply.text = errors_.empty() ? "0,\"No error\"" : errors_.front();
            if (!errors_.empty())
                errors_.pop_front();
            return reply;
        }
        if (reply.query && header_matches(tokens, 0, error_count, 0)) {
            c.expect(0);
            reply.text = std::to_string(errors_.size());
            return reply;
        }
        static const std::vector<node> step_nodes = nodes_of("SEQuence:STEP");
        if (!reply.query && header_matches(tokens, 0, step_nodes, 0)) {
            c.expect(5);
            const int reg = c.integer(0);
            step s{c.number(1, -HUGE_VAL, HUGE_VAL), c.number(2, -HUGE_VAL, HUGE_VAL),
                   c.number(3, -HUGE_VAL, HUGE_VAL), c.integer(4)};
            applied(model_.set_step(reg, s));
            if (state_changed_)
                state_changed_();
            return reply;
        }

        for (const compiled_command &cmd : compiled_table()) {
            if (cmd.query == reply.query && header_matches(tokens, 0, cmd.nodes, 0)) {
                reply.text = (*cmd.run)(c);
                return reply;
            }
        }
        throw undefined_header;
    } catch (const scpi_error &e) {
        queue_error(e.code, e.message);
        reply.failed = true;
        reply.text = error_entry(e.code, e.message);
    }
    return reply;
}

} // namespace sim
