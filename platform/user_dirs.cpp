/*
 * Works out the user's state and configuration folders from the environment, creates folders on
 * request and copies a file from an old place to a new one. The path functions only build strings
 * and create nothing. carry_over_file makes the new file's folder through make_user_dir before
 * writing, and both report a failure through `error`.
 */
#include "user_dirs.h"

#include "durable_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr const char *APP_DIR = "veltra-panel";

std::string home_dir() {
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// The variable's folder when it names an absolute path (relative ones are ignored, as
// the base-directory rules say), else `fallback` under the home folder.
std::string base_dir(const char *variable, const char *fallback) {
    if (const char *value = std::getenv(variable); value && value[0] == '/')
        return value;
    std::string home = home_dir();
    // A home of "/" is dropped so that the path does not begin with two slashes.
    return (home == "/" ? "" : home) + "/" + fallback;
}

bool exists(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string user_state_dir() { return base_dir("XDG_STATE_HOME", ".local/state") + "/" + APP_DIR; }

std::string user_config_dir() { return base_dir("XDG_CONFIG_HOME", ".config") + "/" + APP_DIR; }

bool make_user_dir(const std::string &dir, std::string &error) {
    // Makes each parent in turn: "/a/b" tries "/a", then "/a/b". Starting at 1 skips the leading
    // slash, and EEXIST lets existing folders pass with their permissions unchanged.
    for (size_t end = 1; end <= dir.size(); ++end) {
        if (end != dir.size() && dir[end] != '/')
            continue;
        const std::string part = dir.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the final path is checked to be a folder.
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        error = "cannot make the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "cannot make the folder " + dir + ": a file of that name is in the way";
        return false;
    }
    return true;
}

carry_over_result carry_over_file(const std::string &old_file, const std::string &new_file,
                                  std::string &error) {
    if (exists(new_file) || !exists(old_file))
        return carry_over_result::nothing_to_do;
    std::ifstream in(old_file, std::ios::binary);
    std::string contents(std::istreambuf_iterator<char>(in), {});
    // A file that did not open has failed without reaching its end, so it is reported here; an
    // empty file passes and is copied as empty.
    if (!in.good() && !in.eof()) {
        error = "cannot read " + old_file;
        return carry_over_result::failed;
    }
    const size_t slash = new_file.find_last_of('/');
    // A name with no folder part, or one directly under the root, needs no folder made.
    if (slash != std::string::npos && slash > 0 && !make_user_dir(new_file.substr(0, slash), error))
        return carry_over_result::failed;
    if (!write_file_durably(new_file, contents, error))
        return carry_over_result::failed;
    return carry_over_result::carried_over;
}
