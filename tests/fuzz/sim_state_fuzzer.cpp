// libFuzzer harness: any bytes as the simulator's state file. A file that is read
// keeps every register and setup within the instrument's rules, and what is saved
// from it reads back the same; a file that is refused is kept aside, never lost.
#include "fuzz_file.h"
#include "state_file.h"
#include "supply_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string text_of(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void broken(const char *rule) {
    std::fprintf(stderr, "%s\n", rule);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string file = fuzz_file("state_fuzz", ".ini", data, size);
    if (file.empty())
        return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    sim::supply model{sim::configuration{}};
    std::string kept_aside;
    if (!sim::load_state(file, model, kept_aside)) {
        const bool kept = !kept_aside.empty() && text_of(kept_aside) == input;
        std::filesystem::remove(kept_aside);
        if (!kept)
            broken("a refused state file was not kept aside whole");
        return 0;
    }
    // Saved and read again, the state is the same: the second save writes the same text.
    const std::string first = file + ".first", second = file + ".second";
    if (!sim::save_state(first, model))
        broken("the state could not be saved");
    sim::supply again{sim::configuration{}};
    if (!sim::load_state(first, again, kept_aside))
        broken("a saved state file was refused");
    if (!sim::save_state(second, again) || text_of(first) != text_of(second))
        broken("a saved state reads back differently");
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    return 0;
}
