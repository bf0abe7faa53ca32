// Task files: a plain-text list of sequence steps, one per line, read into a task
// that the task page draws and uploads into the instrument's registers.
//
// A line whose very first character is "#" is a comment; fields are separated by runs
// of spaces, tabs, carriage returns and line feeds; a line without fields is skipped.
// Every other line is a step: register (11.0 to 255.0, truncated toward zero),
// voltage, current, time, and an optional mode word; further fields are ignored.
// Numbers are read as far as they are decimal numbers (a field that does not start
// with one reads 0); a value that overflows a double rejects the line.
#pragma once

#include "device_records.h"
#include "model_rules.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

constexpr int TASK_CAPACITY = 245; // one step for each register 11..255
constexpr int TASK_SERIES_SIZE = 2 * TASK_CAPACITY + 1;
constexpr int FIRST_TASK_REGISTER = 11;
constexpr int LAST_TASK_REGISTER = 255;

struct task_step {
    int32_t reg = 0;
    double volt = 0, curr = 0, time = 0;
    double end_time = 0; // running sum of the times up to and including this step
    int8_t mode = 0;     // step mode code 0..5
    long line = 0;       // the file's line it was read from, counting from 1
};

// A whole task file: the steps in file order, the maxima kept beside them and the
// plot series of its two graphs (2 n + 1 points for n steps, the first point closing
// the cycle at the level of the last step).
struct task {
    task_step steps[TASK_CAPACITY];
    int32_t step_count = 0;
    double total_time = 0.0;
    double max_volt = 0.0, max_curr = 0.0; // never below 0.0
    int32_t max_reg = FIRST_TASK_REGISTER; // largest register + 1 after a complete read
    int32_t min_reg = LAST_TASK_REGISTER;
    double volt_points[TASK_SERIES_SIZE] = {};
    double curr_points[TASK_SERIES_SIZE] = {};
    double time_points[TASK_SERIES_SIZE] = {};
    int32_t reg_points[TASK_SERIES_SIZE] = {};
};

// The instrument's record of a step; the reserved bytes are zero.
inline step_record record_of(const task_step &s) {
    step_record record{};
    record.reg = s.reg;
    record.volt = s.volt;
    record.curr = s.curr;
    record.time = s.time;
    record.mode = s.mode;
    return record;
}

// The X values of the series over time: each step spans its time; a time of exactly
// 0 spans `default_time`, the instrument's default step time, as the instrument runs
// the step and the sequence page draws it; a CLR step (mode 2) spans none. The reader
// writes them with a default time of 0; the task page again with the instrument's.
void write_time_points(task &t, double default_time);

enum class task_line { step, skipped, invalid };

// Reads one line (without its line end); a NUL byte ends the line's text. A step
// line fills `step` (reg, volt, curr, time and mode; end_time is left to the caller).
task_line read_task_line(std::string_view line, int32_t model_number, task_step &step);

enum class task_status {
    accepted,
    invalid_line,   // a line is not a step: "Invalid file format."
    too_many_steps, // more than TASK_CAPACITY steps
    unreadable,     // the file cannot be opened or read
};

struct task_outcome {
    task_status status = task_status::accepted;
    long line = 0; // the line that rejected the file, counting from 1
};

// Reads a whole task from `in` into `out`, which starts afresh. On any status but
// `accepted`, `out` holds a partial read that nothing may show or upload: callers
// read into scratch storage and keep it only when it was accepted.
task_outcome read_task(std::istream &in, int32_t model_number, task &out);

// The same from a file; a file that cannot be opened or read (missing, a directory,
// no permission) is `unreadable`.
task_outcome read_task_file(const std::string &path, int32_t model_number, task &out);
