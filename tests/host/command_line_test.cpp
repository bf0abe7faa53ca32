/*
 * Feeds argument lists to parse_command_line and checks the value it returns: an action and, for a
 * run, the instrument's name and its address. One test walks the accepted forms, the other the
 * refused ones, whose error must be a single line fit to print. The rows share no state, so they
 * can stand in any order.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct line_case {
    std::vector<std::string> arguments;
    command_line::action what;
    std::string instrument, address;
};

TEST(command_line, chooses_the_instrument_or_answers_help_and_version) {
    // A tcp: or serial: address is handed on whole, prefix included, with scpi_link as the
    // instrument; the simulator has no address. With no arguments the instrument stays empty. In
    // the row with --bogus, help still wins over the unknown option after it.
    const line_case cases[] = {
        {{}, command_line::run, "", ""},
        {{"--instrument", "simulator"}, command_line::run, "simulator", ""},
        {{"--instrument=tcp:127.0.0.1:5025"}, command_line::run, "scpi_link", "tcp:127.0.0.1:5025"},
        {{"--instrument", "tcp:[::1]:5025"}, command_line::run, "scpi_link", "tcp:[::1]:5025"},
        {{"--instrument", "serial:/dev/ttyUSB0:115200"},
         command_line::run,
         "scpi_link",
         "serial:/dev/ttyUSB0:115200"},
        // The last choice holds, as with most programs.
        {{"--instrument", "tcp:h:1", "--instrument", "simulator"}, command_line::run, "simulator", ""},
        {{"--help"}, command_line::help, "", ""},
        {{"-h", "--bogus"}, command_line::help, "", ""},
        {{"--version"}, command_line::version, "", ""},
    };
    for (const line_case &c : cases) {
        const command_line got = parse_command_line(c.arguments);
        EXPECT_EQ(got.what, c.what) << testing::PrintToString(c.arguments);
        EXPECT_EQ(got.instrument, c.instrument) << testing::PrintToString(c.arguments);
        EXPECT_EQ(got.address, c.address) << testing::PrintToString(c.arguments);
    }
}

TEST(command_line, a_wrong_option_or_address_is_one_clear_line) {
    // Ports 0 and 65536 stand just outside 1 to 65535, and tcp::5025 has an empty host. The row
    // with a line break inside the address keeps the error from echoing it raw, which would split
    // the message in two.
    const std::vector<std::vector<std::string>> wrong = {
        {"--instrument"},
        {"--instrument", "simulated"},
        {"--instrument", "tcp:127.0.0.1"},
        {"--instrument", "tcp:127.0.0.1:0"},
        {"--instrument", "tcp:127.0.0.1:65536"},
        {"--instrument", "tcp::5025"},
        {"--instrument", "serial:/dev/ttyS0:fast"},
        {"--instrument", "udp:127.0.0.1:5025"},
        {"--instrument", "tcp:a\nb:5025"},
        {"--instrument="},
        {"--verbose"},
        {"instrument"},
    };
    for (const auto &arguments : wrong) {
        const command_line got = parse_command_line(arguments);
        EXPECT_EQ(got.what, command_line::bad) << testing::PrintToString(arguments);
        EXPECT_FALSE(got.error.empty());
        EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
    }
    EXPECT_EQ(
        parse_command_line({"--instrument", "tcp:x"}).error,
        "not an instrument: tcp:x (simulator, tcp:HOST:PORT or serial:DEVICE:BAUD); see panelhost --help");
}

} // namespace
