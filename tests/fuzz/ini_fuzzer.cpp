// libFuzzer harness: any bytes through the INI reader and its look-ups.
#include "ini_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ini_file ini;
    ini.read_text(std::string_view(reinterpret_cast<const char *>(data), size));
    for (int n = 1; n <= ini.section_count(); ++n)
        for (const auto &item : ini.sections()[static_cast<size_t>(n - 1)].items)
            ini.get_string(ini.section_name(n), item.key);
    return 0;
}
