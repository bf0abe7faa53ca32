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
    // connected line that starts the cycle at the level the last step leaves, each step
    // starting where the line before it ended and ending at its own register and
    // levels, at its own levels unless it ramps that quantity. A CLR step (mode 2)
    // holds the level before it and, over time, takes no time.
    if (n == 0)
        return t.time_points[0] == 0.0 && t.reg_points[0] == t.max_reg && t.volt_points[0] == 0.0 &&
                       t.curr_points[0] == 0.0
                   ? ""
                   : "empty series";
    double volt_before = 0, curr_before = 0;
    for (int i = n - 1; i >= 0; --i)
        if (t.steps[i].mode != 2) {
            volt_before = t.steps[i].volt;
            curr_before = t.steps[i].curr;
            break;
        }
    if (t.time_points[0] != 0.0 || t.reg_points[0] != t.steps[0].reg || t.volt_points[0] != volt_before ||
        t.curr_points[0] != curr_before)
        return "point 0";
    double now = 0;
    for (int i = 0; i < n; ++i) {
        const task_step &s = t.steps[i];
        const bool holds = s.mode == 2;
        const double volt = holds ? volt_before : s.volt, curr = holds ? curr_before : s.curr;
        const int start = 2 * i + 1, end = 2 * i + 2;
        if (t.time_points[start] != now)
            return at("time points", i);
        if (!holds)
            now += s.time;
        if (t.time_points[end] != now)
            return at("time points", i);
        if (t.reg_points[start] != s.reg || (i > 0 && t.reg_points[start - 1] != s.reg))
            return at("register points", i);
        if (t.volt_points[start] != (s.mode == 4 ? volt_before : volt) || t.volt_points[end] != volt)
            return at("voltage points", i);
        if (t.curr_points[start] != (s.mode == 5 ? curr_before : curr) || t.curr_points[end] != curr)
            return at("current points", i);
        volt_before = volt;
        curr_before = curr;
    }
    if (t.reg_points[2 * n] != t.max_reg)
        return "last register point";
    return "";
}
