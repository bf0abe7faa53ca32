/*
 * Checks where the per-user state and config folders are, how such a folder is made, and how an
 * existing file is copied into a new place. The path test sets HOME and both XDG variables through
 * a guard object that puts the old values back, so its cases do not depend on the desktop running
 * them. The folder and copy tests work inside a temp_dir and check the result together with the
 * error text.
 */
#include "temp_dir.h"
#include "user_dirs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets an environment variable (or unsets it, for nullopt) while it lives.
class scoped_env {
public:
    scoped_env(const char *name, std::optional<std::string> value) : name_(name) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned.
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~scoped_env() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char *name_;
    // Empty means the variable was unset, which is not the same as set to an empty string.
    std::optional<std::string> old_;
};

struct dir_case {
    std::optional<std::string> state, config; // XDG_STATE_HOME, XDG_CONFIG_HOME
    std::string expected_state, expected_config;
};

TEST(user_dirs, follow_the_xdg_variables_and_their_defaults) {
    scoped_env home("HOME", "/home/op");
    const dir_case cases[] = {
        {"/x/state", "/x/config", "/x/state/veltra-panel", "/x/config/veltra-panel"},
        {std::nullopt, std::nullopt, "/home/op/.local/state/veltra-panel", "/home/op/.config/veltra-panel"},
        {"", "", "/home/op/.local/state/veltra-panel", "/home/op/.config/veltra-panel"},
        // A relative path is not a base directory: the default is used.
        {"rel/state", "./config", "/home/op/.local/state/veltra-panel", "/home/op/.config/veltra-panel"},
    };
    for (const dir_case &c : cases) {
        // Made anew for each case and undone at the end of the pass, so no value reaches the next
        // case.
        scoped_env state("XDG_STATE_HOME", c.state);
        scoped_env config("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(user_state_dir(), c.expected_state) << c.state.value_or("(unset)");
        EXPECT_EQ(user_config_dir(), c.expected_config) << c.config.value_or("(unset)");
    }
}

TEST(user_dirs, a_folder_is_made_with_its_parents_for_the_user_only) {
    temp_dir dir;
    const std::string deep = dir.path() + "/a/b/veltra-panel";
    std::string error;
    ASSERT_TRUE(make_user_dir(deep, error)) << error;
    ASSERT_TRUE(make_user_dir(deep, error)) << error; // already there: fine
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    dir.write("file", "x");
    // A regular file cannot be a parent folder, and the error must name the path that blocked it.
    EXPECT_FALSE(make_user_dir(dir.path() + "/file/veltra-panel", error));
    EXPECT_NE(error.find(dir.path() + "/file"), std::string::npos) << error;
}

TEST(user_dirs, an_old_file_is_carried_over_once_and_kept) {
    temp_dir dir;
    const std::string old_file = dir.write("tree/state.ini", "old");
    const std::string new_file = dir.path() + "/state/veltra-panel/state.ini";
    std::string error;
    EXPECT_EQ(carry_over_file(old_file, new_file, error), carry_over_result::carried_over) << error;
    EXPECT_EQ(read_text(new_file), "old");
    EXPECT_EQ(read_text(old_file), "old");

    // The two files now differ, so a second copy would show as "old".
    dir.write("state/veltra-panel/state.ini", "newer");
    EXPECT_EQ(carry_over_file(old_file, new_file, error), carry_over_result::nothing_to_do);
    EXPECT_EQ(read_text(new_file), "newer");

    EXPECT_EQ(carry_over_file(dir.path() + "/none.ini", dir.path() + "/other.ini", error),
              carry_over_result::nothing_to_do);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/other.ini"));

    dir.write("blocked", "a file where a folder should be");
    EXPECT_EQ(carry_over_file(old_file, dir.path() + "/blocked/state.ini", error), carry_over_result::failed);
    EXPECT_NE(error.find("blocked"), std::string::npos) << error;
}

} // namespace
