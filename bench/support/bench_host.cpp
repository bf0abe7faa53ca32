/*
 * Builds a temporary working directory with its own plug-in list, starts the host in it, and then
 * answers lookups of pages and event counts. The lookups depend on a successful start, since they
 * read core_data or send events to the loaded modules. The start changes the working directory and
 * environment of the whole process.
 */
#include "bench_host.h"

#include "core_events.h"
#include "ini_reader.h"
#include "modules.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

bool start_bench_host(const std::function<void(const std::string &dir)> &prepare) {
    char pattern[] = "/tmp/panelbenchXXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0)
        return false;
    // The user's own folders stay out of it: no list of theirs, no state written there.
    setenv("XDG_CONFIG_HOME", (std::string(pattern) + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (std::string(pattern) + "/state").c_str(), 1);
    if (system("mkdir -p plugins") != 0)
        return false;
    // Every page of the deployed tree, in its order; then the simulator with the
    // benchmark setup and the event counter.
    ini_file staged;
    if (!staged.read_file(STAGE_DIR "/plugins/plugins.ini"))
        return false;
    std::ofstream list("plugins/plugins.ini");
    // The staged simulator is skipped because the list gets its own simulator section last.
    for (const auto &section : staged.sections())
        if (!ini_file::same_name(section.name, "simulator"))
            list << "[" << section.name << "]\nDirectory = " << staged.get_string(section.name, "Directory")
                 << "\nModule = " << staged.get_string(section.name, "Module") << "\n";
    list << "[simulator]\nDirectory = bench_simulator\nModule = simulator.so\n"
            "[counter]\nDirectory = bench_counter\nModule = bench_counter.so\n";
    // Flushes the list to disk before prepare or the host can read it.
    list.close();
    if (prepare)
        prepare(pattern);
    const std::string main_panel = get_project_dir() + "/corep.uir";
    return host_start(main_panel.c_str()) == 0;
}

int page_of(const char *name) {
    for (int i = 0; i < core_data.plugin_count; ++i)
        if (std::string(core_data.plugins[i].name) == name)
            return core_data.plugins[i].panel;
    // No module has this name; callers take a page of 0 or less as failure.
    return 0;
}

int counter_index() {
    // A writable array, because the event's data pointer is not const.
    char name[] = "counter";
    return static_cast<int>(send_event(CORE_FIND_PLUGIN, CORE_ID, CORE_ID, name));
}

long events_counted() {
    return static_cast<long>(send_event(COUNTER_QUERY, CORE_ID, counter_index(), nullptr));
}
