/*
 * Drives the simulator plug-in through its event handler and checks the answers, the events it
 * sends and the state file it keeps. The fixture gives a test its own folder and plug-in, writes a
 * configuration there and calls init, which reads the configuration and any saved state. Tests
 * then send values with set, read them with get or text, and call init again to stand for a
 * restart, often after CORE_SHUTDOWN so that pending changes reach the file. A derived fixture
 * adds a stored sequence and moves the panel's virtual clock. The last tests place state files in
 * the plug-in's folder and in the user's state folder to check which one is read and written.
 */
#include "comma_locale.h"
#include "core_events.h"
#include "device_events.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// With Noise at 0 the measured values can be compared exactly, and with the panel clock a sequence
// moves when a test advances virtual time. The 10 ohm load fixes the arithmetic of the tests: 5 V
// draws 0.5 A, and 0.4 A gives 4 V.
const char *test_config = "[Simulator]\nModel = 7\nFirmware = \"3.102 test firmware\"\n"
                          "InfoText = info\nAuxText = aux\nVoltMax = 20\nCurrMax = 2\n"
                          "LoadOhms = 10\nNoise = 0\nClock = panel\n";

// Copies the object as it lies in memory, so T must be trivially copyable. The size of the result
// is the size of T, which is how the width table tells int16_t answers from int32_t ones.
template <typename T> std::vector<unsigned char> bytes_of(T value) {
    std::vector<unsigned char> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// Googletest builds a new fixture object for each test, so settings, folder and plug-in instance
// do not carry over from one test to the next.
class simulator : public ::testing::Test {
protected:
    // The configuration has to be on disk before init, which reads it. Tests that need another
    // configuration overwrite simulator.ini and call init again with the same path.
    void SetUp() override {
        panelui::reset_model();
        dir.write("simulator.ini", test_config);
        path = dir.path() + "/";
        state = dir.path() + "/state/veltra-panel/";
        sim.init(5, path.c_str());
    }
    // The handler gets the address of a local copy whose width is that of T. The argument's type
    // therefore matters: callers write int32_t{1} or 5.0 so that the payload has the type the
    // event takes.
    template <typename T> void set(int32_t event, T value) { sim.handle(event, 0, &value); }
    // The value starts at zero, so a request that writes nothing also reads as zero. T must be at
    // least as wide as the answer: GET_OUTPUT is read as int16_t, GET_OUTPUT_STATE as int32_t.
    template <typename T> T get(int32_t event) {
        T value{};
        sim.handle(event, 0, &value);
        return value;
    }
    // One buffer carries the command in and the reply out. A command longer than the buffer is cut
    // to DEVICE_TEXT_SIZE - 1 characters, and if the plug-in writes nothing the command itself
    // comes back.
    std::string text(int32_t event, const char *command = "") {
        char buffer[DEVICE_TEXT_SIZE];
        std::snprintf(buffer, sizeof buffer, "%s", command);
        sim.handle(event, 0, buffer);
        return buffer;
    }
    // Both setpoints go in before the output is switched on, so an output that was off starts with
    // the new pair. On a second call the output is already on and the setpoints change under load.
    void load_voltage(double volt, double curr) {
        set(SET_VOLT_SETPOINT, volt);
        set(SET_CURR_SETPOINT, curr);
        set(SET_OUTPUT, int32_t{1});
    }

    // Register 40 is the one the state file tests use. The fields start at -1, so a request left
    // unanswered shows as -1 and not as the 0 V of an empty register.
    double register_volt() {
        step_record record{40, 0, -1, -1, -1, -1, 0};
        sim.handle(GET_SEQ_STEP, 0, &record);
        return record.volt;
    }

    // Members are destroyed in reverse order, so the plug-in goes first and the folder it works in
    // goes last. Keep dir declared before sim.
    temp_dir dir;
    std::string path;
    std::string state; // the user's state folder, where the state file lives
    plugin_module sim = plugin_module::fresh_copy("simulator");
};

struct width_case {
    int32_t event;
    std::vector<unsigned char> expected; // the answer; its size is the declared width
};

// With 5 V / 1 A set into 10 ohms: 0.5 A in constant voltage, 2.5 W.
TEST_F(simulator, every_request_answers_at_exactly_its_width) {
    // The limits set below stay above 5 V and 1 A, and the protection at 18 V does too, so none of
    // them disturbs the expected 5 V, 0.5 A and 2.5 W.
    load_voltage(5.0, 1.0);
    set(SET_VOLT_LIMIT, 15.0);
    set(SET_VOLT_PROTECTION, 18.0);
    set(SET_CURR_LIMIT, 1.5);
    set(SET_AUX_INT, int32_t{-1});
    set(SET_AUX_REAL, 0.25);
    set(SET_INT_SETTING_A, int32_t{-32767}); // the least it holds: -32768 means "no answer"
    set(SET_INT_SETTING_B, int32_t{70000});
    set(SET_INT_SETTING_C, int32_t{-3});
    set(SET_SIGNAL_SELECTION, signal_selection{2, 7, -4, 0});
    set(SET_INPUT_ACTION, int32_t{3});
    set(SET_SEQ_SWITCH, int32_t{1});
    set(SET_SEQ_PARAMETER, int32_t{9});
    set(SET_SEQ_RANGE, register_range{12, 40});
    set(SET_SEQ_DEFAULT_TIME, 0.75);

    // Settings sent as int32_t may be answered in 16 bits, such as GET_INT_SETTING_A, while
    // GET_INT_SETTING_B keeps all 32: cut to 16 bits, 70000 would come back as 4464. The third
    // maximum, 40, is the product of VoltMax 20 and CurrMax 2.
    const std::vector<width_case> cases = {
        {MEASURE_VOLT, bytes_of(5.0)},
        {MEASURE_CURR, bytes_of(0.5)},
        {MEASURE_THIRD, bytes_of(2.5)},
        {GET_VOLT_MAX, bytes_of(20.0)},
        {GET_CURR_MAX, bytes_of(2.0)},
        {GET_THIRD_MAX, bytes_of(40.0)},
        {GET_VOLT_SETPOINT, bytes_of(5.0)},
        {GET_VOLT_LIMIT, bytes_of(15.0)},
        {GET_VOLT_PROTECTION, bytes_of(18.0)},
        {GET_CURR_SETPOINT, bytes_of(1.0)},
        {GET_CURR_LIMIT, bytes_of(1.5)},
        {GET_OUTPUT, bytes_of(int16_t{1})},
        {GET_AUX_INT, bytes_of(int16_t{-1})},
        {GET_AUX_REAL, bytes_of(0.25)},
        {GET_OUTPUT_STATE, bytes_of(int32_t{1})},
        {READ_READINGS, bytes_of(readings{5.0, 0.5, 2.5, 26.25})},
        {GET_INT_SETTING_A, bytes_of(int16_t{-32767})},
        {GET_INT_SETTING_B, bytes_of(int32_t{70000})},
        {GET_INT_SETTING_C, bytes_of(int16_t{-3})},
        {GET_INT_SETTING_D, bytes_of(int16_t{0})},
        {GET_SIGNAL_SELECTION, bytes_of(signal_selection{2, 7, -4, 0})},
        {GET_INPUT_ACTION, bytes_of(int32_t{3})},
        {GET_SEQ_SWITCH, bytes_of(int16_t{1})},
        {GET_SEQ_PARAMETER, bytes_of(int32_t{9})},
        {GET_SEQ_RANGE, bytes_of(register_range{12, 40})},
        {GET_SEQ_DEFAULT_TIME, bytes_of(0.75)},
        {GET_MODEL, bytes_of(int32_t{7})},
    };
    // The buffer is larger than any answer in the table and filled with 0xAA, so the bytes behind
    // an answer reveal a write that is too wide.
    for (const auto &c : cases) {
        unsigned char buffer[64];
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(sim.handle(c.event, 0, buffer), 0);
        EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + c.expected.size()), c.expected)
            << std::hex << c.event;
        // An assertion here leaves the test at the first overwritten byte, which avoids one
        // failure message for each byte that follows.
        for (size_t i = c.expected.size(); i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0xAA) << std::hex << c.event << " wrote past its width at " << i;
    }
}

