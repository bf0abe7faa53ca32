/*
 * Asks the user's settings before the installed ones; an empty user value still counts as found
 * and wins.
 */
#include "layered_ini.h"

layered_ini::layered_ini(const std::string &installed_file, const std::string &user_file) {
    installed_.read_file(installed_file);
    user_.read_file(user_file);
}

const char *layered_ini::get_string(std::string_view section, std::string_view key) const {
    const char *value = user_.get_string(section, key);
    return value ? value : installed_.get_string(section, key);
}
