// Runs the registered benchmarks and turns their times into rows of a markdown
// table: each figure a ratio to a baseline measured in the same run.
#pragma once

#include "table_row.h"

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