// The step request carries its register number in and its answer out in the same record, so fields
// that are not part of the answer must keep what the caller put there.
TEST_F(simulator, in_out_requests_write_only_their_answer_fields) {
    set(SET_SEQ_STEP, step_record{12, 0, 3.0, 0.5, 2.0, 4, 0});
    step_record record;
    // The pattern is laid over the whole record first and the register number is set afterwards.
    // In the other order the memset would wipe out the number being asked for.
    std::memset(&record, 0xAA, sizeof record);
    record.reg = 12;
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.volt, 3.0);
    EXPECT_EQ(record.curr, 0.5);
    EXPECT_EQ(record.time, 2.0);
    EXPECT_EQ(record.mode, 4);
    EXPECT_EQ(record.reserved1, int32_t(0xAAAAAAAA));
    EXPECT_EQ(record.reserved2, int32_t(0xAAAAAAAA));

    record.reg = 256; // no such register: left as it was
    record.volt = -7;
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.volt, -7);

    // The 2 travels in with the request and the answer must replace it entirely: leftover input
    // bits would make this 2 instead of 0.
    int32_t status = 2;
    sim.handle(GET_STATUS, 0, &status);
    EXPECT_EQ(status, 0);
}

TEST_F(simulator, texts_fit_the_buffer_and_begin_as_promised) {
    EXPECT_EQ(text(GET_FIRMWARE_VERSION, "old text that is longer"), "3.102 test firmware");
    EXPECT_EQ(text(GET_INFO_TEXT), "info");
    EXPECT_EQ(text(GET_AUX_TEXT), "aux");

    // The 600 characters are meant to overfill the text buffer, so the reply must be cut to leave
    // room for its terminator.
    dir.write("simulator.ini", "[Simulator]\nInfoText = " + std::string(600, 'i') + "\n");
    sim.init(5, path.c_str());
    // The eight extra bytes lie beyond what the plug-in may use. The byte at index
    // DEVICE_TEXT_SIZE is the first of them and must still hold 0xAA after the call.
    char buffer[DEVICE_TEXT_SIZE + 8];
    std::memset(buffer, 0xAA, sizeof buffer);
    buffer[0] = '\0';
    sim.handle(GET_INFO_TEXT, 0, buffer);
    EXPECT_EQ(std::strlen(buffer), DEVICE_TEXT_SIZE - 1);
    EXPECT_EQ(static_cast<unsigned char>(buffer[DEVICE_TEXT_SIZE]), 0xAA);
}

TEST_F(simulator, core_events_have_no_page_and_refresh_is_not_answered) {
    int32_t parent = 1;
    EXPECT_EQ(sim.handle(CORE_CREATE_PANEL, -1, &parent), 0);
    // A value the plug-in has no reason to write makes an answer to the unknown event visible.
    double untouched = 123;
    sim.handle(REFRESH_SETTINGS, 0, nullptr);
    sim.handle(0x10040, 0, &untouched); // not in the catalogue
    EXPECT_EQ(untouched, 123);
}

