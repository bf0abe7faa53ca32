// Loads the plug-ins of the plug-in list into the registry.
#include "core_data.h"
#include "format_check.h"
#include "ini_reader.h"
#include "modules.h"
#include "panelui.h"
#include "user_dirs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char *TWICE =
    "The plug-in of the section [%s] is already loaded; it is not loaded a second time.";

// Shows the translation of `original` (when its conversions match) formatted with
// the arguments, in a popup titled "Error".
template <typename... Args> void report(const char *original, Args... args) {
    std::string text = format_text(translated_format(CORE_ID, original), args...);
    message_popup("Error", text.c_str());
}

// Formats into a fixed buffer; false when the text does not fit (never cut a path
// into another path).
template <typename... Args>
bool format_path(char *buffer, std::size_t size, const char *format, Args... args) {
    int n = std::snprintf(buffer, size, format, args...);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// Calls the plug-in's plugin_init; false when it threw.
bool started(plugin_record &plugin, int32_t slot) {
    try {
        plugin.plugin_init(slot, send_event, plugin.path);
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "panelhost: plugin_init of [%s] threw: %s\n", plugin.name, e.what());
    } catch (...) {
        std::fprintf(stderr, "panelhost: plugin_init of [%s] threw\n", plugin.name);
    }
    return false;
}

bool is_file(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct list_entry {
    const char *section, *directory, *module; // null directory or module: not given
};

// The list's sections in order; with an instrument chosen for this run, the simulator
// and the SCPI link are left out and the chosen one comes last, as an instrument does.
std::vector<list_entry> list_entries(const ini_file &list, const char *instrument) {
    std::vector<list_entry> entries;
    const bool chosen = instrument && *instrument;
    for (int j = 1; j <= list.section_count(); ++j) {
        const char *section = list.section_name(j);
        if (chosen &&
            (ini_file::same_name(section, "simulator") || ini_file::same_name(section, "scpi_link")))
            continue;
        entries.push_back(
            {section, list.get_string(section, "Directory"), list.get_string(section, "Module")});
    }
    if (chosen) {
        if (ini_file::same_name(instrument, "simulator"))
            entries.push_back({"simulator", "simulator", "simulator.so"});
        else
            entries.push_back({"scpi_link", "scpi_link", "scpi_link.so"});
    }
    return entries;
}

} // namespace

std::string plugin_list_path() {
    if (std::string user = user_config_dir() + "/plugins.ini"; is_file(user))
        return user;
    if (is_file("plugins/plugins.ini"))
        return "plugins/plugins.ini";
    return get_project_dir() + "/plugins/plugins.ini";
}

int load_plugins(plugin_record *table) {
    const std::string program_dir = get_project_dir();

    // The list file's object lives for the whole run, like the modules it names.
    auto *list = new ini_file;
    list->read_file(plugin_list_path());

    // What the registry already holds: a plug-in loaded twice would receive its own
    // broadcasts, and one that answers them can recurse without end.
    std::vector<std::string> loaded_sections;
    std::vector<int> loaded_modules;

    int32_t slot = 0;
    for (const list_entry &entry : list_entries(*list, core_data.instrument)) {
        const char *section = entry.section, *directory = entry.directory, *module = entry.module;
        if (slot == MAX_PLUGINS) {
            report("Too many plug-ins: the section [%s] and the ones after it are not loaded.", section);
            break;
        }
        plugin_record &plugin = table[slot];
        if (std::ranges::any_of(loaded_sections, [&](const std::string &name) {
                return ini_file::same_name(name, section);
            })) {
            report(TWICE, section);
            continue;
        }
        if (!directory || !module) {
            report("The section [%s] of the plug-in list has no Directory or no Module.", section);
            continue;
        }
        char module_path[260];
        if (!format_path(plugin.path, sizeof plugin.path, "%s/plugins/%s/", program_dir.c_str(), directory) ||
            !format_path(module_path, sizeof module_path, "%s%s", plugin.path, module)) {
            plugin.path[0] = '\0';
            report("The path of the plug-in [%s] is too long.", section);
            continue;
        }

        set_dir(plugin.path);
        int module_id = load_external_module(module_path);
        if (module_id < 0) {
            std::fprintf(stderr, "panelhost: %s\n", module_load_error());
            report("Unable to load the module %s.", module_path);
            continue;
        }
        if (std::ranges::find(loaded_modules, module_id) != loaded_modules.end()) {
            report(TWICE, section);
            continue;
        }
        int status = 0;
        plugin.plugin_init =
            reinterpret_cast<plugin_init_fn>(get_external_module_addr(module_id, "plugin_init", &status));
        if (!plugin.plugin_init) {
            report("Unable to get the required function plugin_init()\nfrom module %s.\nStatus: %ld",
                   module_path, static_cast<long>(status));
            continue;
        }
        plugin.handle_event =
            reinterpret_cast<handle_event_fn>(get_external_module_addr(module_id, "handle_event", &status));
        std::snprintf(plugin.name, sizeof plugin.name, "%.50s", section);

        char language_path[256];
        plugin.language_file = nullptr;
        if (format_path(language_path, sizeof language_path, "%s%s.ini", plugin.path, core_data.language))
            plugin.language_file = read_language_file(language_path);

        // No exception crosses the C ABI: a plug-in whose plugin_init throws anyway is
        // treated as one that cannot start, and its slot goes to the next section.
        if (!started(plugin, slot)) {
            report("The plug-in [%s] could not start: plugin_init() of module %s failed. It is not loaded.",
                   section, module_path);
            delete plugin.language_file;
            plugin.language_file = nullptr;
            plugin.plugin_init = nullptr;
            plugin.handle_event = nullptr;
            continue;
        }
        loaded_sections.emplace_back(section);
        loaded_modules.push_back(module_id);
        ++slot;
    }
    core_data.plugin_count = slot;
    set_dir(program_dir.c_str());
    return 0;
}
