#include "staged_host.h"

#include "modules.h"
#include "panelui_model.h"

#include <filesystem>

void prepare_staged_host(const temp_dir &dir) {
    reset_core_data();
    panelui::reset_model();
    dir.write("plugins/plugins.ini",
              "[essentials]\nDirectory = essentials\nModule = essentials.so\n"
              "[cadence]\nDirectory = cadence\nModule = cadence.so\n"
              "[routine_plugin]\nDirectory = routine_plugin\nModule = routine_plugin.so\n"
              "[simulator]\nDirectory = e2e_simulator\nModule = simulator.so\n");
    // Every run starts from a fresh instrument, whatever an earlier test stored.
    std::error_code ignored;
    std::filesystem::remove(get_project_dir() + "/plugins/e2e_simulator/simulator_state.ini", ignored);
}

int page_of(const char *name) {
    for (int i = 0; i < core_data.plugin_count; ++i)
        if (std::string(core_data.plugins[i].name) == name)
            return core_data.plugins[i].panel;
    return 0;
}