// The load draws volt / 10 amperes. If that is no more than the current setpoint, the voltage
// holds and the state is 1; otherwise the current holds, the voltage becomes current times 10 and
// the state is 2. So 15 V with 0.2 A allowed measures 0.2 A and 2 V.
TEST_F(simulator, the_load_line_switches_between_constant_voltage_and_current) {
    struct load_case {
        double volt, curr;
        double measured_volt, measured_curr;
        int32_t state;
    };
    const load_case cases[] = {
        {5.0, 1.0, 5.0, 0.5, 1},   // 0.5 A needed, 1 A allowed: constant voltage
        {10.0, 1.0, 10.0, 1.0, 1}, // exactly at the limit: still constant voltage
        {15.0, 1.0, 10.0, 1.0, 2}, // 1.5 A needed: constant current, voltage falls
        {15.0, 0.2, 2.0, 0.2, 2},
    };
    for (const auto &c : cases) {
        load_voltage(c.volt, c.curr);
        EXPECT_DOUBLE_EQ(get<double>(MEASURE_VOLT), c.measured_volt) << c.volt << " V " << c.curr << " A";
        EXPECT_DOUBLE_EQ(get<double>(MEASURE_CURR), c.measured_curr);
        EXPECT_EQ(get<int32_t>(GET_OUTPUT_STATE), c.state);
    }
    set(SET_VOLT_LIMIT, 3.0); // the limit caps the setpoint
    set(SET_CURR_SETPOINT, 2.0);
    // The last case left 15 V and 0.2 A set. Raising the current to 2 A matters, as 0.2 A would
    // hold the output at 2 V; now the capped 3 V needs 0.3 A and stays in constant voltage.
    EXPECT_DOUBLE_EQ(get<double>(MEASURE_VOLT), 3.0);
    set(SET_OUTPUT, int32_t{0});
    EXPECT_EQ(get<double>(MEASURE_VOLT), 0.0);
    // State 0 stands for an output that is off, next to 1 and 2 for the two regulating states.
    EXPECT_EQ(get<int32_t>(GET_OUTPUT_STATE), 0);
}

TEST_F(simulator, a_setpoint_above_the_protection_trips_the_output) {
    load_voltage(5.0, 1.0);
    set(SET_VOLT_PROTECTION, 8.0);
    set(SET_VOLT_SETPOINT, 9.0);
    // The setpoint of 9 V passes the 8 V protection, which switches the output off and leaves a
    // mark in the lowest status bit.
    EXPECT_EQ(get<int16_t>(GET_OUTPUT), 0);
    int32_t status = 2;
    sim.handle(GET_STATUS, 0, &status);
    EXPECT_EQ(status & 0x01, 0x01);
    // This clears the trip bit. The output is switched on again explicitly further down, after the
    // setpoint has been brought back under the protection.
    sim.handle(FACILITY_ACTION, 0, nullptr);
    status = 2;
    sim.handle(GET_STATUS, 0, &status);
    EXPECT_EQ(status & 0x01, 0);
    // Lowering the protection below a running setpoint trips it too.
    set(SET_VOLT_SETPOINT, 5.0);
    set(SET_OUTPUT, int32_t{1});
    set(SET_VOLT_PROTECTION, 4.0);
    EXPECT_EQ(get<int16_t>(GET_OUTPUT), 0);
}

// Starts a sequence over registers 11 to 14 during SetUp. Its timeline is 0 to 1 s for register
// 11, 1 to 3 s for register 12, no time for 13 and 3 to 4 s for 14.
class sequence : public simulator {
protected:
    // The base SetUp comes first because it initialises the plug-in. Steps, range and switch are
    // then all in place before the start command, and a start with the switch off runs nothing.
    void SetUp() override {
        simulator::SetUp();
        // These setpoints are what the output returns to when the sequence ends: 1 V, drawing 0.1
        // A.
        load_voltage(1.0, 1.0);
        set(SET_SEQ_DEFAULT_TIME, 2.0);
        set(SET_SEQ_STEP, step_record{11, 0, 4.0, 1.0, 1.0, 3, 0});  // jump to 4 V for 1 s
        set(SET_SEQ_STEP, step_record{12, 0, 8.0, 1.0, 0.0, 4, 0});  // ramp to 8 V over 2 s (default)
        set(SET_SEQ_STEP, step_record{13, 0, 19.0, 1.9, 5.0, 2, 0}); // hold: takes no time
        set(SET_SEQ_STEP, step_record{14, 0, 6.0, 0.1, 1.0, 5, 0});  // 6 V, current ramps 1 -> 0.1
        set(SET_SEQ_RANGE, register_range{11, 14});
        set(SET_SEQ_SWITCH, int32_t{1});
        set(SEQ_COMMAND, int32_t{1});
    }
    bool running() {
        int32_t status = 2;
        sim.handle(GET_STATUS, 0, &status);
        return status & STATUS_SEQUENCE_RUNNING;
    }
    // The clock is moved by an interval, so the absolute target is turned into the distance from
    // now: going from 1.0 to 2.0 advances it by 1.0. Within a test the targets rise.
    void at(double t) { panelui::advance_time(t - panelui::virtual_now()); }
};

TEST_F(sequence, the_output_follows_the_steps_on_the_test_clock) {
    struct point {
        double time, volt;
        bool running;
        int32_t state;
    };
    // State 3 is expected for as long as the sequence runs, in place of the constant voltage or
    // current states. At 2.0 s the ramp has used 1 of its 2 s, so the output is at 4 + (8 - 4) / 2
    // = 6 V.
    const point points[] = {
        {0.5, 4.0, true, 3},  // first step
        {1.0, 4.0, true, 3},  // ramp starts from the previous step's 4 V
        {2.0, 6.0, true, 3},  // half way through the 2 s default time
        {3.5, 1.0, true, 3},  // last step: 6 V but the current ramps to 0.1 A at 10 ohms
        {4.0, 1.0, false, 1}, // ended: back to the setpoints, constant voltage
    };
    // The points share one run of the sequence and so must stay in order of time.
    for (const auto &p : points) {
        at(p.time);
        const double volt = get<double>(MEASURE_VOLT);
        // At 6 V the load would need 0.6 A, more than the 0.55 A allowed, so the current decides.
        // The ramp starts from register 12's 1.0 A: had it started from the 1.9 A in the hold
        // register, half way would be 1.0 A and the reading 6 V.
        if (p.time == 3.5) {
            // current ramps from 1.0 to 0.1 over 1 s: at half way 0.55 A, so 5.5 V
            EXPECT_NEAR(volt, 5.5, 1e-9);
        } else
            EXPECT_NEAR(volt, p.volt, 1e-9) << "at " << p.time;
        EXPECT_EQ(running(), p.running) << "at " << p.time;
        EXPECT_EQ(get<int32_t>(GET_OUTPUT_STATE), p.state) << "at " << p.time;
    }
}

