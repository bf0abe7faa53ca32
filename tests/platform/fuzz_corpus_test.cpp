// Replays the fuzzers' corpus through both readers: every input must parse or be
// refused without a crash (the sanitizer build makes any fault fail).
#include "ini_reader.h"
#include "panelui.h"
#include "panelui_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TEST(fuzz_corpus, every_input_reads_without_a_fault) {
    const fs::path corpus = fs::path(FIXTURE_DIR) / "fuzz_corpus";
    int inputs = 0;
    for (const auto &entry : fs::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ini_file ini;
        ini.read_text(text);
        for (int n = 1; n <= ini.section_count(); ++n)
            ini.get_string(ini.section_name(n), "Kind");
        panelui::reset_model();
        load_panel(VAL_TOP_LEVEL, entry.path().c_str(), 1);
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}
