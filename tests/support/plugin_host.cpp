/*
 * A plug-in's module is loaded, its two entry points are looked up, and calls are passed on to
 * them; what the plug-in sends lands in the one shared recording_router. There each event is
 * recorded before an answer from the table may write into the same memory. The router outlives a
 * test, so its records and answers stay until someone removes them, while fresh_copy gives a
 * module state of its own.
 */
#include "plugin_host.h"

#include "core_events.h"
#include "device_events.h"
#include "modules.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

namespace {

// The declared payload width of each device event, as the catalogue gives it.
size_t declared_width(int32_t event_id) {
    // The payload comes as a bare pointer, so the id alone tells how many bytes to copy; too large
    // a width would read past the sender's variable. An event not listed is taken for a double, so
    // a new one with a narrower payload needs a case here or an entry in payload_sizes.
    switch (event_id) {
    case SET_OUTPUT:
    case SET_AUX_INT:
    case SET_INT_SETTING_A:
    case SET_INT_SETTING_B:
    case SET_INT_SETTING_C:
    case SET_INPUT_ACTION:
    case GET_INT_SETTING_B:
    case GET_INPUT_ACTION:
    case GET_OUTPUT_STATE:
    case SEQ_COMMAND:
    case SET_SEQ_SWITCH:
    case SET_SEQ_PARAMETER:
    case GET_SEQ_PARAMETER:
    case GET_STATUS:
    case STORE_SETUP:
    case RECALL_SETUP:
    case GET_MODEL: return sizeof(int32_t);
    case GET_OUTPUT:
    case GET_AUX_INT:
    case GET_INT_SETTING_A:
    case GET_INT_SETTING_C:
    case GET_INT_SETTING_D:
    case GET_SEQ_SWITCH: return sizeof(int16_t);
    case SET_SEQ_STEP:
    case GET_SEQ_STEP: return sizeof(step_record);
    case SET_SEQ_RANGE:
    case GET_SEQ_RANGE: return sizeof(register_range);
    case SET_SIGNAL_SELECTION:
    case GET_SIGNAL_SELECTION: return sizeof(signal_selection);
    case READ_READINGS: return sizeof(readings);
    case INSTRUMENT_STATE: return sizeof(instrument_state_report);
    case GET_INFO_TEXT:
    case GET_AUX_TEXT:
    case GET_FIRMWARE_VERSION:
    case QUERY_COMMAND:
    case WRITE_COMMAND:
    case ACTION_COMMAND:
    case FACILITY_ACTION:
    case REFRESH_SETTINGS: return 0; // texts are recorded as text; these have no payload
    default: return sizeof(double);
    }
}

} // namespace

recording_router &recording_router::instance() {
    // send is handed out as a plain function pointer and carries no context, so it finds its
    // records and answers through this single object.
    static recording_router router;
    return router;
}

event_result recording_router::send(int32_t event_id, int32_t source_id, int32_t target_id, void *data) {
    recording_router &r = instance();
    sent_event e{event_id, source_id, target_id, {}, {}, data == nullptr};
    const bool text_event = event_id == CORE_TRANSLATE || event_id == CORE_SET_STATUS;
    if (data && !text_event) {
        auto size_it = r.payload_sizes.find(event_id);
        size_t size = size_it == r.payload_sizes.end() ? declared_width(event_id) : size_it->second;
        auto *bytes = static_cast<unsigned char *>(data);
        e.payload.assign(bytes, bytes + size);
    }
    if (data && text_event)
        e.text = static_cast<const char *>(data);
    // Stored before the answer runs, so the record holds what the plug-in sent and not what the
    // answer wrote over it.
    r.sent.push_back(e);
    // The answer gets `data` as it came, null included; one made by answer_value or answer_text
    // writes through it, so it suits only events sent with a buffer.
    auto it = r.answers.find(event_id);
    if (it != r.answers.end())
        return it->second(data);
    // With no answer set, a text translates to itself: the caller gets its own pointer back as the
    // result.
    if (event_id == CORE_TRANSLATE)
        return reinterpret_cast<event_result>(data);
    return 0;
}

std::vector<int32_t> recording_router::ids() const {
    std::vector<int32_t> out;
    for (const auto &e : sent)
        out.push_back(e.event_id);
    return out;
}

std::vector<sent_event> recording_router::of(int32_t event_id) const {
    std::vector<sent_event> out;
    for (const auto &e : sent)
        if (e.event_id == event_id)
            out.push_back(e);
    return out;
}

plugin_module::plugin_module(const std::string &name)
    : plugin_module(name, STAGE_DIR "/plugins/" + name + "/" + name + ".so") {}

plugin_module plugin_module::fresh_copy(const std::string &name, const std::string &directory) {
    // The loader knows a module by its file, so a copy is loaded anew.
    const std::string file = directory + "/" + name + ".so";
    std::filesystem::copy_file(STAGE_DIR "/plugins/" + name + "/" + name + ".so", file,
                               std::filesystem::copy_options::overwrite_existing);
    return plugin_module(name, file);
}

plugin_module plugin_module::fresh_copy(const std::string &name) {
    // One directory for the program's copies, removed when it ends; each copy gets a
    // directory of its own, since a file is never overwritten while it is loaded.
    struct copies_dir {
        std::string path;
        copies_dir() {
            // mkdtemp writes the chosen name over the six X's, so it needs a string it may change.
            std::string pattern = (std::filesystem::temp_directory_path() / "modulesXXXXXX").string();
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("cannot make a directory for module copies");
            path = pattern;
        }
        ~copies_dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const copies_dir copies;
    static int count = 0;
    // The number only grows: the first copy goes to <path>/1 and the next to <path>/2, even for
    // the same module name.
    const std::string directory = copies.path + "/" + std::to_string(++count);
    std::filesystem::create_directory(directory);
    return fresh_copy(name, directory);
}

plugin_module::plugin_module(const std::string &name, const std::string &file) : name_(name), file_(file) {
    // Only a failed load throws; whether both entry points were found is for the caller to ask
    // through loaded().
    int module = load_external_module(file.c_str());
    if (module < 0)
        throw std::runtime_error("cannot load " + file + ": " + module_load_error());
    int status = 0;
    init_ = reinterpret_cast<plugin_init_fn>(get_external_module_addr(module, "plugin_init", &status));
    handle_ = reinterpret_cast<handle_event_fn>(get_external_module_addr(module, "handle_event", &status));
}

// Names the staged folder even for a fresh copy, whose own place is given by file().
std::string plugin_module::staged_dir() const { return std::string(STAGE_DIR) + "/plugins/" + name_ + "/"; }

event_result plugin_module::init(int32_t id, const char *path, send_event_fn router) {
    return init_(id, router, path);
}

event_result plugin_module::handle(int32_t event_id, int32_t source_id, void *data) {
    return handle_(event_id, source_id, data);
}