TEST_F(sequence, hold_step_continue_and_abort) {
    at(0.5);
    set(SEQ_COMMAND, int32_t{2}); // hold at 0.5 s
    // The clock moves on by 9.5 s, longer than the whole sequence, yet the held sequence must
    // still be running in its first step.
    at(10.0);
    EXPECT_TRUE(running());
    EXPECT_NEAR(get<double>(MEASURE_VOLT), 4.0, 1e-9);
    set(SEQ_COMMAND, int32_t{4}); // on to the start of register 12
    // Register 12 is a ramp that begins at the previous step's voltage, so its start reads 4 V as
    // well.
    EXPECT_NEAR(get<double>(MEASURE_VOLT), 4.0, 1e-9);
    set(SEQ_COMMAND, int32_t{3}); // continue
    at(11.0);
    // One second after continuing, the 2 s ramp is half way. Had the step command not moved on,
    // register 11 would have used its remaining 0.5 s first and the ramp would stand at 5 V.
    EXPECT_NEAR(get<double>(MEASURE_VOLT), 6.0, 1e-9);
    set(SEQ_COMMAND, int32_t{0});
    EXPECT_FALSE(running());
    set(SET_SEQ_SWITCH, int32_t{0});
    set(SEQ_COMMAND, int32_t{1}); // the switch is off: nothing runs
    EXPECT_FALSE(running());
}

// Setups and registers live in the state file, while the live settings do not: they come back
// after a restart only by recalling a setup.
TEST_F(simulator, setups_and_registers_survive_a_restart) {
    set(SET_VOLT_SETPOINT, 7.5);
    set(SET_SEQ_RANGE, register_range{20, 30});
    set(STORE_SETUP, int32_t{3});
    set(STORE_SETUP, int32_t{99}); // out of range: nothing stored
    set(SET_SEQ_STEP, step_record{200, 0, 1.25, 0.5, 3.0, 5, 0});
    set(SET_VOLT_SETPOINT, 1.0);
    sim.handle(CORE_SHUTDOWN, 0, nullptr); // the window closes

    sim.init(5, path.c_str()); // a fresh model from the state file
    // Neither the stored 7.5 V nor the last live 1 V is applied by itself at start.
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 0.0);
    set(RECALL_SETUP, int32_t{99});
    // Recalling a setup number out of range leaves the settings as they are.
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 0.0);
    set(RECALL_SETUP, int32_t{3});
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 7.5);
    // A setup holds the sequence range along with the setpoints.
    EXPECT_EQ(get<register_range>(GET_SEQ_RANGE).first, 20);
    step_record record{200, 0, 0, 0, 0, 0, 0};
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.volt, 1.25);
    EXPECT_EQ(record.mode, 5);
    // No temporary file may remain beside the state file once saving is done.
    EXPECT_FALSE(std::filesystem::exists(state + "simulator_state.ini.tmp"));
}

TEST_F(simulator, an_unreadable_state_file_is_kept_aside_and_defaults_are_used) {
    // The first line is a proper header, so it is the word in place of a number that makes this
    // file unreadable.
    const std::string garbage = "; VELTRA simulator state, version 1\n[Register 12]\nVolt = lots\n";
    dir.write("state/veltra-panel/simulator_state.ini", garbage);
    dir.write("state/veltra-panel/simulator_state.ini.unreadable-1", "an earlier one");
    sim.init(5, path.c_str());
    // The record is filled with -1 so that the defaults of an empty register, 0 V and mode 3 on
    // this model, can only come from an answer.
    step_record record{40, 0, -1, -1, -1, -1, 0};
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.volt, 0.0);
    EXPECT_EQ(record.mode, 3);
    // Number 1 is taken, so the file must move to the next free number. Its text is kept
    // unchanged, and the earlier file is not overwritten.
    std::string kept = read_text(state + "simulator_state.ini.unreadable-2");
    EXPECT_EQ(kept, garbage);
    std::string first = read_text(state + "simulator_state.ini.unreadable-1");
    EXPECT_EQ(first, "an earlier one");
}

TEST_F(simulator, the_configuration_chooses_the_instrument) {
    dir.write("simulator.ini", "[Simulator]\nModel = 6\nFirmware = \"1.002 early\"\nClock = panel\n");
    sim.init(5, path.c_str());
    EXPECT_EQ(get<int32_t>(GET_MODEL), 6);
    EXPECT_EQ(text(GET_FIRMWARE_VERSION), "1.002 early");
    // The mode starts at -1, so the expected 0 has to be written by the plug-in. The model 7
    // configuration gives 3 for an empty register.
    step_record record{11, 0, 0, 0, 0, -1, 0};
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.mode, 0); // early models default to mode 0
}

TEST_F(simulator, the_command_line_runs_the_instrument_command_set) {
    struct exchange {
        const char *command;
        const char *reply;
    };
    // The exchanges share one instrument, so their order matters. A failing command replies with
    // its error at once and also queues it; SYST:ERR? then hands the errors out oldest first, so
    // -222 comes before -113. Headers work in short or long form and in either case.
    const exchange exchanges[] = {
        {"*IDN?", "VELTRA,MODEL 7,SIM-0001,3.102 test firmware"},
        {"VOLT 6.5", ""},
        {"volt?", "6.5"},
        {"CURRent 0.4", ""},
        {"CURR?", "0.4"},
        {"OUTP ON", ""},
        {"OUTP?", "1"},
        {"MEAS:VOLT?", "4"}, // 0.4 A into 10 ohms: constant current
        {"MEASure:CURRent?", "0.4"},
        {"SYST:ERR?", "0,\"No error\""},
        {"VOLT 500", "-222,\"Data out of range\""},
        {"FOO:BAR", "-113,\"Undefined header\""},
        {"SYST:ERR?", "-222,\"Data out of range\""},
        {"SYST:ERR?", "-113,\"Undefined header\""},
        {"OUTP OFF", ""},
        {"OUTP?", "0"},
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(text(QUERY_COMMAND, e.command), e.reply) << e.command;

    // The array has the full text size although the command is short, as the plug-in may read up
    // to DEVICE_TEXT_SIZE bytes.
    char command[DEVICE_TEXT_SIZE] = "VOLT 2";
    sim.handle(WRITE_COMMAND, 0, command);
    EXPECT_STREQ(command, "VOLT 2"); // a write leaves its buffer alone
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 2.0);
}

