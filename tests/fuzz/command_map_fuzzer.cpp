// libFuzzer harness: any bytes as a command-map file. Every command the map gives,
// with any payload, is one line: nothing in a map or a payload can add a second
// command to what goes to the instrument.
#include "command_map.h"
#include "fuzz_file.h"
#include "payload_width.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool one_line(const std::string &command) {
    return !command.empty() && command.find_first_of("\r\n") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string file = fuzz_file("map_fuzz", ".map", data, size);
    if (file.empty())
        return 0;
    command_map map;
    std::vector<std::string> problems;
    if (!map.read_file(file, problems))
        return 0;
    if (!one_line(map.identify()) || !one_line(map.next_error())) {
        std::fprintf(stderr, "the identity or error query is not one line\n");
        __builtin_trap();
    }
    for (const event_shape &shape : event_shapes()) {
        const std::size_t width = payload_width(shape.kind);
        const auto payload = std::make_unique<unsigned char[]>(width);
        std::memset(payload.get(), 0x41, width);
        const std::optional<std::string> command = map.command_for(shape.event_id, payload.get());
        if (command && !one_line(*command)) {
            std::fprintf(stderr, "%s: the command is not one line\n", shape.name);
            __builtin_trap();
        }
    }
    return 0;
}
