// libFuzzer harness: any bytes as one reply line of the instrument (the transport cuts
// replies at the line feed), read into the payload of every request the command map
// can name. A reply that is read fills the payload within its width with finite
// numbers or a terminated text; one that is refused leaves the payload as it was.
#include "command_map.h"
#include "payload_width.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void broken(const event_shape &shape, const char *rule) {
    std::fprintf(stderr, "%s: %s\n", shape.name, rule);
    __builtin_trap();
}

bool finite_numbers(const event_shape &shape, const unsigned char *payload) {
    const auto finite_at = [&](std::size_t offset) {
        double v;
        std::memcpy(&v, payload + offset, sizeof v);
        return std::isfinite(v);
    };
    switch (shape.kind) {
    case payload_kind::real: return finite_at(0);
    case payload_kind::step:
        return finite_at(offsetof(step_record, volt)) && finite_at(offsetof(step_record, curr)) &&
               finite_at(offsetof(step_record, time));
    case payload_kind::readings:
        return finite_at(offsetof(readings, reading_1)) && finite_at(offsetof(readings, reading_2)) &&
               finite_at(offsetof(readings, reading_3)) && finite_at(offsetof(readings, reading_4));
    default: return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string reply(reinterpret_cast<const char *>(data), size);
    reply = reply.substr(0, reply.find('\n'));
    for (const event_shape &shape : event_shapes()) {
        if (!shape.answers)
            continue;
        const std::size_t width = payload_width(shape.kind);
        // Exactly the payload's width on the heap: a byte written past it is a finding.
        const auto payload = std::make_unique<unsigned char[]>(width);
        std::memset(payload.get(), 0xA5, width);
        const auto before = std::make_unique<unsigned char[]>(width);
        std::memcpy(before.get(), payload.get(), width);
        if (!write_reply(shape, reply, payload.get())) {
            if (std::memcmp(before.get(), payload.get(), width) != 0)
                broken(shape, "a refused reply changed the payload");
            continue;
        }
        if (shape.kind == payload_kind::text && std::memchr(payload.get(), '\0', width) == nullptr)
            broken(shape, "a text reply is not terminated within its buffer");
        if (!finite_numbers(shape, payload.get()))
            broken(shape, "a reply was read as a number that is not finite");
    }
    return 0;
}
