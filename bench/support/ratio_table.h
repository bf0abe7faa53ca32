// Runs the registered benchmarks and turns their times into rows of a markdown
// table: each figure a ratio to a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class time_collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime() *
                                                    benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                                    benchmark::GetTimeUnitMultiplier(run.time_unit);
                for (const auto &[name, counter] : run.counters)
                    counters[run.benchmark_name() + "/" + name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds; // real time per iteration
    std::map<std::string, double> counters;
};

// Appends one row to the file named by BENCH_TABLE (and prints it):
// | figure | measured | baseline | ratio | goal | met |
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

inline std::string nanos(double ns) {
    char text[64];
    if (ns >= 1e6)
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else if (ns >= 1e3)
        std::snprintf(text, sizeof text, "%.2f µs", ns / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    return text;
}
