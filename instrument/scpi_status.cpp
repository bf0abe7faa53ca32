/*
 * Records errors and answers the status queries. push_error stores an entry as ready reply text
 * and sets a bit in the event register, while status_byte is worked out afresh from the queue, the
 * registers and the caller's flag, so there is no copy to keep in step. Reading the queue or the
 * event register removes what was read, which can change the next status byte.
 */
#include "scpi_status.h"

#include "scpi.h"

namespace sim {
namespace {

const char *const no_error = "0,\"No error\"";

// The event register bit of an error's class.
int event_bit(int code) {
    if (code <= -100 && code > -200)
        return ESR_CME;
    if (code <= -200 && code > -300)
        return ESR_EXE;
    if (code <= -400 && code > -500)
        return ESR_QYE;
    return ESR_DDE; // -300 to -399, and the instrument's own
}

// A refused mask leaves the field as it was. For the service enable, 255 is stored as 255 & ~0x40
// = 191.
setting_status take_mask(long long mask, int &field, int ignored_bits) {
    if (mask < 0 || mask > 255)
        return setting_status::out_of_range;
    field = static_cast<int>(mask) & ~ignored_bits;
    return setting_status::accepted;
}

} // namespace

std::string error_entry(int code, const char *message) {
    return std::to_string(code) + "," + quoted(message);
}

void scpi_status::push_error(const scpi_error &error) {
    event_register_ |= event_bit(error.code);
    // The seventeenth error overwrites the sixteenth entry, so the fifteen oldest survive; its
    // class bit was set above and is not lost.
    if (errors_.size() >= ERROR_QUEUE_SIZE) {
        event_register_ |= event_bit(queue_overflow.code);
        errors_.back() = error_entry(queue_overflow.code, queue_overflow.message);
        return;
    }
    errors_.push_back(error_entry(error.code, error.message));
}

std::string scpi_status::next_error() {
    if (errors_.empty())
        return no_error;
    std::string entry = std::move(errors_.front());
    errors_.pop_front();
    return entry;
}

std::string scpi_status::all_errors() {
    if (errors_.empty())
        return no_error;
    std::string all;
    for (const std::string &entry : errors_)
        all += (all.empty() ? "" : ",") + entry;
    errors_.clear();
    return all;
}

int scpi_status::read_event_register() {
    const int value = event_register_;
    event_register_ = 0;
    return value;
}

setting_status scpi_status::set_event_enable(long long mask) { return take_mask(mask, event_enable_, 0); }

setting_status scpi_status::set_service_enable(long long mask) {
    return take_mask(mask, service_enable_, STB_MSS);
}

int scpi_status::status_byte(bool message_available) const {
    int byte = 0;
    if (!errors_.empty())
        byte |= STB_EAV;
    if (message_available)
        byte |= STB_MAV;
    if (event_register_ & event_enable_)
        byte |= STB_ESB;
    // Comes last because it sums up the bits set above: a queued error with enable 0x04 gives
    // 0x44.
    if (byte & service_enable_)
        byte |= STB_MSS;
    return byte;
}

void scpi_status::clear() {
    errors_.clear();
    event_register_ = 0;
}

} // namespace sim
