// The width of each payload kind of the link's command map, as the contract lays the
// payloads out: the harnesses hand the link buffers of exactly that size, so that a
// byte written past one is a sanitizer finding.
#pragma once

#include "command_map.h"
#include "device_records.h"

#include <cstddef>
#include <cstdint>

inline std::size_t payload_width(payload_kind kind) {
    switch (kind) {
    case payload_kind::none: return 0;
    case payload_kind::real: return sizeof(double);
    case payload_kind::int32: return sizeof(int32_t);
    case payload_kind::int16: return sizeof(int16_t);
    case payload_kind::step: return sizeof(step_record);
    case payload_kind::range: return sizeof(register_range);
    case payload_kind::signals: return sizeof(signal_selection);
    case payload_kind::readings: return sizeof(readings);
    case payload_kind::text: return DEVICE_TEXT_SIZE;
    }
    return 0;
}
