// One row of the benchmark table: | figure | measured | baseline | ratio | goal | met |
// printed and appended to the file named by BENCH_TABLE.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline void table_row(const std::string &figure, const std::string &measured, const std::string &baseline,
                      double ratio, double goal) {
    char row[1024];
    std::snprintf(row, sizeof row, "| %s | %s | %s | %.2f | at most %.2f | %s |\n", figure.c_str(),
                  measured.c_str(), baseline.c_str(), ratio, goal, ratio <= goal ? "met" : "NOT met");
    std::fputs(row, stdout);
    if (const char *file = std::getenv("BENCH_TABLE"))
        if (FILE *f = std::fopen(file, "a")) {
            std::fputs(row, f);
            std::fclose(f);
        }
}
