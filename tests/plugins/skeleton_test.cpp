/*
 * Checks the helpers that plugins share for their CORE_TEST popup, their titles and the loading of
 * their page, against a panel model and a router that record instead of showing or delivering. The
 * fixture prepares a plugin with index 4 and a loaded parent panel; each test then varies a
 * profile or the base path and reads back popups, panels or routed events. Model and router are
 * shared by the whole process, so they have to be reset before each test for the exact counts to
 * hold.
 */
#include "core_events.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "plugin_skeleton.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace {

// Does no work of its own: the page test compares its address with what the loaded controls hold.
int callback(int, int, int, void *, int, int) { return 0; }
int panel_callback(int, int, void *, int, int) { return 0; }

// Control 4 also exists on the controls page but is left out here, so the page test can show that
// only listed controls get the callback.
constexpr std::array<int, 2> controls{3, 2};

// The panel file format has no separator between %s and the file name, so the base path must end
// in a slash: "/nowhere/" gives "/nowhere/page.uir".
plugin_profile profile(const char *error_format, bool yields_zero, bool answers_test) {
    return plugin_profile{"%spage.uir", "Test Plugin (id=%ld)", answers_test, error_format, controls,
                          callback,     panel_callback,         yields_zero};
}

class skeleton : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        // Assigning a fresh router drops what an earlier test recorded, along with a translation
        // it had set as an answer.
        recording_router::instance() = recording_router{};
        plugin_store_init(base, 4, recording_router::send, FIXTURE_DIR "/panels/");
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
    }
    plugin_base base;
    int32_t parent = 0;
};

TEST_F(skeleton, core_test_is_titled_with_the_plugin_index) {
    plugin_core_test(base, profile("%s", false, true));
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Test Plugin (id=4)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, "CORE_TEST event received.");
    plugin_core_test(base, profile("%s", false, false)); // members that do not answer it
    EXPECT_EQ(panelui::recorded_popups().size(), 1u);
}

// A page whose popups carry no index stands under its plain title; a title format
// that takes anything but the index falls back to the index alone.
TEST_F(skeleton, a_plain_title_stands_as_it_is) {
    const struct {
        const char *format, *title;
    } cases[] = {{"Logger", "Logger"}, {"Test Plugin (id=%ld)", "Test Plugin (id=4)"}, {"Bad %s", "4"}};
    for (const auto &c : cases) {
        plugin_profile p = profile("%s", false, true);
        // Only this local copy of the profile changes, so each case differs in nothing but its
        // title format.
        p.title_format = c.format;
        char title[POPUP_TEXT_SIZE];
        plugin_title(base, p, title, sizeof title);
        EXPECT_STREQ(title, c.title) << c.format;
    }
}

TEST_F(skeleton, a_page_loads_as_a_child_with_its_callbacks) {
    plugin_profile p = profile("Unable to load the UIR file %s.", false, true);
    p.panel_file_format = "%scontrols.uir"; // a page that holds the controls 2, 3 and 4
    int page = plugin_create_page(base, p, &parent);
    ASSERT_GT(page, 0) << panel_load_error();
    EXPECT_EQ(base.panel, page);
    EXPECT_EQ(panelui::find_panel(page)->parent, parent);
    EXPECT_EQ(panelui::find_panel(page)->callback, panel_callback);
    EXPECT_EQ(panelui::find_control(page, 3)->callback, callback);
    EXPECT_EQ(panelui::find_control(page, 2)->callback, callback);
    EXPECT_EQ(panelui::find_control(page, 4)->callback, nullptr); // not in the profile's list
    EXPECT_TRUE(panelui::recorded_popups().empty());
    EXPECT_TRUE(recording_router::instance().sent.empty());
}

struct failure_case {
    const char *error_format;
    bool yields_zero;
    const char *translation; // nullptr: none
    std::string expected_text;
    bool expect_zero;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class failed_loads : public skeleton, public ::testing::WithParamInterface<failure_case> {};

TEST_P(failed_loads, are_reported_with_the_members_format_and_result) {
    const failure_case &c = GetParam();
    if (c.translation) {
        // The lambda copies this pointer to a string literal, which stays valid however long the
        // router keeps the answer.
        const char *translation = c.translation;
        recording_router::instance().answer(
            CORE_TRANSLATE, [translation](void *) { return reinterpret_cast<event_result>(translation); });
    }
    // Changed after SetUp, so the parent still loads from the fixtures and only the page itself is
    // missing.
    base.path = "/nowhere/";
    int result = plugin_create_page(base, profile(c.error_format, c.yields_zero, true), &parent);
    // A profile that yields zero hides the error from the caller only; its popup still shows
    // status -12.
    if (c.expect_zero)
        EXPECT_EQ(result, 0);
    else
        EXPECT_EQ(result, UIE_FILE_NOT_FOUND);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Test Plugin (id=4)");
    EXPECT_EQ(panelui::recorded_popups()[0].text, c.expected_text);
    // The raw format is what goes out for translation, before path and status are filled in, and
    // it is asked for once even if the reply is then rejected.
    const auto translations = recording_router::instance().of(CORE_TRANSLATE);
    ASSERT_EQ(translations.size(), 1u);
    EXPECT_EQ(translations[0].source_id, 4);
    EXPECT_EQ(translations[0].target_id, CORE_ID);
    EXPECT_EQ(translations[0].text, c.error_format);
}

INSTANTIATE_TEST_SUITE_P(
    table, failed_loads,
    ::testing::Values(failure_case{"Unable to load the UIR file %s.", false, nullptr,
                                   "Unable to load the UIR file /nowhere/page.uir.", false},
                      failure_case{"Unable to load the UIR file %s.\nStatus: %ld", true, nullptr,
                                   "Unable to load the UIR file /nowhere/page.uir.\nStatus: -12", true},
                      failure_case{"Unable to load the UIR file %s.", false, "Datei %s fehlt.",
                                   "Datei /nowhere/page.uir fehlt.", false},
                      // a translation that takes other arguments is not used
                      failure_case{"Unable to load the UIR file %s.", false, "Datei %d fehlt.",
                                   "Unable to load the UIR file /nowhere/page.uir.", false},
                      failure_case{"Unable to load the UIR file %s.", false, "Datei %s%n",
                                   "Unable to load the UIR file /nowhere/page.uir.", false}));

TEST_F(skeleton, a_long_install_path_still_loads) {
    temp_dir dir;
    // Three names of 100 characters and two slashes make 302, while each name stays below the
    // usual limit of 255 for a single path component.
    const std::string folder =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    std::filesystem::create_directories(dir.path() + "/" + folder);
    const std::string path = dir.path() + "/" + folder + "/";
    std::filesystem::copy_file(FIXTURE_DIR "/panels/page.uir", path + "page.uir");
    // The base holds only a pointer, so the string must outlive the call and stay unmodified.
    base.path = path.c_str();
    EXPECT_GT(plugin_create_page(base, profile("Unable to load the UIR file %s.", false, true), &parent), 0);
    EXPECT_TRUE(panelui::recorded_popups().empty());
}

TEST_F(skeleton, a_failed_load_under_a_long_path_keeps_every_line_of_its_message) {
    // The directory takes 402 characters and the file name 8 more; as the status line comes last,
    // a message cut short anywhere would fail the comparison.
    const std::string long_path = "/" + std::string(400, 'd') + "/";
    base.path = long_path.c_str();
    plugin_create_page(base, profile("Unable to load the UIR file %s.\nStatus: %ld", true, true), &parent);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].text,
              "Unable to load the UIR file " + long_path + "page.uir.\nStatus: -12");
}

} // namespace