TEST_F(simulator, once_every_page_exists_it_says_it_is_simulated_and_tells_them_to_read_its_state) {
    // Events recorded before this point are dropped, so the list below holds what page creation
    // sends and nothing from SetUp.
    recording_router::instance().clear();
    int32_t parent = 1;
    EXPECT_EQ(sim.handle(CORE_CREATE_PANEL, CORE_ID, &parent), 0);
    sim.handle(CORE_CREATE_PANEL, CORE_ID, &parent); // never a second time
    // One pair in this order is expected after two calls; a second announcement would make the
    // list longer.
    EXPECT_EQ(recording_router::instance().ids(), (std::vector<int32_t>{INSTRUMENT_STATE, REFRESH_SETTINGS}));
    for (const sent_event &e : recording_router::instance().sent) {
        // This is the id given to init in SetUp.
        EXPECT_EQ(e.source_id, 5);
        EXPECT_EQ(e.target_id, BROADCAST_ID);
    }
    instrument_state_report report{};
    const std::vector<unsigned char> &bytes = recording_router::instance().sent[0].payload;
    // The size must be settled before the copy, since a shorter payload would be read past its
    // end. The assertion ends the test in that case.
    ASSERT_EQ(bytes.size(), sizeof report);
    std::memcpy(&report, bytes.data(), sizeof report);
    EXPECT_EQ(report.state, INSTRUMENT_SIMULATED);
    EXPECT_STREQ(report.text, "Simulated instrument");
}

TEST_F(simulator, the_configuration_reads_numbers_with_the_point_under_any_locale) {
    // The comma locale stays in force until the end of the test, so all the reading below happens
    // under it.
    comma_locale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is missing: run scripts/setup";
    // The file also starts with a byte order mark and uses CRLF line ends, neither of which may
    // hide the section or spoil a value.
    dir.write("simulator.ini", "\xEF\xBB\xBF[Simulator]\r\nVoltMax = 12.5\r\nCurrMax = 2,5\r\nModel = 6\r\n"
                               "Noise = 0\r\nClock = panel\r\n");
    sim.init(5, path.c_str());
    // A conversion that followed the locale would stop at the point and give 12.
    EXPECT_EQ(get<double>(GET_VOLT_MAX), 12.5);
    EXPECT_EQ(get<double>(GET_CURR_MAX), 5.0); // "2,5" is not a number: the default stays
    // Model stands after the refused CurrMax line, and 7 is its default, so 6 shows that reading
    // went on past the bad value.
    EXPECT_EQ(get<int32_t>(GET_MODEL), 6);

    // These are a fraction, an exponent, a word, a hexadecimal form and a number beyond 32 bits.
    for (const char *model : {"7.9", "1e99", "nan", "0x7", "99999999999"}) {
        dir.write("simulator.ini", std::string("[Simulator]\nModel = ") + model + "\n");
        sim.init(5, path.c_str());
        EXPECT_EQ(get<int32_t>(GET_MODEL), 7) << model; // not a whole number: the default
    }
}

// An upload is a run of steps: the state file is written once after it, not once per
// step, and nothing stored is lost when the window closes right after it.
TEST_F(simulator, a_run_of_steps_is_saved_once_at_the_next_other_event) {
    const std::string file = state + "simulator_state.ini";
    // Reads the file anew at each call, so the same lambda serves for the text before and after
    // the save.
    auto saved_text = [&] { return read_text(file); };
    set(SET_VOLT_SETPOINT, 1.0);
    set(STORE_SETUP, int32_t{1}); // a state file exists
    const std::string before = saved_text();
    set(SET_SEQ_STEP, step_record{41, 0, 2.5, 0.5, 1.0, 3, 0});
    set(SET_SEQ_STEP, step_record{42, 0, 3.5, 0.5, 1.0, 3, 0});
    // Both steps are held in memory at this point, so the file must match the earlier text
    // exactly.
    EXPECT_EQ(saved_text(), before); // not yet rewritten
    (void)get<double>(GET_VOLT_SETPOINT);
    // The request just above was sent for its side effect: as the first event that is not a step,
    // it makes the plug-in write both pending registers.
    const std::string after = saved_text();
    EXPECT_NE(after.find("[Register 41]"), std::string::npos);
    EXPECT_NE(after.find("[Register 42]"), std::string::npos);

    set(SET_SEQ_STEP, step_record{43, 0, 4.5, 0.5, 1.0, 3, 0});
    // No other event follows register 43, so the shutdown itself must write it.
    sim.handle(CORE_SHUTDOWN, 0, nullptr);
    sim.init(5, path.c_str());
    step_record record{43, 0, 0, 0, 0, 0, 0};
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.volt, 4.5);
}

