/*
 * The core's tables and the panel model are reset, then two files are written under the test's
 * folder: the plug-in list and the host's close setting. No plug-in is loaded here, so page_of
 * finds a page only once core_data has been filled.
 */
#include "staged_host.h"

#include "panelui_model.h"

#include <string>

void prepare_staged_host(const temp_dir &dir, const char *simulator_dir) {
    reset_core_data();
    panelui::reset_model();
    // Only the simulator's folder varies: by default its section reads Directory = e2e_simulator,
    // while the module file stays simulator.so.
    dir.write("plugins/plugins.ini",
              std::string("[essentials]\nDirectory = essentials\nModule = essentials.so\n"
                          "[cadence]\nDirectory = cadence\nModule = cadence.so\n"
                          "[routine_plugin]\nDirectory = routine_plugin\nModule = routine_plugin.so\n"
                          "[finetune]\nDirectory = finetune\nModule = finetune.so\n"
                          "[preparer_plugin]\nDirectory = preparer_plugin\n"
                          "Module = preparer_plugin.so\n"
                          "[facility_plugin]\nDirectory = facility_plugin\n"
                          "Module = facility_plugin.so\n"
                          "[console_plugin]\nDirectory = console_plugin\n"
                          "Module = console_plugin.so\n"
                          "[logger]\nDirectory = e2e_logger\nModule = logger.so\n"
                          "[simulator]\nDirectory = ") +
                  simulator_dir + "\nModule = simulator.so\n");
    // Runs end with the operator's close; the question before closing on a live
    // output is turned off, as its check box does, except where a test asks for it.
    dir.write("config/veltra-panel/panelhost.ini", "[Close]\nAskWhileRunning = 0\n");
}

// Names are compared by content, and the first match decides.
int page_of(const char *name) {
    for (int i = 0; i < core_data.plugin_count; ++i)
        if (std::string(core_data.plugins[i].name) == name)
            return core_data.plugins[i].panel;
    return 0;
}
