// libFuzzer harness: any bytes as a panel file, loaded into the panel model.
#include "panelui.h"
#include "panelui_model.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The process id keeps fuzzers running side by side off each other's file; each input
    // overwrites the last.
    static const std::string file = "/tmp/panel_fuzz_" + std::to_string(getpid()) + ".uir";
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Inputs share one process, so panels left by the previous one are cleared first.
    panelui::reset_model();
    int panel = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
    if (panel > 0)
        for (const auto &[id, c] : panelui::find_panel(panel)->controls) {
            // Results are ignored: a control may refuse either action, and only a crash counts.
            panelui::operator_set_value(panel, id, 1e6);
            panelui::operator_press(panel, id);
        }
    return 0;
}
