/*
 * The constructor changes the working directory and two environment variables, and the destructor
 * puts them back; these belong to the whole process, so objects alive together must end in reverse
 * order.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

temp_dir::temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "panelXXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    previous_ = fs::current_path().string();
    fs::current_path(path_);
    // Whether the variable was set is kept apart from its value, so that one that was absent is
    // removed again rather than left empty.
    if (const char *value = std::getenv("XDG_STATE_HOME"))
        had_state_ = true, previous_state_ = value;
    if (const char *value = std::getenv("XDG_CONFIG_HOME"))
        had_config_ = true, previous_config_ = value;
    setenv("XDG_STATE_HOME", (path_ + "/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    if (had_state_)
        setenv("XDG_STATE_HOME", previous_state_.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    if (had_config_)
        setenv("XDG_CONFIG_HOME", previous_config_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(path_, ignored);
}

std::string temp_dir::write(const std::string &relative, const std::string &text) const {
    fs::path full = fs::path(path_) / relative;
    fs::create_directories(full.parent_path());
    // The unnamed stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(full, std::ios::binary) << text;
    return full.string();
}
