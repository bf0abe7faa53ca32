// The task-file reader: the line grammar, the step table with its maxima, and the
// plot series derived from it once the whole file has been read.
#include "task_file.h"

#include "decimal.h"
#include "ini_reader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>

namespace {

constexpr std::string_view separators = " \t\r\n";

// The next field of `rest`, which moves past it; empty when no field is left.
std::string_view next_field(std::string_view &rest) {
    const std::size_t start = rest.find_first_not_of(separators);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(separators), rest.size());
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

// A field read as far as it is a decimal number (0 when it does not start with one);
// false when the number overflows a double.
bool read_value(std::string_view field, double &value) {
    const decimal_prefix number = read_decimal_prefix(field);
    value = number.value;
    return !number.overflow;
}

bool contains_any(std::string_view field, std::initializer_list<std::string_view> marks) {
    return std::any_of(marks.begin(), marks.end(),
                       [&](std::string_view mark) { return field.find(mark) != std::string_view::npos; });
}

// Whether the field starts with a whole number (optional sign, digits) that is not 0.
// Only zero or not matters, so no digit count can overflow.
bool leading_integer_is_nonzero(std::string_view field) {
    std::size_t at = !field.empty() && (field[0] == '+' || field[0] == '-') ? 1 : 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at)
        if (field[at] != '0')
            return true;
    return false;
}

bool has_on(std::string_view f) { return contains_any(f, {"ON", "oN", "On", "on"}); }
bool has_clr(std::string_view f) { return contains_any(f, {"CLR", "Clr", "clr"}); }
bool has_ru(std::string_view f) { return contains_any(f, {"RU", "rU", "Ru", "ru"}); }
bool has_ri(std::string_view f) { return contains_any(f, {"RI", "rI", "Ri", "ri"}); }

// The mode of a step from its fifth field (empty when there is none). Each later
// mark overrides the earlier ones.
int8_t step_mode(std::string_view field, int32_t model_number) {
    const bool present = !field.empty();
    int8_t mode = 0;
    if (is_early_model(model_number)) {
        mode = present && leading_integer_is_nonzero(field) ? 1 : 0;
        if (has_on(field))
            mode = 1;
    } else {
        mode = 3;
        if (has_ru(field))
            mode = 4;
        if (has_ri(field))
            mode = 5;
    }
    if (has_clr(field))
        mode = 2;
    return mode;
}

// The level a step holds as the instrument runs it: its own, except a CLR step
// (mode 2), which keeps the level before it.
struct held_level {
    double volt = 0.0, curr = 0.0;
};

// The level before step 0: where a cycle comes back from, the level of the last step
// that sets one (0 when every step is a CLR step).
held_level level_before_first(const task &t) {
    for (int i = t.step_count - 1; i >= 0; --i)
        if (t.steps[i].mode != 2)
            return {t.steps[i].volt, t.steps[i].curr};
    return {};
}

// Points 2i+1 and 2i+2 draw step i: an edge at its start from the level before it,
// then its level (or a ramp from the level before it) to its end. Point 0 starts the
// drawing at the level the last step leaves, which is where a cycle comes back from.
// A CLR step is drawn as the instrument runs it, as the sequence page draws it: it
// holds the level before it (and takes no time, write_time_points).
void write_series(task &t) {
    const int n = t.step_count;
    write_time_points(t, 0.0);
    if (n == 0) {
        t.reg_points[0] = t.max_reg;
        t.volt_points[0] = t.curr_points[0] = 0.0;
        return;
    }
    held_level before = level_before_first(t);
    t.reg_points[0] = t.steps[0].reg;
    t.volt_points[0] = before.volt;
    t.curr_points[0] = before.curr;
    for (int i = 0; i < n; ++i) {
        const task_step &step = t.steps[i];
        const held_level level = step.mode == 2 ? before : held_level{step.volt, step.curr};
        const int start = 2 * i + 1, end = 2 * i + 2;
        t.reg_points[start] = step.reg;
        t.reg_points[end] = i + 1 < n ? t.steps[i + 1].reg : t.max_reg;
        t.volt_points[start] = step.mode == 4 ? before.volt : level.volt;
        t.volt_points[end] = level.volt;
        t.curr_points[start] = step.mode == 5 ? before.curr : level.curr;
        t.curr_points[end] = level.curr;
        before = level;
    }
}

