#include "plugin_host.h"

#include "core_events.h"
#include "modules.h"

#include <cstring>
#include <stdexcept>

recording_router &recording_router::instance() {
    static recording_router router;
    return router;
}

event_result recording_router::send(int32_t event_id, int32_t source_id, int32_t target_id, void *data) {
    recording_router &r = instance();
    sent_event e{event_id, source_id, target_id, {}, {}};
    if (data && event_id != CORE_TRANSLATE) {
        auto size_it = r.payload_sizes.find(event_id);
        size_t size = size_it == r.payload_sizes.end() ? sizeof(double) : size_it->second;
        auto *bytes = static_cast<unsigned char *>(data);
        e.payload.assign(bytes, bytes + size);
    }
    if (data && event_id == CORE_TRANSLATE)
        e.text = static_cast<const char *>(data);
    r.sent.push_back(e);
    auto it = r.answers.find(event_id);
    if (it != r.answers.end())
        return it->second(data);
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

plugin_module::plugin_module(const std::string &name) : name_(name) {
    const std::string file = staged_dir() + name + ".so";
    int module = load_external_module(file.c_str());
    if (module < 0)
        throw std::runtime_error("cannot load " + file + ": " + module_load_error());
    int status = 0;
    init_ = reinterpret_cast<plugin_init_fn>(get_external_module_addr(module, "plugin_init", &status));
    handle_ = reinterpret_cast<handle_event_fn>(get_external_module_addr(module, "handle_event", &status));
}

std::string plugin_module::staged_dir() const { return std::string(STAGE_DIR) + "/plugins/" + name_ + "/"; }

event_result plugin_module::init(int32_t id, const char *path, send_event_fn router) {
    return init_(id, router, path);
}

event_result plugin_module::handle(int32_t event_id, int32_t source_id, void *data) {
    return handle_(event_id, source_id, data);
}