TEST_F(simulator, the_state_file_keeps_its_numbers_under_any_locale) {
    comma_locale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is missing: run scripts/setup";
    set(SET_VOLT_SETPOINT, 7.25);
    set(STORE_SETUP, int32_t{2});
    set(SET_SEQ_STEP, step_record{30, 0, 1.125, 0.5, 2.5, 4, 0});
    sim.handle(CORE_SHUTDOWN, 0, nullptr);
    const std::string saved = read_text(state + "simulator_state.ini");
    // Written by the locale's rules, this would read 7,25.
    EXPECT_NE(saved.find("VoltSetpoint = 7.25\n"), std::string::npos);

    sim.init(5, path.c_str());
    set(RECALL_SETUP, int32_t{2});
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 7.25);
    step_record record{30, 0, 0, 0, 0, 0, 0};
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.volt, 1.125);
    EXPECT_EQ(record.time, 2.5);
}

// The mark and the CRLF line ends are what an editor may add, and they must not cause the file to
// be set aside.
TEST_F(simulator, a_state_file_saved_with_a_byte_order_mark_is_read) {
    dir.write("state/veltra-panel/simulator_state.ini",
              "\xEF\xBB\xBF; VELTRA simulator state, version 1\r\n[Register 12]\r\n"
              "Volt = 1.5\r\nCurr = 0.5\r\nTime = 2\r\nMode = 4\r\n");
    sim.init(5, path.c_str());
    step_record record{12, 0, 0, 0, 0, 0, 0};
    sim.handle(GET_SEQ_STEP, 0, &record);
    EXPECT_EQ(record.volt, 1.5);
    EXPECT_EQ(record.mode, 4);
    EXPECT_FALSE(std::filesystem::exists(state + "simulator_state.ini.unreadable-1"));
}

TEST_F(simulator, a_state_file_with_a_bad_whole_number_is_kept_aside) {
    const std::string register_40 = "Volt = 1\nCurr = 1\nTime = 1\n";
    // Each body has a single flaw and is otherwise well formed, so the flaw alone must get the
    // file refused.
    const std::string broken[] = {
        "[Register 40]\n" + register_40 + "Mode = 3.5\n",
        "[Register 40]\n" + register_40 + "Mode = 1e10\n",
        "[Register 40]\n" + register_40 + "Mode = nan\n",
        "[Register 40]\n" + register_40 + "Mode = 0x3\n",
        "[Register 40abc]\n" + register_40 + "Mode = 3\n",
        "[Register 99999999999]\n" + register_40 + "Mode = 3\n",
        "[Register 40]\nVolt = 1,5\nCurr = 1\nTime = 1\nMode = 3\n",
        "[Register 40]\nVolt = inf\nCurr = 1\nTime = 1\nMode = 3\n",
    };
    for (const std::string &body : broken) {
        // Without this the file kept for the previous body would satisfy the check below, and the
        // new one would go to number 2.
        std::filesystem::remove(state + "simulator_state.ini.unreadable-1");
        dir.write("state/veltra-panel/simulator_state.ini", "; VELTRA simulator state, version 1\n" + body);
        sim.init(5, path.c_str());
        EXPECT_TRUE(std::filesystem::exists(state + "simulator_state.ini.unreadable-1")) << body;
        // In the bodies with a bad Mode, a good Volt of 1 comes first. Reading 0 shows that the
        // file is refused as a whole and not applied up to the flaw.
        step_record record{40, 0, 0, 0, 0, 0, 0};
        sim.handle(GET_SEQ_STEP, 0, &record);
        EXPECT_EQ(record.volt, 0.0) << body; // defaults: register 40 is empty in a fresh state
    }
}

TEST_F(simulator, a_value_the_instrument_cannot_hold_is_refused) {
    set(SET_VOLT_SETPOINT, 3.0);
    set(SET_VOLT_SETPOINT, double(NAN));
    set(SET_CURR_LIMIT, double(INFINITY));
    set(SET_SEQ_STEP, step_record{40, 0, double(NAN), 1, 1, 3, 0});
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 3.0);
    EXPECT_EQ(get<double>(GET_CURR_LIMIT), 2.0); // the rated maximum it started with
    step_record record{40, 0, -1, -1, -1, -1, 0};
    sim.handle(GET_SEQ_STEP, 0, &record);
    // The NaN voltage refuses the step as a whole; the -1 filled in above would show if the
    // request had gone unanswered.
    EXPECT_EQ(record.volt, 0.0);
}

