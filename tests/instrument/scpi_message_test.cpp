// Program messages as SCPI writes them: several commands in one message with the
// header path, one reply line for all its queries, MIN/MAX/DEF, suffix units, the
// error queue read at once, and a reply for every message that asks for one.
#include "scpi_fixture.h"

namespace {

class message : public scpi {};

// The rows run in order on one instrument, so a query reads what earlier rows have set, and the
// path starts at the root again with each message. Common commands leave the path alone: after
// MEAS:VOLT?;CURR?;*IDN? the header POW? still means MEAS:POW?. A header not found below the
// current path is tried from the root, which is how VOLT? works after SYST:ERR?.
TEST_F(message, compound_commands_follow_the_header_path) {
    const exchange exchanges[] = {
        {"VOLT 1;CURR 0.5", ""},
        {"VOLT?;CURR?", "1;0.5"},
        {"VOLT:LIM 15;PROT 18", ""}, // PROT below VOLTage, where LIM was
        {"VOLT:LIM?;PROT?", "15;18"},
        {"CONT:A 5;B 6;C 7", ""}, // B and C only exist below CONTrol
        {"CONT:A?;B?;C?", "5;6;7"},
        {"SOUR:VOLT:LIM 12;:CURR 1.5", ""}, // ':' goes back to the root
        {"VOLT:LIM?;:CURR?", "12;1.5"},
        {"MEAS:VOLT?;CURR?;*IDN?;POW?", "0;0;VELTRA,MODEL 7,SIM-0001,3.102 test firmware;0"},
        {"SYST:ERR?;VOLT?", "0,\"No error\";1"}, // not below SYSTem: from the root
        {"VOLT 2;;CURR 1;", ""},                 // empty commands are nothing
        {";", ""},
        {"VOLT:LIM?;", "12"},
    };
    for (const auto &e : exchanges) {
        sim::scpi_reply reply = interpreter.execute(e.command, now);
        EXPECT_EQ(reply.text, e.reply) << e.command;
        // Checked apart from the text, because a message with a query can hide a failed command:
        // "FOO;VOLT?" replies just "0".
        EXPECT_FALSE(reply.failed) << e.command;
    }
    // The values come from the row with the empty commands, which shows that CURR 1 still ran
    // after the double semicolon.
    EXPECT_EQ(model.set().volt_setpoint, 2.0);
    EXPECT_EQ(model.set().curr_setpoint, 1.0);
}

TEST_F(message, a_failed_command_does_not_stop_the_others) {
    // A failed query puts its error in its own place in the reply, while a failed command beside a
    // query leaves no text. The count of 3 comes from VOLT 500, FOO? and FOO. VOLT? gives 0
    // because 500 was refused, not clamped to 20.
    const exchange exchanges[] = {
        {"VOLT 500;CURR 1", "-222,\"Data out of range\""},
        {"CURR?;FOO?;VOLT?", "1;-113,\"Undefined header\";0"},
        {"FOO;VOLT?", "0"},
        {"SYST:ERR:COUN?", "3"},
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
}

TEST_F(message, min_max_and_def_name_the_settings_range_and_reset_value) {
    // The numbers follow from the fixture's ratings of 20 V and 2 A; protection may go up to 1.25
    // * 20 = 25. In a query the word only asks for the value, as a parameter it sets it: VOLT?
    // stays at its old value after VOLT? MAX but gives 20 after VOLT MAX. A setting without such a
    // bound answers -224.
    const exchange exchanges[] = {
        {"VOLT? MAX", "20"},
        {"VOLT? min", "0"},
        {"VOLT:LIM? DEFault", "20"},
        {"VOLT:PROT? MAXimum", "25"},
        {"VOLT:PROT? DEF", "22"},
        {"CURR:LIM? MAX", "2"},
        {"SEQ:DTIM? DEF", "1"},
        {"SEQ:PAR? MIN", "-2147483648"},
        {"VOLT MAX", ""},
        {"VOLT?", "20"},
        {"CURR MINimum", ""},
        {"CURR?", "0"},
        {"VOLT:PROT DEF", ""},
        {"VOLT:PROT?", "22"},
        {"SEQ:PAR MAX", ""},
        {"SEQ:PAR?", "2147483647"},
        {"AUX:REAL MAX", "-224,\"Illegal parameter value\""}, // any finite number: no maximum
        {"SEQ:DTIM? MAX", "-224,\"Illegal parameter value\""},
        {"VOLT? 5", "-224,\"Illegal parameter value\""},
        {"VOLT? MAX,MIN", "-108,\"Parameter not allowed\""},
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
}

TEST_F(message, suffix_units_take_si_multipliers_in_any_case) {
    struct unit_case {
        const char *command, *query, *reply;
    };
    // The exponent belongs to the number and the multiplier comes after it: 2.5e3mv is 2500
    // millivolts, so 2.5. SEQ:STEP takes a unit per field, so 200mA and 1500ms are stored as 0.2
    // and 1.5.
    const unit_case cases[] = {
        {"VOLT 5V", "VOLT?", "5"},
        {"VOLT 500mV", "VOLT?", "0.5"},
        {"volt 250 MV", "VOLT?", "0.25"}, // M is milli in any case
        {"VOLT 0.012kV", "VOLT?", "12"},
        {"VOLT 2.5e3mv", "VOLT?", "2.5"},
        {"CURR 250mA", "CURR?", "0.25"},
        {"CURR 1.5 a", "CURR?", "1.5"},
        {"CURR:LIM 1500MA", "CURR:LIM?", "1.5"},
        {"SEQ:DTIM 20MS", "SEQ:DTIM?", "0.02"},
        {"SEQ:DTIM 2 s", "SEQ:DTIM?", "2"},
        {"SEQ:STEP 12,5V,200mA,1500ms,3", "SEQ:STEP? 12", "5,0.2,1.5,3"},
        {"VOLT 3", "VOLT?", "3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.command), "") << c.command;
        EXPECT_EQ(run(c.query), c.reply) << c.command;
    }
    // A suffix that cannot be read is -131, but 1MAV is understood and fails later, as 1000000 V
    // is above the rating. CONT:A takes whole numbers and knows no suffix, hence -104.
    const exchange refused[] = {
        {"VOLT 5A", "-131,\"Invalid suffix\""},      // the wrong unit
        {"VOLT 5QV", "-131,\"Invalid suffix\""},     // no such multiplier
        {"AUX:REAL 5V", "-131,\"Invalid suffix\""},  // a number without a unit
        {"VOLT 1MAV", "-222,\"Data out of range\""}, // a megavolt
        {"VOLT 5 V V", "-131,\"Invalid suffix\""},   {"VOLT 5.5.5", "-104,\"Data type error\""},
        {"CONT:A 5V", "-104,\"Data type error\""},
    };
    for (const auto &e : refused)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
    // Still the 3 from the last accepted row: a bad suffix must not let the 5 in front of it
    // through.
    EXPECT_EQ(run("VOLT?"), "3");
}

TEST_F(message, the_error_queue_is_counted_and_read_at_once) {
    run("FOO;VOLT 500");
    EXPECT_EQ(run("SYSTem:ERRor:COUNt?"), "2");
    // ALL? joins the entries with commas, oldest first, and empties the queue. Semicolons separate
    // the replies of different queries, as in the next check, where ALL? is found below SYST:ERR.
    EXPECT_EQ(run("SYST:ERR:ALL?"), "-113,\"Undefined header\",-222,\"Data out of range\"");
    EXPECT_EQ(run("SYST:ERR:COUN?;ALL?"), "0;0,\"No error\"");
}

TEST_F(message, every_message_with_a_query_gets_exactly_one_reply_line) {
    // Together with the text around it this exceeds MAX_LINE, so the message is refused as a whole
    // and still has to be answered.
    const std::string padding(sim::MAX_LINE, ' ');
    // A question mark asks for a reply wherever it stands: inside quotes, in an unclosed quote or
    // in the middle of a header. A client waiting for a line would otherwise wait until its
    // timeout.
    const std::string messages[] = {
        "VOLT?X",    "VO?LT",         "?",       "VOLT::LIM?",    "*IDN?;FOO",
        "FOO;VOLT?", "VOLT?;",        ":?",      "VOLT? 1,,2",    "VOLT?" + padding + "1",
        "\"VOLT?\"", "VOLT 1;'CURR?", "*IDN:X?", "VOLT?;;;CURR?", "SEQ:STEP? 10",
    };
    for (const std::string &m : messages) {
        sim::scpi_reply reply = interpreter.execute(m, now);
        EXPECT_TRUE(reply.query) << m;
        EXPECT_FALSE(reply.text.empty()) << m;
        EXPECT_EQ(reply.text.find('\n'), std::string::npos) << m;
    }
    EXPECT_FALSE(interpreter.execute("VOLT 1;CURR 1", now).query);
}

} // namespace
