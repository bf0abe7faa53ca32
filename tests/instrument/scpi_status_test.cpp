// The IEEE 488.2 status model through the command line: the common commands, the
// Standard Event Status Register with its error classes, and the status byte.
#include "scpi_fixture.h"

namespace {

class status_model : public scpi {};

TEST_F(status_model, a_fresh_instrument_reports_power_on_once) {
    EXPECT_EQ(run("*ESR?"), "128");
    EXPECT_EQ(run("*ESR?"), "0"); // reading clears it
    EXPECT_EQ(run("*STB?"), "0");
    EXPECT_EQ(run("*ESE?;*SRE?"), "0;0");
}

TEST_F(status_model, each_error_class_sets_its_event_bit) {
    struct error_case {
        std::string command;
        const char *event_register;
    };
    const error_case cases[] = {
        {"FOO", "32"},                                      // -113: command error
        {"VOLT::LIM 1", "32"},                              // -102
        {"VOLT 5X", "32"},                                  // -131
        {"VOLT 500", "16"},                                 // -222: execution error
        {"OUTP MAYBE", "16"},                               // -224
        {"*RCL 5", "16"},                                   // -221
        {"VOLT 1" + std::string(sim::MAX_LINE, '0'), "16"}, // -223
        {"VOLT 1", "0"},
    };
    run("*ESR?");
    for (const auto &c : cases) {
        run(c.command);
        EXPECT_EQ(run("*ESR?"), c.event_register) << c.command;
    }
    // 17 errors overflow the queue: -350 is a device-dependent error.
    for (int i = 0; i < 17; ++i)
        run("FOO");
    EXPECT_EQ(run("*ESR?"), "40");
}

TEST_F(status_model, the_status_byte_summarises_queue_output_and_events) {
    run("*ESR?");
    const exchange exchanges[] = {
        {"*STB?", "0"},
        {"*IDN?;*STB?", "VELTRA,MODEL 7,SIM-0001,3.102 test firmware;16"}, // MAV: a reply waits
        {"FOO;*STB?", "4"},                                                // EAV
        {"*ESE 48", ""},
        {"*STB?", "36"}, // ESB: CME is enabled and set
        {"*SRE 32", ""},
        {"*STB?", "100"}, // MSS from ESB
        {"*SRE 255", ""},
        {"*SRE?", "191"}, // bit 6 cannot be enabled
        {"*CLS", ""},
        {"*STB?", "0"},
        {"*ESE?;*SRE?", "48;191"}, // *CLS keeps the enable registers
        {"*OPC", ""},
        {"*ESR?", "1"},
        {"*ESE 256", "-222,\"Data out of range\""},
        {"*SRE -1", "-222,\"Data out of range\""},
        {"*ESE?", "48"},
        {"*ESE", "-109,\"Missing parameter\""},
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
}

TEST_F(status_model, the_common_commands_answer_as_the_standard_asks) {
    const exchange exchanges[] = {
        {"*OPC?", "1"},
        {"*TST?", "0"},
        {"*WAI", ""},
        {"*IDN?", "VELTRA,MODEL 7,SIM-0001,3.102 test firmware"},
        {"FOO", "-113,\"Undefined header\""},
        {"VOLT 4;*RST", ""},
        {"VOLT?", "0"},
        {"SYST:ERR:COUN?", "1"}, // *RST leaves the status alone
        {"*ESR?", "160"},        // PON and CME
        {"*WAI 1", "-108,\"Parameter not allowed\""},
        {"*IDN", "-113,\"Undefined header\""}, // a query only
        {"*CLS?", "-113,\"Undefined header\""},
    };
    for (const auto &e : exchanges)
        EXPECT_EQ(run(e.command), e.reply) << e.command;
}

} // namespace
