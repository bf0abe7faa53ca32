// The command map: which instrument command answers each device event. It is read
// from a file (veltra.map for our instrument), so that another instrument family
// needs a new map, not new code. The payload layouts are the contract's; the map
// only says what to send and which reply to expect.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The payload of a device event, as the contract lays it out.
enum class payload_kind { none, real, int32, int16, step, range, signals, readings, text };

struct event_shape {
    int32_t event_id;
    const char *name;
    payload_kind kind;
    bool answers; // "out" or "in/out": the reply goes into the payload
};

// Every device event the map may name, QUERY_COMMAND, WRITE_COMMAND and
// REFRESH_SETTINGS excepted (the first two pass their text through).
const std::vector<event_shape> &event_shapes();
const event_shape *shape_of(int32_t event_id);

class command_map {
public:
    // Reads a map file: section [Commands], one key per event name, the command as
    // the value, with placeholders for the payload's fields; section [Instrument]
    // with Identify (the identity query), NextError (the error queue query) and Check
    // (the idle check: a query that changes nothing and takes nothing off a queue), and
    // Changed when the instrument has one (a query answering 1 once after another
    // client changed a setting, and clearing it).
    // Problems are listed in `problems` (file and line); the lines that are sound
    // are kept. False when the file cannot be read.
    bool read_file(const std::string &file, std::vector<std::string> &problems);

    // The command for `event_id` with the payload's fields filled in, or nullopt
    // when the map has none (the event is then left unanswered).
    std::optional<std::string> command_for(int32_t event_id, const void *payload) const;

    const std::string &identify() const { return identify_; }
    const std::string &next_error() const { return next_error_; }
    const std::string &check() const { return check_; }
    const std::string &changed() const { return changed_; } // empty: none

private:
    std::map<int32_t, std::string> templates_;
    std::string identify_ = "*IDN?";
    std::string next_error_ = "SYST:ERR?";
    std::string check_ = "*OPC?";
    std::string changed_;
};

// Writes the reply of the instrument into the payload at exactly its declared
// width. False (and the payload untouched) when the reply cannot be read as that
// payload.
bool write_reply(const event_shape &shape, const std::string &reply, void *payload);

// A reply text: a SCPI string loses its quotes (doubled inner quotes become one).
std::string unquoted(const std::string &reply);