// The next line of `in` into `text`, without its end: a line ends with LF, CR LF or a
// lone CR, so a file saved with any of them reads line by line. False at the end.
bool next_line(std::istream &in, std::string &text) {
    text.clear();
    std::istream::int_type c = 0;
    bool any = false;
    while ((c = in.get()) != std::istream::traits_type::eof()) {
        any = true;
        if (c == '\n')
            return true;
        if (c == '\r') {
            if (in.peek() == '\n')
                in.get();
            return true;
        }
        text.push_back(static_cast<char>(c));
    }
    return any;
}

} // namespace

void write_time_points(task &t, double default_time) {
    t.time_points[0] = 0.0;
    double now = 0.0; // the drawn time
    for (int i = 0; i < t.step_count; ++i) {
        const task_step &step = t.steps[i];
        t.time_points[2 * i + 1] = now;
        now += drawn_step_time(step.mode, step.time, default_time);
        t.time_points[2 * i + 2] = now;
    }
}

task_line read_task_line(std::string_view line, int32_t model_number, task_step &step) {
    // A NUL byte ends the text of its line: what follows it is never a field.
    line = line.substr(0, line.find('\0'));
    if (!line.empty() && line.front() == '#')
        return task_line::skipped;
    std::string_view rest = line;
    const std::string_view reg = next_field(rest);
    if (reg.empty())
        return task_line::skipped;
    double reg_value = 0;
    if (!read_value(reg, reg_value) || !(reg_value >= FIRST_TASK_REGISTER && reg_value <= LAST_TASK_REGISTER))
        return task_line::invalid;
    step.reg = static_cast<int32_t>(reg_value); // toward zero: 11.9 is register 11

    double *values[] = {&step.volt, &step.curr, &step.time};
    for (double *value : values) {
        const std::string_view field = next_field(rest);
        if (field.empty() || !read_value(field, *value))
            return task_line::invalid;
    }
    step.mode = step_mode(next_field(rest), model_number);
    return task_line::step;
}

task_outcome read_task(std::istream &in, int32_t model_number, task &out) {
    out.step_count = 0;
    out.total_time = 0.0;
    out.max_volt = out.max_curr = 0.0;
    out.max_reg = FIRST_TASK_REGISTER;
    out.min_reg = LAST_TASK_REGISTER;

    std::string text;
    long number = 0;
    while (next_line(in, text)) {
        std::string_view line = text;
        if (++number == 1)
            line = skip_byte_order_mark(line);
        task_step step;
        const task_line kind = read_task_line(line, model_number, step);
        if (kind == task_line::skipped)
            continue;
        if (kind == task_line::invalid)
            return {task_status::invalid_line, number};
        if (out.step_count == TASK_CAPACITY)
            return {task_status::too_many_steps, number};
        const double total = out.total_time + step.time;
        if (!std::isfinite(total)) // finite times whose sum overflows
            return {task_status::invalid_line, number};
        out.total_time = step.end_time = total;
        step.line = number;
        out.max_volt = std::max(out.max_volt, step.volt);
        out.max_curr = std::max(out.max_curr, step.curr);
        out.max_reg = std::max(out.max_reg, step.reg);
        out.min_reg = std::min(out.min_reg, step.reg);
        out.steps[out.step_count++] = step;
    }
    if (in.bad())
        return {task_status::unreadable, number};
    out.max_reg += 1;
    write_series(out);
    return {task_status::accepted, 0};
}

task_outcome read_task_file(const std::string &path, int32_t model_number, task &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {task_status::unreadable, 0};
    return read_task(in, model_number, out);
}
