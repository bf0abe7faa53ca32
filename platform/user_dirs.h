// The user's own directories, where the panel keeps what it writes: the installed tree
// may be read-only, so nothing is written beside the program. Both follow the XDG base
// directories, and the host and the plug-ins (which include no Qt) use this one helper,
// so they land in the same places.
#pragma once

#include <string>

// $XDG_STATE_HOME/veltra-panel, or ~/.local/state/veltra-panel when the variable is
// unset, empty or not an absolute path. State: what the programs remember by
// themselves (the simulated instrument's registers, histories, window geometry).
std::string user_state_dir();
// $XDG_CONFIG_HOME/veltra-panel, or ~/.config/veltra-panel likewise. Settings: what
// the user chose (the link's address, the user's own plugins.ini).
std::string user_config_dir();

// Makes `dir` and its missing parents (new ones readable by the user only). False with
// `error` saying which folder could not be made and why.
bool make_user_dir(const std::string &dir, std::string &error);

// What happened to a file of an earlier layout (state kept beside a plug-in).
enum class carry_over_result { nothing_to_do, carried_over, failed };

// Copies `old_file` to `new_file` once: only when `new_file` does not exist yet and
// `old_file` does, making the new file's folder. The old file stays as it was (it may
// lie in a read-only tree, and it is the user's data). `error` tells why on failure.
carry_over_result carry_over_file(const std::string &old_file, const std::string &new_file,
                                  std::string &error);

// The environment variable through which `panelhost --instrument tcp:...|serial:...`
// hands the instrument's address to the SCPI link for this run: it overrides the saved
// address, and no file is changed by it.
constexpr const char *INSTRUMENT_ADDRESS_VARIABLE = "VELTRA_INSTRUMENT_ADDRESS";
