// A benchmark plug-in listed last: once the loop runs, it either quits at once
// (Mode = startup) or shows a page whose readings refresh by timer, turns the
// automatic read on at 0.1 s, measures the process's CPU time over 10 s and prints
// it (Mode = essentials or Mode = finetune).
#include "ini_reader.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_abi.h"

#include "../../plugins/essentials/essentials.h"
#include "../../plugins/finetune/finetune.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace {

const char *directory = "";
std::string mode = "startup";
int ticks = 0;
double cpu_at_start = 0;
constexpr int QUIT_TIMER = 2;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int page_titled(const char *title) {
    for (int handle : panelui::panel_handles())
        if (panelui::find_panel(handle)->title == title)
            return handle;
    return 0;
}

// Brings `page` on screen: picks its tab in whichever panel holds the tab control.
void show_page(int page) {
    for (int handle : panelui::panel_handles())
        for (const auto &[id, control] : panelui::find_panel(handle)->controls)
            for (std::size_t i = 0; i < control.pages.size(); ++i)
                if (control.pages[i] == page)
                    panelui::operator_select_tab(handle, id, static_cast<int>(i));
}

// Shows the page of this run's mode and turns its timed readings on at 0.1 s.
void start_readings() {
    if (mode == "finetune") {
        const int page = page_titled("Finetune");
        show_page(page);
        panelui::operator_set_value(page, AUTO_READ_SWITCH, 1);
        panelui::operator_set_value(page, READ_INTERVAL, 0.1);
    } else {
        const int page = page_titled("Essentials");
        show_page(page);
        panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 1);
        panelui::operator_set_value(page, REFRESH_INTERVAL, 0.1);
    }
}

int tick(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_TIMER_TICK)
        return 0;
    ++ticks;
    if (mode == "startup") {
        quit_user_interface(0);
    } else if (ticks == 1) {
        start_readings();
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
    if (const char *text = ini.get_string("Bench", "Mode"))
        mode = text;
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
