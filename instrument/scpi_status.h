// The instrument's status reporting, as IEEE 488.2 and SCPI define it: the error
// queue, the Standard Event Status Register with its enable register, and the status
// byte with its service request enable register. docs/scpi.md has the register table.
#pragma once

#include "supply_model.h"

#include <cstddef>
#include <deque>
#include <string>

namespace sim {

// Entries the error queue keeps; one more replaces the newest with -350.
constexpr std::size_t ERROR_QUEUE_SIZE = 16;

// Bits of the Standard Event Status Register.
constexpr int ESR_OPC = 0x01; // operation complete: set by *OPC
constexpr int ESR_QYE = 0x04; // query error (-400 to -499)
constexpr int ESR_DDE = 0x08; // device-dependent error (-300 to -399)
constexpr int ESR_EXE = 0x10; // execution error (-200 to -299)
constexpr int ESR_CME = 0x20; // command error (-100 to -199)
constexpr int ESR_PON = 0x80; // power on: set when the instrument starts

// Bits of the status byte.
constexpr int STB_EAV = 0x04; // error queue not empty
constexpr int STB_MAV = 0x10; // a reply waits in the output queue
constexpr int STB_ESB = 0x20; // an enabled bit of the event register is set
constexpr int STB_MSS = 0x40; // master summary: an enabled bit of the status byte is set

// An error of SCPI's numbered list; `message` is a string literal.
struct scpi_error {
    int code;
    const char *message;
};

// An error queue entry, and a failed query's reply: `code,"message"`.
std::string error_entry(int code, const char *message);

class scpi_status {
public:
    // A fresh instrument: empty queue, PON set, both enable registers 0.
    scpi_status() = default;

    // Queues `error` and sets its class's bit in the event register.
    void push_error(const scpi_error &error);
    // The oldest entry, taken out of the queue; `0,"No error"` when it is empty.
    std::string next_error();
    // Every entry, oldest first, separated by commas, and the queue emptied;
    // `0,"No error"` when it is empty.
    std::string all_errors();
    std::size_t error_count() const { return errors_.size(); }

    void operation_complete() { event_register_ |= ESR_OPC; }
    // *ESR?: the event register, cleared by reading it.
    int read_event_register();
    int event_enable() const { return event_enable_; }
    int service_enable() const { return service_enable_; }
    // 0 to 255; refused otherwise. Bit 6 of the service request enable is ignored.
    setting_status set_event_enable(long long mask);
    setting_status set_service_enable(long long mask);
    // *STB?: the status byte; `message_available` is MAV, a reply waiting to be sent.
    int status_byte(bool message_available) const;
    // *CLS: empties the queue and clears the event register (not the enable registers).
    void clear();

private:
    std::deque<std::string> errors_;
    int event_register_ = ESR_PON;
    int event_enable_ = 0;
    int service_enable_ = 0;
};

// The errors the command line reports.
inline constexpr scpi_error syntax_error{-102, "Syntax error"};
inline constexpr scpi_error data_type_error{-104, "Data type error"};
inline constexpr scpi_error parameter_not_allowed{-108, "Parameter not allowed"};
inline constexpr scpi_error missing_parameter{-109, "Missing parameter"};
inline constexpr scpi_error undefined_header{-113, "Undefined header"};
inline constexpr scpi_error invalid_suffix{-131, "Invalid suffix"};
inline constexpr scpi_error settings_conflict{-221, "Settings conflict"};
inline constexpr scpi_error out_of_range{-222, "Data out of range"};
inline constexpr scpi_error too_much_data{-223, "Too much data"};
inline constexpr scpi_error illegal_value{-224, "Illegal parameter value"};
inline constexpr scpi_error queue_overflow{-350, "Queue overflow"};

} // namespace sim
