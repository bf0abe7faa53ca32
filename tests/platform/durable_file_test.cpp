// The durable write: the old file stays whole whatever step fails, and nothing is
// left behind but the file itself.
#include "durable_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class durable_file : public ::testing::Test {
protected:
    void SetUp() override { dir.write("state.ini", "old contents\n"); }
    std::string file() const { return dir.path() + "/state.ini"; }
    // Every name in the directory, the file's own included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            out.push_back(entry.path().filename().string());
        return out;
    }
    temp_dir dir;
};

TEST_F(durable_file, replaces_the_file_and_leaves_no_temporary) {
    ::chmod(file().c_str(), 0640);
    std::string error;
    ASSERT_TRUE(write_file_durably(file(), "new contents\n", error)) << error;
    EXPECT_EQ(read_text(file()), "new contents\n");
    EXPECT_EQ(names(), std::vector<std::string>{"state.ini"});
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the file keeps its permissions

    ASSERT_TRUE(write_file_durably(dir.path() + "/fresh.ini", "", error)) << error;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/fresh.ini"));
}

TEST_F(durable_file, a_failed_rename_keeps_the_old_file_and_says_so) {
    std::string renamed_from;
    durable_write_steps steps;
    steps.rename = [&](const std::string &from, const std::string &) {
        renamed_from = from;
        return EXDEV;
    };
    std::string error;
    EXPECT_FALSE(write_file_durably(file(), "new contents\n", error, steps));
    EXPECT_EQ(read_text(file()), "old contents\n");
    EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
    EXPECT_NE(error.find(file()), std::string::npos) << error;
    // The temporary file had the new contents beside the file, and is gone.
    EXPECT_EQ(std::filesystem::path(renamed_from).parent_path(), std::filesystem::path(dir.path()));
    EXPECT_EQ(names(), std::vector<std::string>{"state.ini"});
}

// A crash after the temporary file is written and before the rename: the old file is
// whole, and the new contents were all on the disk under the temporary name.
TEST_F(durable_file, a_crash_before_the_rename_leaves_the_old_file_whole) {
    std::string temporary, on_disk;
    durable_write_steps steps;
    steps.before_rename = [&](const std::string &path) {
        temporary = path;
        on_disk = read_text(path);
        return false;
    };
    std::string error;
    EXPECT_FALSE(write_file_durably(file(), "new contents\n", error, steps));
    EXPECT_EQ(read_text(file()), "old contents\n");
    EXPECT_EQ(on_disk, "new contents\n");
    EXPECT_NE(temporary, file());

    // The next write does not trip over what the crash left: it takes a name of its own.
    ASSERT_TRUE(write_file_durably(file(), "newer contents\n", error)) << error;
    EXPECT_EQ(read_text(file()), "newer contents\n");
    EXPECT_EQ(read_text(temporary), "new contents\n");
}

TEST_F(durable_file, a_directory_that_is_missing_is_reported) {
    std::string error;
    EXPECT_FALSE(write_file_durably(dir.path() + "/missing/state.ini", "x", error));
    EXPECT_NE(error.find("cannot create a temporary file"), std::string::npos) << error;
    EXPECT_EQ(read_text(file()), "old contents\n");
}

} // namespace
