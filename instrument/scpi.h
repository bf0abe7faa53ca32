// The instrument's command line: SCPI program messages, one per line, executed on the
// supply model, with the IEEE 488.2 status reporting. A message holds one or more
// commands separated by ';'; docs/scpi.md has the syntax and the command set.
#pragma once

#include "scpi_status.h"
#include "supply_model.h"

#include <functional>
#include <string>
#include <string_view>

namespace sim {

// Longest message the instrument takes, newline excluded; a longer one is refused
// with -223 "Too much data".
constexpr std::size_t MAX_LINE = 1024;

struct scpi_reply {
    bool query = false;  // the message held a query: exactly one reply line is due
    bool failed = false; // an error was queued
    // The reply line of a message with queries: one reply per query, separated by ';'
    // (a query that failed answers its error entry). Otherwise the first error entry
    // when a command failed, or empty.
    std::string text;
};

class scpi_interpreter {
public:
    // `model` must outlive the interpreter. `state_changed` is called after a command
    // that changed what the state file keeps (a stored setup, a register).
    explicit scpi_interpreter(supply &model, std::function<void()> state_changed = {});

    // Executes one message (without its newline) at time `now`.
    scpi_reply execute(std::string_view line, double now);

    // Queues an error that happened outside a command.
    void queue_error(int code, const char *message) { status_.push_error({code, message}); }

    const scpi_status &status() const { return status_; }

private:
    supply &model_;
    std::function<void()> state_changed_;
    scpi_status status_;
};

// A text as SCPI string response data: in double quotes, inner quotes doubled.
std::string quoted(std::string_view text);

} // namespace sim
