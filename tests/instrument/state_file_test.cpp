// The state file on its own: a file that cannot be read is kept, never written over.
#include "state_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A file that cannot be read and cannot be renamed aside either (the name with its
// ".unreadable-1" is longer than a file name may be): nothing moves, and the caller is
// told, by an empty `kept_aside`, not to save over it.
TEST(state_file, an_unreadable_file_that_cannot_be_renamed_is_left_as_it_is) {
    temp_dir dir;
    const std::string garbage = "not a state file\n";
    const std::string file = dir.write(std::string(250, 's'), garbage);
    sim::supply model{sim::configuration{}};
    std::string kept_aside;
    EXPECT_FALSE(sim::load_state(file, model, kept_aside));
    EXPECT_TRUE(kept_aside.empty());
    EXPECT_EQ(read_text(file), garbage);

    // A file that can be renamed is kept aside under the name returned.
    const std::string short_file = dir.write("state.ini", garbage);
    EXPECT_FALSE(sim::load_state(short_file, model, kept_aside));
    EXPECT_EQ(kept_aside, short_file + ".unreadable-1");
    EXPECT_EQ(read_text(kept_aside), garbage);
}

TEST(state_file, a_saved_state_reads_back_and_a_failed_save_says_why) {
    temp_dir dir;
    sim::supply model{sim::configuration{}};
    ASSERT_EQ(model.set_step(30, {1.5, 0.5, 2, 4}), sim::setting_status::accepted);
    ASSERT_EQ(model.store_setup(2), sim::setting_status::accepted);
    const std::string file = dir.path() + "/state.ini";
    std::string error;
    ASSERT_TRUE(sim::save_state(file, model, &error)) << error;

    sim::supply loaded{sim::configuration{}};
    std::string kept_aside;
    ASSERT_TRUE(sim::load_state(file, loaded, kept_aside));
    EXPECT_EQ(loaded.register_at(30).volt, 1.5);
    EXPECT_EQ(loaded.setups().count(2), 1u);

    EXPECT_FALSE(sim::save_state(dir.path() + "/missing/state.ini", model, &error));
    EXPECT_NE(error.find("missing/state.ini"), std::string::npos) << error;
}

} // namespace
