/*
 * Turns the program's arguments into a command_line record, or into a one-line error.
 * parse_command_line walks them from left to right and stops at the first --help, --version or bad
 * argument, so what stands after it is not examined. An --instrument value is judged by its form
 * alone, through is_address; nothing is opened or connected here.
 */
#include "command_line.h"

#include "decimal.h"

#include <string_view>

namespace {

// tcp:HOST:PORT or serial:DEVICE:BAUD, by the rules the SCPI link reads its address
// with: one plain line, a host or device, and a port (1..65535) or a baud rate.
bool is_address(std::string_view text) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // count as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
            return false;
    const bool tcp = text.starts_with("tcp:");
    if (!tcp && !text.starts_with("serial:"))
        return false;
    text.remove_prefix(tcp ? 4 : 7);
    // The last colon splits off the number, so a host may hold colons itself: "[::1]:5025" gives
    // "[::1]" and "5025". A colon at 0 means an empty host or device.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view host = text.substr(0, colon);
    if (tcp && host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host.find_first_of(" \t") == std::string_view::npos &&
           parse_int_in(text.substr(colon + 1), 1, tcp ? 65535 : 4000000).has_value();
}

// `text` fit for a one-line message: control characters shown as '?'.
std::string printable(std::string text) {
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

// Starts from a fresh record, so an instrument accepted earlier on the line does not come along
// with the error.
command_line bad(std::string error) {
    command_line result;
    result.what = command_line::bad;
    result.error = std::move(error) + "; see panelhost --help";
    return result;
}

} // namespace

command_line parse_command_line(const std::vector<std::string> &arguments) {
    command_line result;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            result.what = command_line::help;
            return result;
        }
        if (argument == "--version") {
            result.what = command_line::version;
            return result;
        }
        std::string value;
        if (argument.starts_with("--instrument=")) {
            // 13 is the length of "--instrument=". An empty value is refused below, as not an
            // instrument.
            value = argument.substr(13);
        } else if (argument == "--instrument") {
            if (i + 1 == arguments.size())
                return bad("--instrument needs a value: simulator, tcp:HOST:PORT or serial:DEVICE:BAUD");
            // Takes the next argument whatever it is: "--instrument --help" is an error, not a
            // request for help.
            value = arguments[++i];
        } else {
            return bad("unknown option: " + printable(argument));
        }
        if (value == "simulator") {
            result.instrument = "simulator";
            // The last --instrument wins, so the address of an earlier one must go.
            result.address.clear();
        } else if (is_address(value)) {
            result.instrument = "scpi_link";
            result.address = value;
        } else {
            return bad("not an instrument: " + printable(value) +
                       " (simulator, tcp:HOST:PORT or serial:DEVICE:BAUD)");
        }
    }
    return result;
}

std::string usage_text() {
    return "Usage: panelhost [--instrument INSTRUMENT]\n"
           "The VELTRA control panel: every page of the power supply in one window.\n"
           "\n"
           "  --instrument simulator             the simulated instrument, inside the panel\n"
           "  --instrument tcp:HOST:PORT         the instrument on the network, through the SCPI link\n"
           "  --instrument serial:DEVICE:BAUD    the instrument on a serial line, through the SCPI link\n"
           "  -h, --help                         show this help and exit\n"
           "      --version                      show the version and exit\n"
           "\n"
           "Without --instrument, the plug-in list chooses. The choice holds for this run;\n"
           "no file is changed.\n"
           "Settings: $XDG_CONFIG_HOME/veltra-panel (plugins.ini, scpi_link.ini)\n"
           "State:    $XDG_STATE_HOME/veltra-panel\n";
}
