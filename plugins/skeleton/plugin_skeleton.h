// The behaviour every page plug-in shares: keeping what plugin_init hands over,
// answering CORE_TEST with a popup, and creating the page from its panel file.
// Each plug-in states only its profile; the skeleton is linked into each plug-in,
// so every plug-in keeps its own state.
#pragma once

#include "device_events.h"
#include "panelui.h"
#include "plugin_abi.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

// What plugin_init hands over, and the page. `path` is owned by the host and valid
// for the whole run; the pointer is kept, the text is not copied.
struct plugin_base {
    int32_t plugin_id = -1;
    send_event_fn send_event = nullptr;
    const char *path = "";
    int panel = 0; // page panel handle; 0 before the page is created
};

// One plug-in's row of the shared behaviour.
struct plugin_profile {
    const char *panel_file_format; // "%s<name>p.uir", filled with the plug-in's path
    const char *title_format;      // "<Name> Plugin (id=%ld)", filled with plugin_id, or a plain title
    bool answers_core_test;
    const char *error_format;               // "Unable to load the UIR file %s." [+ "\nStatus: %ld"]
    std::span<const int> callback_controls; // in the order the callback is installed
    ctrl_callback_fn callback;
    panel_callback_fn panel_callback; // may be null
    bool failed_load_yields_zero;     // a failed load leaves panel 0 instead of the code
};

// Size of the popup title; a longer title is cut, never written past the buffer. The
// panel file's name and a failed load's message have no fixed size.
constexpr std::size_t POPUP_TEXT_SIZE = 256;

void plugin_store_init(plugin_base &base, int32_t plugin_id, send_event_fn send_event, const char *path);

// The popup title: the profile's title format filled with plugin_id, or its plain
// title as it stands.
void plugin_title(const plugin_base &base, const plugin_profile &profile, char *title, std::size_t size);

// A popup under the plug-in's title.
void plugin_popup(const plugin_base &base, const plugin_profile &profile, const char *text);

// A message format in the page's language: `original` is the lookup key and the
// format; the translation is used only when it takes the same arguments.
const char *plugin_format(const plugin_base &base, const char *original);

// CORE_TEST: a popup "CORE_TEST event received." under the plug-in's title, for the
// plug-ins that answer it. Returns 0.
event_result plugin_core_test(const plugin_base &base, const plugin_profile &profile);

// A failed load's report: receives the formatted (translated) message. The default
// shows it in a popup under the plug-in's title.
using load_failure_report = void (*)(const char *message);

// CORE_CREATE_PANEL, up to the plug-in's own follow-up: loads the page as a child of
// *parent, reports a failed load, installs the callbacks. Returns base.panel.
int plugin_create_page(plugin_base &base, const plugin_profile &profile, const void *parent,
                       load_failure_report report = nullptr);

// Runs a handler's work so that nothing it throws escapes across the plug-in
// boundary: what throws answers 0. Work that returns nothing answers 0 too.
template <typename Work> event_result plugin_guarded(Work work) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            return 0;
        } else {
            return work();
        }
    } catch (...) {
        return 0;
    }
}

// Sends a device event to every other module (the result is never examined).
void plugin_broadcast(const plugin_base &base, int32_t event_id, void *data);

// Puts `text` on the host's status line (CORE_SET_STATUS); nothing before plugin_init.
void plugin_set_status(const plugin_base &base, const std::string &text);

// Size of a reading's text, terminator included; a longer text is cut.
constexpr std::size_t FIXED_TEXT_SIZE = 256;

// ---- Unknown values (contract/device_events.h) ----
// Every request is preset with a value no instrument answers; a payload that comes
// back unchanged was not answered and is shown as unknown, never as a number.
constexpr double UNKNOWN_REAL = DEVICE_UNKNOWN_REAL;
constexpr int16_t UNKNOWN_INT16 = DEVICE_UNKNOWN_INT16;
constexpr int32_t UNKNOWN_INT32 = DEVICE_UNKNOWN_INT32;
// What a text shows for an unknown reading.
constexpr const char *UNKNOWN_TEXT = "----";

bool is_unknown(double value);
bool is_unknown(int32_t value);
bool is_unknown(int16_t value);

// Shows `value` in a text control with `decimals` digits after the decimal point,
// whatever the locale, never as a negative zero, cut to FIXED_TEXT_SIZE - 1 bytes.
// An unknown value shows as UNKNOWN_TEXT, marked unknown (ATTR_UNKNOWN).
void plugin_show_fixed(int panel, int control, double value, int decimals);

// Shows an answer in a numeric control, lamp or switch: a known value is written and
// the control marked known; an unknown one leaves the value shown and marks it
// unknown (a setting "not confirmed", a gauge without needle). Returns whether the
// value was known.
bool plugin_show_value(int panel, int control, double value);
bool plugin_show_value(int panel, int control, int32_t value);
bool plugin_show_value(int panel, int control, int16_t value);

// Shows a text answer; an empty one (the emptied buffer, unanswered) shows `none`
// greyed as unknown.
void plugin_show_text_answer(int panel, int control, const char *answer, const char *none);

// Asks for the firmware version. The buffer starts with the panel file's name (the
// file format filled with the plug-in's path), as an unanswered request leaves it.
// The version is the decimal number at the start of the answer, after any white
// space, whatever the locale; a text that does not start with a number, or that
// overflows, leaves `version` unchanged.
void plugin_read_firmware_version(const plugin_base &base, const char *panel_file_format,
                                  std::span<char> text, double &version);
