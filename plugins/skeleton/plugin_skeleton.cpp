/*
 * Gives page plug-ins their common behaviour: keeping the host's callback and path, building
 * titles and messages, loading the panel and showing readings. plugin_store_init has to run first,
 * since the other functions that reach the host call the stored send_event; only plugin_set_status
 * checks it for null. Format strings from a profile or a translation pass through a check against
 * the expected arguments before they are used for formatting. The display helpers share one
 * convention: an unknown value is marked through ATTR_UNKNOWN rather than shown as a number.
 */
#include "plugin_skeleton.h"

#include "core_events.h"
#include "decimal.h"
#include "device_events.h"
#include "format_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

void plugin_store_init(plugin_base &base, int32_t plugin_id, send_event_fn send_event, const char *path) {
    base.plugin_id = plugin_id;
    base.send_event = send_event;
    // A null path becomes an empty text, so it can be formatted with %s later.
    base.path = path ? path : "";
}

void plugin_title(const plugin_base &base, const plugin_profile &profile, char *title, std::size_t size) {
    // A plain title (no conversion) stands as it is; otherwise it takes the index.
    const char *format = format_compatible("", profile.title_format)
                             ? profile.title_format
                             : checked_format("%ld", profile.title_format);
    std::snprintf(title, size, format, static_cast<long>(base.plugin_id));
}

void plugin_popup(const plugin_base &base, const plugin_profile &profile, const char *text) {
    char title[POPUP_TEXT_SIZE];
    plugin_title(base, profile, title, sizeof title);
    message_popup(title, text);
}

// The host returns the translation's address as the event's result; the cast drops const only to
// fit the event's data pointer.
const char *plugin_format(const plugin_base &base, const char *original) {
    const char *translation = reinterpret_cast<const char *>(
        base.send_event(CORE_TRANSLATE, base.plugin_id, CORE_ID, const_cast<char *>(original)));
    return checked_format(original, translation);
}

event_result plugin_core_test(const plugin_base &base, const plugin_profile &profile) {
    if (!profile.answers_core_test)
        return 0;
    plugin_popup(base, profile, "CORE_TEST event received.");
    return 0;
}

int plugin_create_page(plugin_base &base, const plugin_profile &profile, const void *parent,
                       load_failure_report report) {
    // Built to any length: a long install path still loads, and its failure message
    // keeps every line.
    const std::string file = format_text(checked_format("%s", profile.panel_file_format), base.path);
    const int parent_panel = parent ? *static_cast<const int32_t *>(parent) : VAL_TOP_LEVEL;
    // Without a parent nothing is loaded; the error code takes the same path as a failed load.
    const int loaded = parent ? load_panel(parent_panel, file.c_str(), 1) : UIE_BAD_PANEL;
    // Stored even when negative, so on failure the page handle is the error code unless the
    // profile asks for 0.
    base.panel = loaded;

    if (loaded < 0) {
        // The error format may carry "Status: %ld"; a translation is used only when
        // it takes the same arguments, so passing both is always safe.
        const std::string message =
            format_text(plugin_format(base, profile.error_format), file.c_str(), static_cast<long>(loaded));
        if (report)
            report(message.c_str());
        else
            plugin_popup(base, profile, message.c_str());
        if (profile.failed_load_yields_zero)
            base.panel = 0;
    }

    for (int control : profile.callback_controls)
        set_ctrl_attribute(base.panel, control, ATTR_CALLBACK_FUNCTION_POINTER, profile.callback);
    if (profile.panel_callback)
        set_panel_attribute(base.panel, ATTR_CALLBACK_FUNCTION_POINTER, profile.panel_callback);
    return base.panel;
}

void plugin_broadcast(const plugin_base &base, int32_t event_id, void *data) {
    base.send_event(event_id, base.plugin_id, BROADCAST_ID, data);
}

void plugin_set_status(const plugin_base &base, const std::string &text) {
    if (base.send_event)
        base.send_event(CORE_SET_STATUS, base.plugin_id, CORE_ID, const_cast<char *>(text.c_str()));
}

void plugin_read_firmware_version(const plugin_base &base, const char *panel_file_format,
                                  std::span<char> text, double &version) {
    std::snprintf(text.data(), text.size(), checked_format("%s", panel_file_format), base.path);
    plugin_broadcast(base, GET_FIRMWARE_VERSION, text.data());
    // Ends the text even if an answer filled the whole buffer; `text` must not be empty.
    text.back() = '\0';
    std::string_view answer = text.data();
    // For an all-blank answer the search returns npos; the minimum turns that into the full
    // length, so the view becomes empty instead of being cut out of range.
    answer.remove_prefix(std::min(answer.find_first_not_of(" \t\n\v\f\r"), answer.size()));
    const decimal_prefix read = read_decimal_prefix(answer);
    // An answer such as 3.001 followed by words still gives 3.001.
    if (read.length > 0 && !read.overflow)
        version = read.value;
}

// A NaN is unequal even to itself, so a comparison like those for the integers would never match.
bool is_unknown(double value) { return std::isnan(value); }
bool is_unknown(int32_t value) { return value == UNKNOWN_INT32; }
bool is_unknown(int16_t value) { return value == UNKNOWN_INT16; }

void plugin_show_fixed(int panel, int control, double value, int decimals) {
    const bool unknown = is_unknown(value);
    char text[FIXED_TEXT_SIZE];
    if (unknown)
        std::snprintf(text, sizeof text, "%s", UNKNOWN_TEXT);
    else
        format_fixed(value, decimals, text, sizeof text);
    set_ctrl_val(panel, control, text);
    set_ctrl_attribute(panel, control, ATTR_UNKNOWN, unknown ? 1 : 0);
}

namespace {

// Resolves is_unknown by type, so each integer width is compared with its own marker before the
// value is widened to double.
template <typename T> bool show_value(int panel, int control, T value) {
    const bool known = !is_unknown(value);
    if (known)
        set_ctrl_val(panel, control, static_cast<double>(value));
    set_ctrl_attribute(panel, control, ATTR_UNKNOWN, known ? 0 : 1);
    return known;
}

} // namespace

bool plugin_show_value(int panel, int control, double value) { return show_value(panel, control, value); }
bool plugin_show_value(int panel, int control, int32_t value) { return show_value(panel, control, value); }
bool plugin_show_value(int panel, int control, int16_t value) { return show_value(panel, control, value); }

// A null answer counts as empty, and the null test has to come first.
void plugin_show_text_answer(int panel, int control, const char *answer, const char *none) {
    const bool unknown = !answer || answer[0] == '\0';
    set_ctrl_val(panel, control, unknown ? none : answer);
    set_ctrl_attribute(panel, control, ATTR_UNKNOWN, unknown ? 1 : 0);
}
