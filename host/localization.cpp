// Translation of texts through language files: the sender's own file first, then
// the host's, else the text itself.
#include "core_data.h"
#include "core_events.h"
#include "format_check.h"
#include "ini_reader.h"

#include <cstdio>
#include <cstring>
#include <string>

ini_file *read_language_file(const char *file_name) {
    auto *file = new ini_file;
    if (!file->read_file(file_name)) {
        delete file;
        return nullptr;
    }
    return file;
}

const char *translate(int32_t source_id, const char *text) {
    if (!text)
        return text;
    // A key cannot hold '=' or a line break, so such texts have no translation.
    if (std::strpbrk(text, "=\n\r"))
        return text;
    // The registry bound, not plugin_count: a plug-in translating from its own
    // plugin_init already has its file, while plugin_count is still 0.
    if (source_id >= 0 && source_id < MAX_PLUGINS) {
        if (ini_file *file = core_data.plugins[source_id].language_file)
            if (const char *value = file->get_string(core_data.language, text))
                return value;
    }
    if (core_data.language_file)
        if (const char *value = core_data.language_file->get_string(core_data.language, text))
            return value;
    return text;
}

const char *translated_format(int32_t source_id, const char *original) {
    auto *translation = reinterpret_cast<const char *>(
        send_event(CORE_TRANSLATE, source_id, CORE_ID, const_cast<char *>(original)));
    return checked_format(original, translation);
}

const char *set_language(const char *name) {
    if (!name)
        return core_data.language;
    // `name` may be (or lie inside) the very buffer this event answers with: copy it
    // out first, so the buffer is never copied onto itself.
    const std::string requested = name;
    std::snprintf(core_data.language, sizeof core_data.language, "%s", requested.c_str());

    char file_name[256];
    delete core_data.language_file;
    core_data.language_file = nullptr;
    if (std::snprintf(file_name, sizeof file_name, "%s.ini", core_data.language) <
        static_cast<int>(sizeof file_name))
        core_data.language_file = read_language_file(file_name);

    for (int32_t i = 0; i < core_data.plugin_count; ++i) {
        plugin_record &plugin = core_data.plugins[i];
        delete plugin.language_file;
        plugin.language_file = nullptr;
        if (std::snprintf(file_name, sizeof file_name, "%s%s.ini", plugin.path, core_data.language) <
            static_cast<int>(sizeof file_name))
            plugin.language_file = read_language_file(file_name);
    }
    send_event(CORE_LANGUAGE_CHANGED, CORE_ID, BROADCAST_ID, nullptr);
    return core_data.language;
}

void reset_core_data() {
    delete core_data.language_file;
    for (plugin_record &plugin : core_data.plugins)
        delete plugin.language_file;
    core_data = core_data_t{};
}
