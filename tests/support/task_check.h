// What every accepted task must satisfy, whatever file it was read from: shared by
// the reader's tests and its fuzzer, so both hold a task to the same rules.
#pragma once

#include "task_file.h"

#include <algorithm>
#include <cmath>
#include <string>

// The first rule the accepted task `t`, read for `model`, breaks; empty when it
// keeps them all.
inline std::string task_fault(const task &t, int32_t model) {
    const auto at = [](const char *what, int i) { return std::string(what) + " at " + std::to_string(i); };
    if (t.step_count < 0 || t.step_count > TASK_CAPACITY)
        return "step count " + std::to_string(t.step_count);
    const int n = t.step_count;
    double total = 0, largest_volt = 0, largest_curr = 0;
    int32_t largest_reg = FIRST_TASK_REGISTER, smallest_reg = LAST_TASK_REGISTER;
    for (int i = 0; i < n; ++i) {
        const task_step &s = t.steps[i];
        if (s.reg < FIRST_TASK_REGISTER || s.reg > LAST_TASK_REGISTER)
            return at("register out of range", i);
        if (!std::isfinite(s.volt) || !std::isfinite(s.curr) || !std::isfinite(s.time))
            return at("value not finite", i);
        const bool early_mode = s.mode >= 0 && s.mode <= 2, later_mode = s.mode >= 2 && s.mode <= 5;
        if (is_early_model(model) ? !early_mode : !later_mode)
            return at("mode of the other model", i);
        total += s.time;
        if (s.end_time != total)
            return at("end time", i);
        largest_volt = std::max(largest_volt, s.volt);
        largest_curr = std::max(largest_curr, s.curr);
        largest_reg = std::max(largest_reg, s.reg);
        smallest_reg = std::min(smallest_reg, s.reg);
    }
    if (!std::isfinite(t.total_time) || t.total_time != total)
        return "total time";
    if (t.max_volt != largest_volt || t.max_curr != largest_curr)
        return "maxima of the values";
    if (t.max_reg != largest_reg + 1 || t.min_reg != smallest_reg)
        return "register range";

    // The series, by the shape of the graph rather than by recomputing it (the
    // reader's tests hold the exact points in a table worked out by hand): one
    // connected line that starts the cycle at the last step's levels, each step
    // ending at its own end time, register and levels, and starting where the line
    // before it ended, at its own levels unless it ramps that quantity.
    if (n == 0)
        return t.time_points[0] == 0.0 && t.reg_points[0] == t.max_reg && t.volt_points[0] == 0.0 &&
                       t.curr_points[0] == 0.0
                   ? ""
                   : "empty series";
    const task_step &last = t.steps[n - 1];
    if (t.time_points[0] != 0.0 || t.reg_points[0] != t.steps[0].reg || t.volt_points[0] != last.volt ||
        t.curr_points[0] != last.curr)
        return "point 0";
    for (int i = 0; i < n; ++i) {
        const task_step &s = t.steps[i];
        const int start = 2 * i + 1, end = 2 * i + 2;
        if (t.time_points[start] != t.time_points[start - 1] || t.time_points[end] != s.end_time)
            return at("time points", i);
        if (t.reg_points[start] != s.reg || (i > 0 && t.reg_points[start - 1] != s.reg))
            return at("register points", i);
        if (t.volt_points[end] != s.volt ||
            t.volt_points[start] != (s.mode == 4 ? t.volt_points[start - 1] : s.volt))
            return at("voltage points", i);
        if (t.curr_points[end] != s.curr ||
            t.curr_points[start] != (s.mode == 5 ? t.curr_points[start - 1] : s.curr))
            return at("current points", i);
    }
    if (t.reg_points[2 * n] != t.max_reg)
        return "last register point";
    return "";
}
