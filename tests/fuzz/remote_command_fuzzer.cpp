// libFuzzer harness: any bytes as a remote command from the broker, the first line the
// topic's last level ("voltage", "current", "output") and the rest the payload, checked
// against the limits the second byte picks. An accepted command carries a finite value
// within its range (or an output of 0 or 1); every answer is printable ASCII only, so
// nothing the sender wrote can reach a status line or a reply as a control character.
#include "remote_command.h"

#include "device_events.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

[[noreturn]] void broken(const char *rule) {
    std::fprintf(stderr, "%s\n", rule);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t end = input.find('\n');
    const std::string setting = input.substr(0, end);
    const std::string payload = end == std::string::npos ? std::string() : input.substr(end + 1);
    remote_limits limits;
    if (size > 1 && data[1] % 3 == 1) {
        limits.volt_max = 30;
        limits.curr_max = 5;
    } else if (size > 1 && data[1] % 3 == 2) {
        limits.volt_max = 0;
    }
    const remote_decision d = check_remote_command(setting, payload, limits);
    for (char c : d.description)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            broken("an answer carries a byte that is not printable ASCII");
    if (!d.accepted)
        return 0;
    switch (d.event_id) {
    case SET_VOLT_SETPOINT:
        if (!std::isfinite(d.value) || d.value < 0 || !(d.value <= limits.volt_max))
            broken("an accepted voltage lies outside its range");
        break;
    case SET_CURR_SETPOINT:
        if (!std::isfinite(d.value) || d.value < 0 || !(d.value <= limits.curr_max))
            broken("an accepted current lies outside its range");
        break;
    case SET_OUTPUT:
        if (d.output != 0 && d.output != 1)
            broken("an accepted output is neither on nor off");
        break;
    default: broken("an accepted command names no set event");
    }
    return 0;
}
