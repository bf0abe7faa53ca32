// A benchmark plug-in listed last: once the loop runs, it either quits at once
// (Mode = startup) or turns the Essentials page's automatic refresh on at 0.1 s,
// measures the process's CPU time over 10 s and prints it (Mode = idle).
#include "ini_reader.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_abi.h"

#include "../../plugins/essentials/essentials.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace {

const char *directory = "";
bool idle_mode = false;
int ticks = 0;
double cpu_at_start = 0;
constexpr int QUIT_TIMER = 2;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int essentials_page() {
    for (int handle : panelui::panel_handles())
        if (panelui::find_panel(handle)->title == "Essentials")
            return handle;
    return 0;
}

int tick(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_TIMER_TICK)
        return 0;
    ++ticks;
    if (!idle_mode) {
        quit_user_interface(0);
    } else if (ticks == 1) {
        const int page = essentials_page();
        panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 1);
        panelui::operator_set_value(page, REFRESH_INTERVAL, 0.1);
        cpu_at_start = cpu_seconds();
        set_ctrl_attribute(panel, control, ATTR_INTERVAL, 10.0);
    } else {
        std::printf("idle_cpu_seconds=%.4f\n", cpu_seconds() - cpu_at_start);
        std::fflush(stdout);
        quit_user_interface(0);
    }
    return 0;
}

} // namespace

extern "C" PANEL_EXPORT event_result plugin_init(int32_t, send_event_fn, const char *path) {
    directory = path;
    ini_file ini;
    ini.read_file(std::string(path) + "bench_quit.ini");
    const char *mode = ini.get_string("Bench", "Mode");
    idle_mode = mode && ini_file::same_name(mode, "idle");
    return 0;
}

extern "C" PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t, void *data) {
    if (event_id != 3 || !data)
        return 0;
    const std::string file = std::string(directory) + "bench_quitp.uir";
    int panel = load_panel(*static_cast<int32_t *>(data), file.c_str(), 1);
    if (panel > 0) {
        set_ctrl_attribute(panel, QUIT_TIMER, ATTR_CALLBACK_FUNCTION_POINTER, tick);
        set_ctrl_attribute(panel, QUIT_TIMER, ATTR_ENABLED, 1);
    }
    return 0; // no page
}
