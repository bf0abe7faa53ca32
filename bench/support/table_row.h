// One row of the benchmark table: | figure | measured | baseline | ratio | goal | met |
// printed and appended to the file named by BENCH_TABLE.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Appends `text` to the file named by the environment variable `variable`, if set.
inline void append_to_env_file(const char *variable, const std::string &text) {
    if (const char *file = std::getenv(variable))
        if (FILE *f = std::fopen(file, "a")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
}

// A line of the notes under the table (BENCH_NOTES).
inline void bench_note(const std::string &line) { append_to_env_file("BENCH_NOTES", line + "\n"); }

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline void table_row(const std::string &figure, const std::string &measured, const std::string &baseline,
                      double ratio, double goal) {
    char row[1024];
    std::snprintf(row, sizeof row, "| %s | %s | %s | %.2f | at most %.2f | %s |\n", figure.c_str(),
                  measured.c_str(), baseline.c_str(), ratio, goal, ratio <= goal ? "met" : "NOT met");
    std::fputs(row, stdout);
    append_to_env_file("BENCH_TABLE", row);
}
