// Replays the fuzzers' corpus through both readers as the harnesses drive them: every
// input is read or refused cleanly (the sanitizer build makes any memory fault fail),
// and what is read keeps the readers' promises.
#include "ini_reader.h"
#include "panelui.h"
#include "panelui_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

bool trimmed(std::string_view s) {
    const std::string_view blanks = " \t\r\v\f";
    return s.empty() || (blanks.find(s.front()) == std::string_view::npos &&
                         blanks.find(s.back()) == std::string_view::npos);
}

// Names and keys are trimmed and hold no line break, a key holds no '=', items follow
// their section in file order, and each item of a section is found by its key.
void check_ini(const std::string &text, const std::string &input) {
    SCOPED_TRACE(input);
    ini_file ini;
    ini.read_text(text);
    int last_line = 0;
    for (int n = 1; n <= ini.section_count(); ++n) {
        const ini_file::section &s = ini.sections()[static_cast<size_t>(n - 1)];
        EXPECT_TRUE(trimmed(s.name)) << s.name;
        EXPECT_EQ(s.name.find('\n'), std::string::npos) << s.name;
        EXPECT_GT(s.line, last_line);
        last_line = s.line;
        const bool first_of_its_name = ini.find_section(s.name) == &s;
        for (const auto &item : s.items) {
            EXPECT_TRUE(trimmed(item.key)) << item.key;
            EXPECT_EQ(item.key.find_first_of("=\n"), std::string::npos) << item.key;
            EXPECT_GT(item.line, last_line);
            last_line = item.line;
            if (first_of_its_name) {
                EXPECT_NE(ini.get_string(ini.section_name(n), item.key), nullptr) << item.key;
            }
        }
    }
}

// A panel is loaded with a handle and no error, or refused with an error that names
// the file; a loaded panel finds each of its controls, and an operator's entry into
// a numeric control lands within its range.
void check_panel(const fs::path &file, int expected_result) {
    SCOPED_TRACE(file.filename().string());
    panelui::reset_model();
    const int panel = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
    if (expected_result) {
        EXPECT_EQ(panel, expected_result);
    }
    if (panel < 0) {
        EXPECT_EQ(panelui::find_panel(panel), nullptr);
        EXPECT_NE(std::string(panel_load_error()).find(file.filename().string()), std::string::npos)
            << panel_load_error();
        return;
    }
    ASSERT_GT(panel, 0);
    ASSERT_NE(panelui::find_panel(panel), nullptr);
    EXPECT_STREQ(panel_load_error(), "");
    for (const auto &[id, c] : panelui::find_panel(panel)->controls) {
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(panelui::find_control(panel, id), &c);
        if (c.kind != panelui::control_kind::numeric)
            continue;
        EXPECT_LE(c.min, c.max) << "control " << id;
        for (double entry : {1e6, -1e6})
            if (panelui::operator_set_value(panel, id, entry)) {
                EXPECT_TRUE(std::isfinite(c.value)) << "control " << id;
                EXPECT_GE(c.value, c.min) << "control " << id;
                EXPECT_LE(c.value, c.max) << "control " << id;
            }
        panelui::operator_press(panel, id);
    }
}

} // namespace

TEST(fuzz_corpus, every_input_reads_or_is_refused_cleanly) {
    // The seeds copied from the readers' fixtures, with the result they must give
    // (1: loads as the first panel).
    std::map<std::string, int> seeds{{"controls.uir", 1},
                                     {"page.uir", 1},
                                     {"corep.uir", 1},
                                     {"bad_number.uir", UIE_BAD_PANEL_FILE},
                                     {"duplicate_id.uir", UIE_BAD_PANEL_FILE},
                                     {"no_panel.uir", UIE_BAD_PANEL_FILE},
                                     {"unknown_kind.uir", UIE_BAD_PANEL_FILE}};
    const fs::path corpus = fs::path(FIXTURE_DIR) / "fuzz_corpus";
    int inputs = 0;
    for (const auto &entry : fs::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        check_ini(text, entry.path().filename().string());
        const auto seed = seeds.find(entry.path().filename().string());
        check_panel(entry.path(), seed == seeds.end() ? 0 : seed->second);
        if (seed != seeds.end())
            seeds.erase(seed);
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
    EXPECT_TRUE(seeds.empty()) << seeds.size() << " seeds missing, first " << seeds.begin()->first;
}
