// The host's one global record: the plug-in registry, the main window and the
// current language.
#pragma once

#include "plugin_abi.h"

#include <cstdint>
#include <string>

class ini_file;

constexpr int MAX_PLUGINS = 30;
constexpr int PLUGIN_NAME_SIZE = 51;  // section name cut to 50 characters
constexpr int PLUGIN_PATH_SIZE = 261; // "<program dir>/plugins/<Directory>/"
constexpr int LANGUAGE_NAME_SIZE = 52;
constexpr int INSTRUMENT_NAME_SIZE = 16;

struct plugin_record {
    char name[PLUGIN_NAME_SIZE];
    // Handed to plugin_init and never changed afterwards: plug-ins keep the pointer.
    char path[PLUGIN_PATH_SIZE];
    int32_t panel;                // page panel from CORE_CREATE_PANEL; 0 until then
    handle_event_fn handle_event; // null: the plug-in receives no events
    plugin_init_fn plugin_init;   // never null in a registered entry
    ini_file *language_file;      // owned by the host; null when none is loaded
};

struct core_data_t {
    plugin_record plugins[MAX_PLUGINS]; // entries 0..plugin_count-1 are valid
    int32_t plugin_count;               // written once, at the end of loading
    int32_t panel;                      // main window panel
    int32_t tab_control;                // tab control made from the main panel's canvas
    ini_file *language_file;            // the host's language file, may be null
    char language[LANGUAGE_NAME_SIZE];  // current language, empty until first set
    // The instrument's plug-in for this run, "simulator" or "scpi_link", which replaces
    // either of them in the plug-in list; empty: the list decides.
    char instrument[INSTRUMENT_NAME_SIZE];
};

extern core_data_t core_data;

// Main panel controls.
constexpr int TAB_CANVAS = 2;
constexpr int STATUS_TEXT = 3;
constexpr int INSTRUMENT_LAMP = 4;
constexpr int INSTRUMENT_TEXT = 5;

// Loads every module of the plug-in list into `table` (core_data.plugins) and calls
// plugin_init; sets plugin_count. Returns 0. The list is the user's plugins.ini in
// the user's configuration folder, else plugins/plugins.ini of the working directory,
// else the one installed beside the program; core_data.instrument replaces its
// instrument.
int load_plugins(plugin_record *table);
// The plug-in list's path, chosen as load_plugins says.
std::string plugin_list_path();

// The router and the host core's handler.
event_result send_event(int32_t event_id, int32_t source_id, int32_t target_id, void *data);
event_result core_handle_event(int32_t event_id, int32_t source_id, void *data);

// Localization, answered by the host core.
const char *translate(int32_t source_id, const char *text);
const char *set_language(const char *name);
// Reads the language file of the current language into a new object, or null.
ini_file *read_language_file(const char *file_name);
// Translates `original` for `source_id` and keeps the translation only when its
// conversions match the original's.
const char *translated_format(int32_t source_id, const char *original);

// Start-up in the fixed order, then the loop. Returns the process exit status.
// The main panel is `main_panel_file`, by default corep.uir beside the program.
int host_main(const char *main_panel_file = nullptr);
// The start-up alone, without the loop (benchmarks): 0, or 1 when it failed.
int host_start(const char *main_panel_file = nullptr);
int core_panel_callback(int panel, int event, void *callback_data, int event_data1, int event_data2);
// Ends the run without a question (SIGINT, SIGTERM): the pages shut down (once the
// main window exists) and the loop ends.
void host_stop();

// Forgets every plug-in and language file (tests).
void reset_core_data();
