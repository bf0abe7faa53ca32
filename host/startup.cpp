// Start-up of panelhost in a fixed order: language, main window, tab control,
// plug-ins, pages, then the event loop.
#include "close_question.h"
#include "core_data.h"
#include "core_events.h"
#include "modules.h"
#include "panelui.h"

#include <cstdio>
#include <string>

namespace {

int fail_start(const std::string &why) {
    std::fprintf(stderr, "panelhost: %s\n", why.c_str());
    message_popup("Error", why.c_str());
    return 1;
}

} // namespace

// The operator closes the window (its close button, Ctrl+Q): asked first when the
// instrument keeps working after the panel is gone; "No" keeps the window open.
int core_panel_callback(int, int event, void *, int, int) {
    if (event == EVENT_CLOSE && operator_may_close())
        host_stop();
    return 0;
}

void host_stop() {
    if (core_data.panel > 0)
        send_event(CORE_SHUTDOWN, CORE_ID, BROADCAST_ID, nullptr);
    quit_user_interface(0);
}

int host_start(const char *main_panel_file) {
    send_event(CORE_SET_LANGUAGE, CORE_ID, CORE_ID, const_cast<char *>("English"));

    // The main panel lies beside the program, so panelhost starts from any working
    // directory.
    const std::string main_file = main_panel_file ? main_panel_file : get_project_dir() + "/corep.uir";
    core_data.panel = load_panel(VAL_TOP_LEVEL, main_file.c_str(), 1);
    if (core_data.panel < 0)
        return fail_start("Unable to load the main window: " + std::string(panel_load_error()));
    set_panel_attribute(core_data.panel, ATTR_CALLBACK_FUNCTION_POINTER, core_panel_callback);
    core_data.tab_control = tab_convert_from_canvas(core_data.panel, TAB_CANVAS);
    if (core_data.tab_control < 0)
        return fail_start("Unable to make the tab control: control " + std::to_string(TAB_CANVAS) + " of " +
                          main_file + " is not a canvas.");
    display_panel(core_data.panel);

    load_plugins(core_data.plugins);

    for (int32_t i = 0; i < core_data.plugin_count; ++i) {
        int32_t parent = core_data.panel;
        auto page = static_cast<int32_t>(send_event(CORE_CREATE_PANEL, CORE_ID, i, &parent));
        core_data.plugins[i].panel = page;
        if (page > 0)
            tab_add_panels(core_data.panel, core_data.tab_control, 1, {page, 0});
    }
    return 0;
}

int host_main(const char *main_panel_file) {
    int status = host_start(main_panel_file);
    if (status != 0)
        return status;
    run_user_interface();
    return 0;
}
