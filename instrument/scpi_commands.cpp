/*
 * Builds the tree that maps each SCPI header to a handler for its set form and one for its query
 * form. The interpreter resolves a header, then calls the handler with a context holding the
 * model, the status, the time and the parameters. A handler checks the parameter count, converts
 * the parameters, calls the model or the status, and returns its reply text; a failure leaves it
 * as a thrown scpi_error, which the interpreter queues. Handlers keep no state of their own, so
 * one constant tree serves every interpreter.
 */
#include "scpi_commands.h"

#include "decimal.h"
#include "scpi.h"

#include <cstdint>

namespace sim {
namespace {

// The overload fixes how a reply is written, so callers cast where the type alone would not pick
// the right one. An unsigned long would be ambiguous here, and a string literal would convert to
// bool and print 1.
std::string text_of(double value) { return format_shortest(value); }
std::string text_of(long long value) { return std::to_string(value); }
std::string text_of(int32_t value) { return std::to_string(value); }
std::string text_of(bool value) { return value ? "1" : "0"; }

// Every whole-number setting is 32-bit at most: a value that does not fit one is out
// of range before the setter sees it.
int32_t narrow(long long value) {
    // Checked before the cast, which would otherwise wrap: 3000000000 would reach the setter as
    // -1294967296.
    if (!supply::long_range().contains(value))
        throw out_of_range;
    return static_cast<int32_t>(value);
}

// A handler that checks the parameter count and answers `reply` of the context.
template <typename F> scpi_handler answer(F reply) {
    // The count is checked before reply runs, so a query with a stray parameter fails without
    // touching the model or the status. The callable is copied into the handler, which lives as
    // long as the tree.
    return [reply](scpi_context &c) {
        c.expect(0);
        return reply(c);
    };
}

// A handler that checks the parameter count and runs `action`; no reply.
template <typename F> scpi_handler act(std::size_t params, F action) {
    // Once the count has passed, action can index its parameters without checking again. The empty
    // string satisfies the handler type; the interpreter adds an answer to the reply line only for
    // a query.
    return [params, action](scpi_context &c) {
        c.expect(params);
        action(c);
        return std::string();
    };
}

// A real-valued setting: its setter, its value, the range its MIN and MAX name and its
// value after *RST for DEF.
struct real_setting {
    const char *pattern;
    scpi_unit unit;
    // Takes the model because limits can depend on its configuration; it is asked again for each
    // command rather than stored.
    real_range (*range)(const supply &);
    // One member pointer serves twice: on the current settings for the plain query, and on the
    // reset settings for DEF.
    double settings::*field;
    // Every setter gets the time so that the table has one signature; entries that do not need it
    // ignore it.
    setting_status (*set)(supply &, double value, double now);
};

numeric_keywords keywords_of(const supply &model, const real_setting &s) {
    const real_range range = s.range(model);
    return {range.min, range.max, model.reset_settings().*(s.field)};
}

// Both handlers capture s by value: the tables that describe the settings are local arrays, gone
// by the time a command runs.
void add(command_tree &tree, const real_setting &s) {
    tree.add(
        s.pattern,
        [s](scpi_context &c) {
            c.expect(1);
            const numeric_keywords keywords = keywords_of(c.model, s);
            // The parameter may be a number with a unit or one of the keywords. The setter's
            // status goes through applied, the only place here where a refusal can become an error
            // for the client.
            applied(s.set(c.model, c.number(0, s.unit, &keywords), c.now));
            return std::string();
        },
        [s](scpi_context &c) {
            // "VOLT?" answers the present setting. "VOLT? MAX" answers what the keyword stands
            // for, so with a range of 0 to 60 it gives 60, and the setting stays as it is.
            if (c.params.empty())
                return text_of(c.model.set().*(s.field));
            c.expect(1);
            return text_of(c.keyword(0, keywords_of(c.model, s)));
        });
}

// A whole-number setting, the same way.
struct whole_setting {
    const char *pattern;
    // Unlike the real-valued settings, these ranges do not depend on the model, and no setter
    // needs the time.
    whole_range (*range)();
    int32_t settings::*field;
    setting_status (supply::*set)(int32_t);
};

numeric_keywords keywords_of(const supply &model, const whole_setting &s) {
    const whole_range range = s.range();
    // A double holds every 32-bit whole number exactly, so the limits survive the trip through
    // numeric_keywords.
    return {double(range.min), double(range.max), double(model.reset_settings().*(s.field))};
}

void add(command_tree &tree, const whole_setting &s) {
    tree.add(
        s.pattern,
        [s](scpi_context &c) {
            c.expect(1);
            const numeric_keywords keywords = keywords_of(c.model, s);
            // narrow only guarantees that the value fits 32 bits. A tighter range is the setter's
            // to judge: 40000 passes here even for a short_range setting.
            applied((c.model.*(s.set))(narrow(c.integer(0, &keywords))));
            return std::string();
        },
        [s](scpi_context &c) {
            if (c.params.empty())
                return text_of(c.model.set().*(s.field));
            c.expect(1);
            // The keyword's value is a double; the cast selects the whole-number text form.
            return text_of(static_cast<long long>(c.keyword(0, keywords_of(c.model, s))));
        });
}

void add_common_commands(command_tree &tree) {
    // The handlers are given as set form, then query form. An empty one marks a form the command
    // does not have: *IDN can only be asked, *RST only be sent. The firmware text is bare here but
    // quoted in SYSTem:FIRMware.
    tree.add("*IDN", {}, answer([](scpi_context &c) {
                 return "VELTRA,MODEL " + std::to_string(c.model.config().model) + ",SIM-0001," +
                        c.model.config().firmware_text;
             }));
    tree.add("*RST", act(0, [](scpi_context &c) { c.model.reset(); }), {});
    tree.add("*CLS", act(0, [](scpi_context &c) { c.status.clear(); }), {});
    // The value is passed on without narrow, so its range is left entirely to the status object.
    // In the replies, int32_t{...} picks the overload and does not compile if the register type
    // could lose bits.
    tree.add("*ESE", act(1, [](scpi_context &c) { applied(c.status.set_event_enable(c.integer(0))); }),
             answer([](scpi_context &c) { return text_of(int32_t{c.status.event_enable()}); }));
    // IEEE 488.2 has this query clear the register it reads, so it matters that answer rejects a
    // wrong parameter count first.
    tree.add("*ESR", {},
             answer([](scpi_context &c) { return text_of(int32_t{c.status.read_event_register()}); }));
    tree.add("*SRE", act(1, [](scpi_context &c) { applied(c.status.set_service_enable(c.integer(0))); }),
             answer([](scpi_context &c) { return text_of(int32_t{c.status.service_enable()}); }));
    // message_available is true when an earlier query of the same message has already produced a
    // reply: true for the second command of "*IDN?;*STB?", false for "*STB?" alone.
    tree.add("*STB", {}, answer([](scpi_context &c) {
                 return text_of(int32_t{c.status.status_byte(c.message_available)});
             }));
    // Every command completes before the next one starts: nothing is ever pending.
    tree.add("*OPC", act(0, [](scpi_context &c) { c.status.operation_complete(); }),
             answer([](scpi_context &) { return std::string("1"); }));
    tree.add("*WAI", act(0, [](scpi_context &) {}), {});
    tree.add("*TST", {}, answer([](scpi_context &) { return std::string("0"); })); // passed
    tree.add("*SAV",
             act(1,
                 [](scpi_context &c) {
                     // A refused store throws here, so the callback below runs only after the
                     // setup has really changed.
                     applied(c.model.store_setup(narrow(c.integer(0))));
                     // The callback is optional, and calling an empty std::function would throw.
                     if (c.state_changed)
                         c.state_changed();
                 }),
             {});
    tree.add("*RCL",
             act(1,
                 [](scpi_context &c) {
                     const int number = narrow(c.integer(0));
                     // recall_setup answers only yes or no, so a number outside the valid setups
                     // is sorted out first. The two cases then give different errors.
                     if (!supply::valid_setup(number))
                         throw out_of_range;
                     if (!c.model.recall_setup(number, c.now))
                         throw settings_conflict; // that setup was never stored
                 }),
             {});
}

void add_system_commands(command_tree &tree) {
    // In the patterns, capitals give the short form and brackets a node that may be left out, as
    // is usual in SCPI: "SYST:ERR?" means the same as "SYSTem:ERRor:NEXT?".
    tree.add("SYSTem:ERRor:[NEXT]", {}, answer([](scpi_context &c) { return c.status.next_error(); }));
    tree.add("SYSTem:ERRor:COUNt", {},
             answer([](scpi_context &c) { return text_of(static_cast<long long>(c.status.error_count())); }));
    tree.add("SYSTem:ERRor:ALL", {}, answer([](scpi_context &c) { return c.status.all_errors(); }));
    // The version of the SCPI standard, not of the instrument's firmware.
    tree.add("SYSTem:VERSion", {}, answer([](scpi_context &) { return std::string("1999.0"); }));
    tree.add("SYSTem:MODel", {}, answer([](scpi_context &c) { return text_of(c.model.config().model); }));
    // Configured texts are free-form. The quotes keep a comma or semicolon in them from being
    // taken for a separator of the reply.
    tree.add("SYSTem:FIRMware", {},
             answer([](scpi_context &c) { return quoted(c.model.config().firmware_text); }));
    tree.add("SYSTem:INFormation", {},
             answer([](scpi_context &c) { return quoted(c.model.config().info_text); }));
    tree.add("SYSTem:INFormation:AUXiliary", {},
             answer([](scpi_context &c) { return quoted(c.model.config().aux_text); }));
    tree.add("SYSTem:RATing:VOLTage", {},
             answer([](scpi_context &c) { return text_of(c.model.config().volt_max); }));
    tree.add("SYSTem:RATing:CURRent", {},
             answer([](scpi_context &c) { return text_of(c.model.config().curr_max); }));
    // Derived, not configured: 60 V and 10 A give 600.
    tree.add("SYSTem:RATing:POWer", {}, answer([](scpi_context &c) {
                 return text_of(c.model.config().volt_max * c.model.config().curr_max);
             }));
}

void add_setting_commands(command_tree &tree) {
    // Lambdas without captures convert to the plain function pointers of real_setting and level
    // out setters with different parameters. The voltage setpoint and the protection level are the
    // two that pass the time on.
    const real_setting reals[] = {
        {"[SOURce]:VOLTage:[LEVel]", scpi_unit::volt, [](const supply &m) { return m.volt_range(); },
         &settings::volt_setpoint,
         [](supply &m, double v, double now) { return m.set_volt_setpoint(v, now); }},
        {"[SOURce]:VOLTage:LIMit", scpi_unit::volt, [](const supply &m) { return m.volt_range(); },
         &settings::volt_limit, [](supply &m, double v, double) { return m.set_volt_limit(v); }},
        {"[SOURce]:VOLTage:PROTection:[LEVel]", scpi_unit::volt,
         [](const supply &m) { return m.protection_range(); }, &settings::volt_protection,
         [](supply &m, double v, double now) { return m.set_volt_protection(v, now); }},
        {"[SOURce]:CURRent:[LEVel]", scpi_unit::ampere, [](const supply &m) { return m.curr_range(); },
         &settings::curr_setpoint, [](supply &m, double v, double) { return m.set_curr_setpoint(v); }},
        {"[SOURce]:CURRent:LIMit", scpi_unit::ampere, [](const supply &m) { return m.curr_range(); },
         &settings::curr_limit, [](supply &m, double v, double) { return m.set_curr_limit(v); }},
        {"[SOURce]:AUXiliary:REAL", scpi_unit::none, [](const supply &) { return supply::any_real(); },
         &settings::aux_real, [](supply &m, double v, double) { return m.set_aux_real(v); }},
        {"SEQuence:DTIMe", scpi_unit::second, [](const supply &) { return supply::time_range(); },
         &settings::default_time, [](supply &m, double v, double) { return m.set_default_time(v); }},
    };
    for (const real_setting &s : reals)
        add(tree, s);

    // The range function in each row serves the MIN and MAX keywords only; the setter beside it
    // does its own checking, so the two must agree.
    const whole_setting wholes[] = {
        {"[SOURce]:AUXiliary:INTeger", supply::short_range, &settings::aux_int, &supply::set_aux_int},
        {"CONTrol:A", supply::short_range, &settings::int_a, &supply::set_int_a},
        {"CONTrol:B", supply::long_range, &settings::int_b, &supply::set_int_b},
        {"CONTrol:C", supply::short_range, &settings::int_c, &supply::set_int_c},
        {"CONTrol:D", supply::short_range, &settings::int_d, &supply::set_int_d},
        {"SEQuence:PARameter", supply::long_range, &settings::seq_parameter, &supply::set_seq_parameter},
    };
    for (const whole_setting &s : wholes)
        add(tree, s);

    tree.add("OUTPut:[STATe]",
             act(1, [](scpi_context &c) { applied(c.model.set_output(c.boolean(0), c.now)); }),
             answer([](scpi_context &c) { return text_of(c.model.set().output); }));
    // This is the state found by measuring at the current time, whereas the OUTPut:STATe query
    // answers the stored switch setting.
    tree.add("OUTPut:MODE", {},
             answer([](scpi_context &c) { return text_of(c.model.measure(c.now).state); }));
    tree.add("OUTPut:PROTection:CLEar", act(0, [](scpi_context &c) { c.model.clear_protection(); }), {});
    tree.add("CONTrol:SIGNal",
             act(3,
                 [](scpi_context &c) {
                     // All three values are converted before the model is called, so a bad third
                     // one leaves the first two unapplied. Function arguments have no fixed
                     // evaluation order: with two bad values, either may supply the error.
                     applied(c.model.set_signals(narrow(c.integer(0)), narrow(c.integer(1)),
                                                 narrow(c.integer(2))));
                 }),
             answer([](scpi_context &c) {
                 const signal_selection &s = c.model.set().signals;
                 return text_of(s.signal_1) + "," + text_of(s.signal_2) + "," + text_of(int32_t{s.option});
             }));
    tree.add("CONTrol:INPut",
             act(1, [](scpi_context &c) { applied(c.model.set_input_action(narrow(c.integer(0)))); }),
             answer([](scpi_context &c) { return text_of(c.model.set().input_action); }));
    tree.add("STATus:OPERation:CONDition", {},
             answer([](scpi_context &c) { return text_of(c.model.status(c.now)); }));
}

void add_measurements(command_tree &tree) {
    tree.add("MEASure:[SCALar]:VOLTage:[DC]", {},
             answer([](scpi_context &c) { return text_of(c.model.measure(c.now).volt); }));
    tree.add("MEASure:[SCALar]:CURRent:[DC]", {},
             answer([](scpi_context &c) { return text_of(c.model.measure(c.now).curr); }));
    tree.add("MEASure:[SCALar]:POWer", {},
             answer([](scpi_context &c) { return text_of(c.model.measure(c.now).power); }));
    tree.add("MEASure:[SCALar]:TEMPerature", {},
             answer([](scpi_context &c) { return text_of(heat_sink_celsius(c.model.measure(c.now))); }));
    tree.add("MEASure:ALL", {}, answer([](scpi_context &c) {
                 // One measurement supplies all four values, so they belong together. Separate
                 // queries each call measure again.
                 const measurement m = c.model.measure(c.now);
                 return text_of(m.volt) + "," + text_of(m.curr) + "," + text_of(m.power) + "," +
                        text_of(heat_sink_celsius(m));
             }));
}

void add_sequence_commands(command_tree &tree) {
    tree.add("SEQuence:STEP",
             act(5,
                 [](scpi_context &c) {
                     const int reg = narrow(c.integer(0));
                     // Inside braces the conversions run from left to right, so the first bad
                     // parameter decides which error is reported.
                     const step s{c.number(1, scpi_unit::volt), c.number(2, scpi_unit::ampere),
                                  c.number(3, scpi_unit::second), narrow(c.integer(4))};
                     applied(c.model.set_step(reg, s));
                     if (c.state_changed)
                         c.state_changed();
                 }),
             [](scpi_context &c) {
                 // Written out instead of using answer, because this query needs a parameter: the
                 // register to read.
                 c.expect(1);
                 const int reg = narrow(c.integer(0));
                 // register_at returns a reference and has no way to report a bad number, so it
                 // must be checked before the call.
                 if (!supply::valid_register(reg))
                     throw out_of_range;
                 const step &s = c.model.register_at(reg);
                 return text_of(s.volt) + "," + text_of(s.curr) + "," + text_of(s.time) + "," +
                        text_of(s.mode);
             });
    tree.add("SEQuence:COMMand",
             act(1, [](scpi_context &c) { applied(c.model.sequence_command(narrow(c.integer(0)), c.now)); }),
             {});
    // The switch is stored as a whole number. The comparison in the query turns it into a bool, so
    // any nonzero value reads as 1.
    tree.add("SEQuence:[STATe]",
             act(1, [](scpi_context &c) { applied(c.model.set_seq_switch(c.boolean(0) ? 1 : 0, c.now)); }),
             answer([](scpi_context &c) { return text_of(c.model.set().seq_switch != 0); }));
    tree.add("SEQuence:RANGe",
             act(2,
                 [](scpi_context &c) {
                     // Both ends go to the model in one call, so it can judge them as a pair and
                     // no half-changed range exists in between.
                     applied(c.model.set_seq_range(narrow(c.integer(0)), narrow(c.integer(1))));
                 }),
             answer([](scpi_context &c) {
                 return text_of(c.model.set().range.first) + "," + text_of(c.model.set().range.last);
             }));
}

// The tree with every command, built when it is first used.
struct built_tree {
    command_tree tree;
    // Filling the tree in a constructor lets the static object below be const from the moment
    // anyone can see it.
    built_tree() {
        add_common_commands(tree);
        add_system_commands(tree);
        add_setting_commands(tree);
        add_measurements(tree);
        add_sequence_commands(tree);
    }
};

} // namespace

const command_tree &command_set() {
    // A local static is built once, even when several threads arrive together, and the returned
    // reference stays valid until the program exits. The interpreter's constructor calls this
    // early to take the cost before the first message.
    static const built_tree built;
    return built.tree;
}

} // namespace sim
