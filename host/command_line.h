// panelhost's command line: the instrument for this run, --help and --version.
#pragma once

#include <string>
#include <vector>

struct command_line {
    enum action { run, help, version, bad } what = run;
    // The instrument's plug-in chosen for this run ("simulator" or "scpi_link"); empty:
    // the plug-in list as it stands.
    std::string instrument;
    std::string address; // the SCPI link's address, with instrument "scpi_link"
    std::string error;   // with `bad`: one line saying what is wrong
};

// Reads the arguments after the program name.
command_line parse_command_line(const std::vector<std::string> &arguments);

// The text of --help.
std::string usage_text();
