// Tests act as a plug-in's host: they load the built module, hand it a recording
// router that answers requests from a table, and call its entry points.
#pragma once

#include "device_records.h"
#include "plugin_abi.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct sent_event {
    int32_t event_id, source_id, target_id;
    std::vector<unsigned char> payload; // bytes of the payload as sent, at its declared width
    std::string text;                   // the payload as text, for text events
    bool null_data = false;             // sent with no payload pointer at all
};

// The router handed to the plug-in. Every send is recorded; a request whose event
// has an answer in the table gets it written into its payload.
class recording_router {
public:
    using answer_fn = std::function<event_result(void *data)>;

    static recording_router &instance();
    static event_result send(int32_t event_id, int32_t source_id, int32_t target_id, void *data);

    void clear() { sent.clear(); }
    void answer(int32_t event_id, answer_fn fn) { answers[event_id] = std::move(fn); }
    template <typename T> void answer_value(int32_t event_id, T value) {
        answers[event_id] = [value](void *data) {
            *static_cast<T *>(data) = value;
            return event_result{0};
        };
    }
    // Answers a text request with `text`, cut to fit the DEVICE_TEXT_SIZE-byte buffer.
    void answer_text(int32_t event_id, std::string text) {
        answers[event_id] = [text](void *data) {
            std::snprintf(static_cast<char *>(data), DEVICE_TEXT_SIZE, "%s", text.c_str());
            return event_result{0};
        };
    }
    // Ids of the events sent, in order (CORE_TRANSLATE included).
    std::vector<int32_t> ids() const;
    // Events with this id, in order.
    std::vector<sent_event> of(int32_t event_id) const;

    std::vector<sent_event> sent;
    std::map<int32_t, answer_fn> answers;
    // Bytes of a payload to record, by event, where they differ from the event's
    // declared width.
    std::map<int32_t, size_t> payload_sizes;
};

// A plug-in module loaded from the staged tree.
class plugin_module {
public:
    explicit plugin_module(const std::string &name); // plugins/<name>/<name>.so
    // A copy of the staged module put in `directory` and loaded from there: a module
    // of its own, with the state it has when the host first loads it.
    static plugin_module fresh_copy(const std::string &name, const std::string &directory);
    // The same, in a directory of its own that lives as long as the test program: what
    // a fixture holds, so that each test starts from fresh module state.
    static plugin_module fresh_copy(const std::string &name);
    event_result init(int32_t id, const char *path, send_event_fn router = recording_router::send);
    event_result handle(int32_t event_id, int32_t source_id, void *data);
    bool loaded() const { return init_ && handle_; }
    std::string staged_dir() const;                   // "<stage>/plugins/<name>/"
    const std::string &file() const { return file_; } // the module file loaded

private:
    plugin_module(const std::string &name, const std::string &file);

    std::string name_, file_;
    plugin_init_fn init_ = nullptr;
    handle_event_fn handle_ = nullptr;
};
