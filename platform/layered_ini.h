// A plug-in's settings in two files: the one installed beside the plug-in, and the
// user's copy in the configuration directory, whose keys win. A key the user left out
// keeps the installed value, so a new key of a newer version reaches an old user file.
#pragma once

#include "ini_reader.h"

#include <string>
#include <string_view>

class layered_ini {
public:
    // Reads both; a file that cannot be opened counts as empty.
    layered_ini(const std::string &installed_file, const std::string &user_file);
    // The user's value of `key` in `section`, else the installed one; nullptr in neither.
    // The pointer stays valid while this object lives.
    const char *get_string(std::string_view section, std::string_view key) const;

private:
    ini_file installed_, user_;
};