// The model owns every range: the command line, the device events and the state file
// take the same value at the edge of a range and refuse the same value just past it.
TEST_F(simulator, out_of_range_values_are_refused_alike_on_every_path) {
    // One setting with its three ways in. The good value must differ from the one a fresh
    // instrument starts with, or taking it could not be seen: CurrLimit uses 1.5 because it starts
    // at 2.
    struct range_case {
        std::string scpi_set;                            // the command; "@" stands for the value
        std::string scpi_query;                          // reads the setting back
        std::function<void(const std::string &)> device; // nullptr: no event carries the value
        std::string state_key; // the key in [Setup 1], or in [Register 40] when `in_register`
        bool in_register;
        std::string good, bad; // the last value taken, the first refused (VoltMax 20, CurrMax 2)
    };
    // The event is captured by value because the returned function is called long after real_event
    // has ended.
    auto real_event = [this](int32_t event) {
        return [this, event](const std::string &v) { set(event, std::stod(v)); };
    };
    // The fixed parts of a command, such as 11 or 20 in a range and 1,1,1,3 in a step, match the
    // fallbacks in state_file. Keep the two in step, as all three paths are compared through the
    // same query reply.
    const range_case cases[] = {
        {"VOLT @", "VOLT?", real_event(SET_VOLT_SETPOINT), "VoltSetpoint", false, "20", "20.5"},
        {"VOLT:LIM @", "VOLT:LIM?", real_event(SET_VOLT_LIMIT), "VoltLimit", false, "0", "-0.5"},
        {"VOLT:PROT @", "VOLT:PROT?", real_event(SET_VOLT_PROTECTION), "VoltProtection", false, "25", "25.5"},
        {"CURR @", "CURR?", real_event(SET_CURR_SETPOINT), "CurrSetpoint", false, "2", "2.25"},
        {"CURR:LIM @", "CURR:LIM?", real_event(SET_CURR_LIMIT), "CurrLimit", false, "1.5", "-1"},
        {"SEQ:DTIM @", "SEQ:DTIM?", real_event(SET_SEQ_DEFAULT_TIME), "DefaultTime", false, "0", "-1"},
        {"CONT:INP @", "CONT:INP?",
         [this](const std::string &v) { set(SET_INPUT_ACTION, int32_t(std::stoi(v))); }, "InputAction", false,
         "5", "6"},
        {"SEQ:RANG 11,@", "SEQ:RANG?",
         [this](const std::string &v) {
             set(SET_SEQ_RANGE, register_range{11, std::stoi(v)});
         },
         "RangeLast", false, "255", "256"},
        {"CONT:SIGN 0,0,@", "CONT:SIGN?", nullptr, "SignalOption", false, "-32767", "40000"},
        {"CONT:SIGN 0,@,0", "CONT:SIGN?",
         [this](const std::string &v) {
             set(SET_SIGNAL_SELECTION, signal_selection{0, std::stoi(v), 0, 0});
         },
         "Signal2", false, "9", "10"},
        {"SEQ:RANG @,20", "SEQ:RANG?",
         [this](const std::string &v) {
             set(SET_SEQ_RANGE, register_range{std::stoi(v), 20});
         },
         "RangeFirst", false, "20", "21"}, // first after last
        {"CONT:A @", "CONT:A?",
         [this](const std::string &v) { set(SET_INT_SETTING_A, int32_t(std::stoi(v))); }, "IntA", false,
         "32767", "32768"}, // answered in 16 bits
        {"AUX:INT @", "AUX:INT?", [this](const std::string &v) { set(SET_AUX_INT, int32_t(std::stoi(v))); },
         "AuxInt", false, "-32767", "-32768"}, // -32768 means "no answer"
        {"CONT:D @", "CONT:D?", nullptr, "IntD", false, "-5", "40000"},
        {"SEQ:STEP 40,1,1,@,3", "SEQ:STEP? 40",
         [this](const std::string &v) {
             set(SET_SEQ_STEP, step_record{40, 0, 1, 1, std::stod(v), 3, 0});
         },
         "Time", true, "0.5", "-1"},
        {"SEQ:STEP 40,@,1,1,3", "SEQ:STEP? 40",
         [this](const std::string &v) {
             set(SET_SEQ_STEP, step_record{40, 0, std::stod(v), 1, 1, 3, 0});
         },
         "Volt", true, "20", "20.5"}, // within the rating
        {"SEQ:STEP 40,1,@,1,3", "SEQ:STEP? 40",
         [this](const std::string &v) {
             set(SET_SEQ_STEP, step_record{40, 0, 1, std::stod(v), 1, 3, 0});
         },
         "Curr", true, "0", "-0.5"},
        {"SEQ:STEP 40,1,1,1,@", "SEQ:STEP? 40",
         [this](const std::string &v) {
             set(SET_SEQ_STEP, step_record{40, 0, 1, 1, 1, std::stoi(v), 0});
         },
         "Mode", true, "5", "6"},
    };
    const std::string state_path = state + "simulator_state.ini";
    // Returns the instrument to its defaults. The files must go before init, which would otherwise
    // load the previous state, and the kept file must go so that the next one is again number 1.
    // Removing a file that does not exist is no error.
    auto fresh = [&] {
        std::filesystem::remove(state_path);
        std::filesystem::remove(state_path + ".unreadable-1");
        sim.init(5, path.c_str());
    };
    // Writes a complete state file in which one key has the given value and the others have
    // harmless ones, then restarts and recalls setup 1 to make it live. If the file is refused
    // there is no setup to recall, and the settings stay at their defaults.
    auto state_file = [&](const range_case &c, const std::string &value) {
        std::string setup = "[Setup 1]\n", step = "[Register 40]\n";
        const std::pair<const char *, const char *> setup_fields[] = {
            {"VoltSetpoint", "0"}, {"VoltLimit", "20"},  {"VoltProtection", "22"},
            {"CurrSetpoint", "0"}, {"CurrLimit", "2"},   {"AuxReal", "0"},
            {"DefaultTime", "1"},  {"AuxInt", "0"},      {"IntA", "0"},
            {"IntB", "0"},         {"IntC", "0"},        {"IntD", "0"},
            {"InputAction", "0"},  {"SeqSwitch", "0"},   {"SeqParameter", "0"},
            {"Output", "0"},       {"Signal1", "0"},     {"Signal2", "0"},
            {"SignalOption", "0"}, {"RangeFirst", "11"}, {"RangeLast", "20"}};
        for (const auto &[key, fallback] : setup_fields)
            setup +=
                std::string(key) + " = " + (!c.in_register && c.state_key == key ? value : fallback) + "\n";
        const std::pair<const char *, const char *> step_fields[] = {
            {"Volt", "1"}, {"Curr", "1"}, {"Time", "1"}, {"Mode", "3"}};
        for (const auto &[key, fallback] : step_fields)
            step +=
                std::string(key) + " = " + (c.in_register && c.state_key == key ? value : fallback) + "\n";
        dir.write("state/veltra-panel/simulator_state.ini", "; VELTRA simulator state, version 1\n" + setup + step);
        sim.init(5, path.c_str());
        set(RECALL_SETUP, int32_t{1});
    };
    const std::string refused = "-222,\"Data out of range\"";
    // Works on a copy of the template and replaces its one @. A template without it would make
    // replace throw.
    auto command = [](const range_case &c, const std::string &value) {
        std::string line = c.scpi_set;
        return line.replace(line.find('@'), 1, value);
    };
    for (const range_case &c : cases) {
        SCOPED_TRACE(command(c, c.bad));
        fresh();
        // The reply of an untouched instrument is the reference for a refused state file.
        const std::string start = text(QUERY_COMMAND, c.scpi_query.c_str());

        // The command line.
        EXPECT_EQ(text(QUERY_COMMAND, command(c, c.good).c_str()), "");
        // This reply is the reference for the other two paths, and it must differ from the start
        // so that a setting which ignores its command is noticed.
        const std::string taken = text(QUERY_COMMAND, c.scpi_query.c_str());
        EXPECT_NE(taken, start);
        EXPECT_EQ(text(QUERY_COMMAND, command(c, c.bad).c_str()), refused);
        // A refused command leaves the good value in place and does not fall back to the default.
        EXPECT_EQ(text(QUERY_COMMAND, c.scpi_query.c_str()), taken);

        // A device event.
        if (c.device) {
            // Without a new start the value from the command line would still be there, and the
            // event would seem to work even if it did nothing.
            fresh();
            c.device(c.good);
            EXPECT_EQ(text(QUERY_COMMAND, c.scpi_query.c_str()), taken);
            // The device functions return nothing, so a refusal shows as an unchanged query reply.
            c.device(c.bad);
            EXPECT_EQ(text(QUERY_COMMAND, c.scpi_query.c_str()), taken);
        }

        // The state file: a value out of range makes it unreadable, so it is kept aside.
        fresh();
        state_file(c, c.good);
        EXPECT_EQ(text(QUERY_COMMAND, c.scpi_query.c_str()), taken);
        EXPECT_FALSE(std::filesystem::exists(state_path + ".unreadable-1"));
        fresh();
        state_file(c, c.bad);
        // The bad value costs the whole file, so the reply is the default and not the last good
        // value.
        EXPECT_EQ(text(QUERY_COMMAND, c.scpi_query.c_str()), start);
        EXPECT_TRUE(std::filesystem::exists(state_path + ".unreadable-1"));
    }
}

