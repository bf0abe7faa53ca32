// The harnesses' scratch files: readers that take a path get the input written to a
// file of this process's own, under the temporary directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

// Writes the input to "<tmp>/<stem>_<pid><suffix>" and returns that path ("" when
// it cannot be written).
inline std::string fuzz_file(const char *stem, const char *suffix, const uint8_t *data, size_t size) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              (std::string(stem) + "_" + std::to_string(getpid()) + suffix))
                                 .string();
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f)
        return "";
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written ? file : "";
}
