// The instrument's command line on its own: every command, the long and short forms,
// and the SCPI error queue.
#include "scpi_fixture.h"

namespace {

TEST_F(scpi, every_setting_is_set_and_read_back_in_long_and_short_form) {
    // The rows run in order on one instrument, a setting first and then its query, often in the
    // other form. SOURce, LEVel and STATe may be left out, and case does not matter. The order
    // counts where values depend on each other: the set-points of 6.25 and 1.5 lie below the
    // limits given in the next rows. Quotes inside a string reply are doubled, and the power
    // rating is 20 * 2 = 40.
    const exchange exchanges[] = {
        {"*IDN?", "VELTRA,MODEL 7,SIM-0001,3.102 test firmware"},
        {"SOURce:VOLTage:LEVel 6.25", ""},
        {"volt?", "6.25"},
        {":VOLT:LIM 15.5", ""},
        {"SOUR:VOLT:LIMit?", "15.5"},
        {"VOLT:PROT 24", ""}, // up to 1.25 times the rating
        {"VOLTage:PROTection:LEVel?", "24"},
        {"CURR 1.5", ""},
        {"CURRent:LEVel?", "1.5"},
        {"CURR:LIM 1.75", ""},
        {"CURR:LIM?", "1.75"},
        {"AUX:INT -7", ""},
        {"SOURce:AUXiliary:INTeger?", "-7"},
        {"AUX:REAL -0.125", ""},
        {"AUX:REAL?", "-0.125"},
        {"CONT:A 12", ""},
        {"CONT:A?", "12"},
        {"CONTrol:B 100000", ""},
        {"CONT:B?", "100000"},
        {"CONT:C -3", ""},
        {"CONT:C?", "-3"},
        {"CONT:D 4", ""},
        {"CONT:D?", "4"},
        {"CONT:SIGN 3, 9, -2", ""},
        {"CONTrol:SIGNal?", "3,9,-2"},
        {"CONT:INP 5", ""},
        {"CONT:INP?", "5"},
        {"SEQ:STEP 12,1.5,0.25,2.5,4", ""},
        {"SEQuence:STEP? 12", "1.5,0.25,2.5,4"},
        {"SEQ:PAR 9", ""},
        {"SEQ:PAR?", "9"},
        {"SEQ:RANG 12,30", ""},
        {"SEQ:RANGe?", "12,30"},
        {"SEQ:DTIM 0.75", ""},
        {"SEQ:DTIM?", "0.75"},
        {"SEQ:STAT ON", ""},
        {"SEQ?", "1"},
        {"SEQuence:STATe 0", ""},
        {"SEQ?", "0"},
        {"SYST:MOD?", "7"},
        {"SYST:FIRM?", "\"3.102 test firmware\""},
        {"SYST:INF?", "\"info, with \"\"quotes\"\"\""},
        {"SYST:INF:AUX?", "\"aux\""},
        {"SYST:RAT:VOLT?", "20"},
        {"SYST:RAT:CURR?", "2"},
        {"SYST:RAT:POW?", "40"},
        {"SYST:ERR?", "0,\"No error\""},
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
    // Of these rows only SEQ:STEP asks for a state file write; set-points, limits and control
    // values change without one.
    EXPECT_EQ(saves, 1); // the register
}

TEST_F(scpi, the_output_and_its_measurements) {
    // Read the pairs from left to right. 5 V into 10 ohms draws 0.5 A, below the 1 A set, so the
    // voltage is held (mode 1) at 2.5 W. With 0.25 A set the current is held instead (mode 2), and
    // the condition goes from 2 to 6 as the bit worth 4 joins. Protection at 4 with the set-point
    // at 5 trips the output. Clearing removes the trip but not its cause, so OUTP 1 does not keep
    // the output on.
    const exchange exchanges[] = {
        {"VOLT 5", ""},           {"CURR 1", ""},
        {"OUTP?", "0"},           {"MEAS:VOLT?", "0"},
        {"OUTP ON", ""},          {"OUTPut:STATe?", "1"},
        {"OUTP:MODE?", "1"},      {"MEAS:VOLT?", "5"},
        {"MEAS:CURR?", "0.5"},    {"MEASure:SCALar:POWer?", "2.5"},
        {"MEAS:TEMP?", "26.25"},  {"MEAS:ALL?", "5,0.5,2.5,26.25"},
        {"STAT:OPER:COND?", "2"}, {"CURR 0.25", ""},
        {"OUTP:MODE?", "2"},      {"STATus:OPERation:CONDition?", "6"},
        {"VOLT:PROT 4", ""},      {"OUTP?", "0"},
        {"STAT:OPER:COND?", "1"}, // protection tripped
        {"OUTP:PROT:CLE", ""},    {"STAT:OPER:COND?", "0"},
        {"OUTP 1", ""},           {"OUTP?", "0"},
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
}

TEST_F(scpi, errors_are_queued_with_their_scpi_numbers) {
    // A failed command leaves its error in the reply text even when no query asked for one, which
    // is what these rows compare. Nine rows fail before the count; SYST:ERR? then takes the oldest
    // first, and *CLS drops the rest. A comma separates parameters, so 1,5 is two of them and not
    // one and a half. A real number too large for a double is a type error, a whole number too
    // large for its setting a range error.
    const exchange exchanges[] = {
        {"VOLT 500", "-222,\"Data out of range\""},
        {"VOLT abc", "-104,\"Data type error\""},
        {"VOLT 1,2", "-108,\"Parameter not allowed\""},
        {"VOLT", "-109,\"Missing parameter\""},
        {"FOO:BAR", "-113,\"Undefined header\""},
        {"VOLT::LIM 1", "-102,\"Syntax error\""},
        {"OUTP MAYBE", "-224,\"Illegal parameter value\""},
        {"*RCL 3", "-221,\"Settings conflict\""}, // never stored
        {"VOLT 1,5", "-108,\"Parameter not allowed\""},
        {"SYST:ERR:COUN?", "9"},
        {"SYST:ERR?", "-222,\"Data out of range\""},
        {"SYSTem:ERRor:NEXT?", "-104,\"Data type error\""},
        {"*CLS", ""},
        {"SYST:ERR?", "0,\"No error\""},
        {"VOLT 1e400", "-104,\"Data type error\""},
        {"VOLT nan", "-104,\"Data type error\""},
        {"VOLT -1", "-222,\"Data out of range\""},
        {"SEQ:STEP? 10", "-222,\"Data out of range\""},
        {"CONT:A 99999999999", "-222,\"Data out of range\""},
        {"  ", ""}, // an empty line is nothing
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
    EXPECT_EQ(model.set().volt_setpoint, 0.0); // no failed command changed anything
}

TEST_F(scpi, stored_values_outside_their_range_change_nothing) {
    // Several rows mix good fields with a bad one, so a command has to check its whole list before
    // it stores anything. 2.5 is above the 2 A rating, and 6 is one more than the largest last
    // field accepted below.
    const char *const refused[] = {
        "SEQ:STEP 12,1e300,1,1,3", // above the rating
        "SEQ:STEP 12,-5,999,1,77",
        "SEQ:STEP 12,1,1,1,6",
        "SEQ:STEP 12,1,2.5,1,3",
        "SEQ:RANG 20,11", // first after last
        "CONT:A 99999",
        "CONT:C -32768", // the panel's mark for "no answer"
        "CONT:D 32768",
        "AUX:INT 40000",
    };
    // One string holds every setting the refused rows aim at, so a change to any of them breaks
    // the comparison.
    const std::string before = run("SEQ:STEP? 12;SEQ:RANG?;CONT:A?;CONT:C?;CONT:D?;AUX:INT?");
    for (const char *command : refused)
        EXPECT_EQ(run(command), "-222,\"Data out of range\"") << command;
    EXPECT_EQ(run("SEQ:STEP? 12;SEQ:RANG?;CONT:A?;CONT:C?;CONT:D?;AUX:INT?"), before);
    // A refused step must not ask for a write of the state file either.
    EXPECT_EQ(saves, 0);
    // The same settings at their limits: full ratings, a time of 0, a range whose first and last
    // are equal, and 32767 either way. CONT:B has a wider range and takes 99999, which CONT:A
    // refused above.
    EXPECT_EQ(run("SEQ:STEP 12,20,2,0,5;SEQ:RANG 20,20;CONT:A 32767;CONT:C -32767;CONT:B 99999"), "");
    EXPECT_EQ(run("SEQ:STEP? 12;SEQ:RANG?;CONT:A?;CONT:C?;CONT:B?"), "20,2,0,5;20,20;32767;-32767;99999");
    EXPECT_EQ(run("CONT:A? MAX;AUX:INT? MIN"), "32767;-32767");
}

TEST_F(scpi, a_full_queue_ends_in_queue_overflow) {
    // The queue holds 16 entries. The first 15 errors stay, the last place goes to -350, and the
    // remaining errors leave no trace, so the count stops at 16.
    for (int i = 0; i < 20; ++i)
        run("FOO");
    EXPECT_EQ(run("SYST:ERR:COUN?"), "16");
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(run("SYST:ERR?"), "-113,\"Undefined header\"");
    EXPECT_EQ(run("SYST:ERR?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"");
}

TEST_F(scpi, an_overlong_line_is_refused_whole) {
    const std::string padding(sim::MAX_LINE, '0');
    // The answer is -223 and not the range error that a number with so many zeros would get: the
    // length is judged before the value.
    sim::scpi_reply command = interpreter.execute("VOLT 1" + padding, now);
    EXPECT_FALSE(command.query);
    EXPECT_TRUE(command.failed);
    // The question mark stands beyond the limit and is still seen, so the sender gets its reply
    // line.
    sim::scpi_reply query = interpreter.execute("VOLT 1" + padding + "?", now);
    EXPECT_TRUE(query.query);
    EXPECT_EQ(query.text, "-223,\"Too much data\"");
    EXPECT_EQ(model.set().volt_setpoint, 0.0);
    // One error for each refused line, whether or not it was a query.
    EXPECT_EQ(run("SYST:ERR:COUN?"), "2");
}

TEST_F(scpi, setups_are_stored_recalled_and_reset) {
    run("VOLT 3");
    run("CONT:A 5");
    EXPECT_EQ(run("*SAV 2"), "");
    // Only *SAV asked for the write; VOLT and CONT:A did not.
    EXPECT_EQ(saves, 1);
    // Changes the live settings only: setup 2 has to survive it for the recall below to work.
    run("*RST");
    EXPECT_EQ(run("VOLT?"), "0");
    EXPECT_EQ(run("VOLT:LIM?"), "20"); // the rating
    EXPECT_EQ(run("*RCL 2"), "");
    EXPECT_EQ(run("VOLT?"), "3");
    EXPECT_EQ(run("CONT:A?"), "5");
    // A number outside the range of setups is -222, whereas a valid number with nothing stored
    // gives -221.
    EXPECT_EQ(run("*SAV 17"), "-222,\"Data out of range\"");
    EXPECT_EQ(run("*OPC?"), "1");
}

TEST_F(scpi, queries_and_commands_are_told_apart) {
    sim::scpi_reply query = interpreter.execute("VOLT?", now);
    EXPECT_TRUE(query.query);
    EXPECT_FALSE(query.failed);
    sim::scpi_reply command = interpreter.execute("VOLT 1", now);
    EXPECT_FALSE(command.query);
    // The two flags are independent: `query` says that a reply line is due, `failed` that
    // something went wrong. An unknown header with a question mark sets both.
    sim::scpi_reply bad_query = interpreter.execute("NOPE?", now);
    EXPECT_TRUE(bad_query.query);
    EXPECT_TRUE(bad_query.failed);
    EXPECT_EQ(bad_query.text, "-113,\"Undefined header\"");
}

} // namespace