TEST_F(simulator, a_command_is_read_only_within_its_buffer) {
    // A buffer of exactly DEVICE_TEXT_SIZE bytes with no terminator.
    std::vector<char> command(DEVICE_TEXT_SIZE, 'A');
    // The plug-in must stop at the end of the buffer by itself, treating all of it as one unknown
    // header.
    sim.handle(WRITE_COMMAND, 0, command.data());
    EXPECT_EQ(text(QUERY_COMMAND, "SYST:ERR?"), "-113,\"Undefined header\"");
    // The eight characters are copied without a terminator and the rest is blanks, so the number
    // must be read correctly with the padding behind it.
    std::memcpy(command.data(), "VOLT 3.5", 8);
    std::fill(command.begin() + 8, command.end(), ' ');
    sim.handle(WRITE_COMMAND, 0, command.data());
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 3.5);
}

} // namespace

namespace {

// The state of the build-tree layout, kept beside the plug-in: register 40 at 4.5 V.
const char *old_layout_state = "; VELTRA simulator state, version 1\n[Register 40]\nVolt = 4.5\nCurr = 1\n"
                               "Time = 1\nMode = 3\n";

// Files under `root`, relative, sorted.
std::vector<std::string> files_under(const std::string &root) {
    // The iterator's order is unspecified, so the list is sorted to allow comparison with a fixed
    // vector.
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            found.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST_F(simulator, the_state_is_saved_in_the_user_state_folder_and_nothing_beside_the_plug_in) {
    // A separate folder is used because the fixture's own plug-in folder also contains the state
    // folder, whose files would appear in the listing.
    const std::string plugin_dir = dir.path() + "/tree/";
    dir.write("tree/simulator.ini", test_config);
    sim.init(5, plugin_dir.c_str());
    set(SET_VOLT_SETPOINT, 3.0);
    set(STORE_SETUP, int32_t{1});
    sim.handle(CORE_SHUTDOWN, 0, nullptr);
    // The configuration is still the single file there after a setup was stored and the plug-in
    // shut down.
    EXPECT_EQ(files_under(plugin_dir), std::vector<std::string>{"simulator.ini"});
    EXPECT_NE(read_text(state + "simulator_state.ini").find("[Setup 1]"), std::string::npos);
}

TEST_F(simulator, a_state_file_beside_the_plug_in_is_carried_over_once_and_kept) {
    // SetUp has already run init without this file, so init must run again to find it.
    dir.write("simulator_state.ini", old_layout_state);
    sim.init(5, path.c_str());
    EXPECT_EQ(register_volt(), 4.5);
    // The file is carried over as it stands, byte for byte.
    EXPECT_EQ(read_text(state + "simulator_state.ini"), old_layout_state);
    EXPECT_EQ(read_text(path + "simulator_state.ini"), old_layout_state); // never removed

    // From now on the user's file is the state: the old one is not read again.
    set(SET_SEQ_STEP, step_record{40, 0, 6.0, 1, 1, 3, 0});
    sim.handle(CORE_SHUTDOWN, 0, nullptr);
    sim.init(5, path.c_str());
    // Reading the old file again would give 4.5 V here.
    EXPECT_EQ(register_volt(), 6.0);
    EXPECT_EQ(read_text(path + "simulator_state.ini"), old_layout_state);
}

TEST_F(simulator, a_state_that_cannot_be_carried_over_is_never_saved_over) {
    dir.write("simulator_state.ini", old_layout_state);
    // A plain file in the folder's place keeps the plug-in from creating its state file there.
    dir.write("state/veltra-panel", "a file where the state folder should be");
    sim.init(5, path.c_str());
    set(SET_SEQ_STEP, step_record{40, 0, 1.0, 1, 1, 3, 0});
    sim.handle(CORE_SHUTDOWN, 0, nullptr);
    // The changed register must not be written into the old file as a substitute, since that is
    // the sole copy of the earlier state.
    EXPECT_EQ(read_text(path + "simulator_state.ini"), old_layout_state);

    // Once the way is clear, the next start carries the old state over.
    std::filesystem::remove(dir.path() + "/state/veltra-panel");
    sim.init(5, path.c_str());
    // The 1 V set while the way was blocked is gone, and the old 4.5 V is back.
    EXPECT_EQ(register_volt(), 4.5);
}
