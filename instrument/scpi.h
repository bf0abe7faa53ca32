// The instrument's command line: SCPI commands and queries, one per line, executed on
// the supply model, with the SCPI error queue. The command set is in docs/scpi.md.
#pragma once

#include "supply_model.h"

#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace sim {

// Longest command line the instrument takes, newline excluded; longer lines are
// refused with -223 "Too much data".
constexpr std::size_t MAX_LINE = 1024;
// Entries the error queue keeps; one more replaces the newest with -350.
constexpr std::size_t ERROR_QUEUE_SIZE = 16;

struct scpi_reply {
    bool query = false;  // the header ended in '?': one reply line is due
    bool failed = false; // an error was queued
    std::string text;    // the reply of a query; the error entry when it failed
};

class scpi_interpreter {
public:
    // `model` must outlive the interpreter. `state_changed` is called after a command
    // that changed what the state file keeps (a stored setup, a register).
    explicit scpi_interpreter(supply &model, std::function<void()> state_changed = {});

    // Executes one line (without its newline) at time `now`.
    scpi_reply execute(std::string_view line, double now);

    // Queues an error that happened outside a command (an overlong line).
    void queue_error(int code, const char *message);

private:
    supply &model_;
    std::function<void()> state_changed_;
    std::deque<std::string> errors_;
};

// A text as SCPI string response data: in double quotes, inner quotes doubled.
std::string quoted(std::string_view text);

} // namespace sim
