/*
 * Translates between device events and the text commands of an instrument, driven by a table of
 * event shapes and by templates from a settings file. Reading the file checks each template
 * against its event's shape and keeps those that pass. To send an event, its template is looked up
 * and its placeholders are filled from the payload; the instrument's reply is then parsed by the
 * same shape and written back into the payload. The payload kind in the table is therefore what
 * decides how the untyped payload bytes are read and written in both directions.
 */
#include "command_map.h"

#include "decimal.h"
#include "device_events.h"
#include "ini_reader.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// Payloads arrive as untyped pointers, so the bytes are copied out instead of dereferenced; this
// needs no alignment from the sender. T must be the type the payload really has, because sizeof(T)
// bytes are read.
template <typename T> T read_payload(const void *payload) {
    T value{};
    std::memcpy(&value, payload, sizeof value);
    return value;
}

// Writes exactly sizeof(T) bytes, and T is deduced from the argument. Callers cast the value to
// the payload's own type first; passing a long long for an int32 payload would write past its end.
template <typename T> void write_payload(void *payload, T value) {
    std::memcpy(payload, &value, sizeof value);
}

// The fields a placeholder may name, by payload kind: {} is the whole scalar.
std::vector<std::pair<std::string, std::string>> fields_of(payload_kind kind, const void *p) {
    auto real = [](double v) { return format_shortest(v); };
    auto whole = [](long long v) { return std::to_string(v); };
    // A null payload is allowed: the names come back with empty or zero values, which lets
    // read_file test a template's placeholders without an event. Kinds that are not listed have no
    // fields, so a template for them can hold no placeholder.
    switch (kind) {
    case payload_kind::real: return {{"", p ? real(read_payload<double>(p)) : ""}};
    case payload_kind::int32: return {{"", p ? whole(read_payload<int32_t>(p)) : ""}};
    case payload_kind::int16: return {{"", p ? whole(read_payload<int16_t>(p)) : ""}};
    case payload_kind::step: {
        step_record s = p ? read_payload<step_record>(p) : step_record{};
        return {{"reg", whole(s.reg)},
                {"volt", real(s.volt)},
                {"curr", real(s.curr)},
                {"time", real(s.time)},
                {"mode", whole(s.mode)}};
    }
    case payload_kind::range: {
        register_range r = p ? read_payload<register_range>(p) : register_range{};
        return {{"first", whole(r.first)}, {"last", whole(r.last)}};
    }
    case payload_kind::signals: {
        signal_selection s = p ? read_payload<signal_selection>(p) : signal_selection{};
        return {
            {"signal_1", whole(s.signal_1)}, {"signal_2", whole(s.signal_2)}, {"option", whole(s.option)}};
    }
    default: return {};
    }
}

// Fills the placeholders of `pattern`; nullopt when one is unknown or unclosed.
std::optional<std::string> fill(const std::string &pattern,
                                const std::vector<std::pair<std::string, std::string>> &fields) {
    // One pass from left to right; inserted values are not scanned again. For an int32 payload of
    // 1, "OUTP {}" becomes "OUTP 1": the braces enclose the empty name, which is how a scalar's
    // only field is called.
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        // The name runs to the first closing brace, so braces cannot nest, and there is no escape
        // for a literal opening brace. A closing brace on its own is copied like any other
        // character.
        size_t close = pattern.find('}', i);
        if (close == std::string::npos)
            return std::nullopt;
        std::string name = pattern.substr(i + 1, close - i - 1);
        bool found = false;
        for (const auto &[field, value] : fields)
            if (field == name) {
                out += value;
                found = true;
            }
        if (!found)
            return std::nullopt;
        // Continues at the closing brace; the loop's increment then steps past it.
        i = close;
    }
    return out;
}

// Splits at every comma and keeps empty fields, so "1,,2" gives three parts, "5," gives two and an
// empty reply gives one empty part. Callers rely on the exact count to refuse a reply of the wrong
// form. Quotes get no special treatment here.
std::vector<std::string> split_fields(const std::string &reply) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = reply.find(',', start);
        // For the last field comma is npos, and the oversized length makes substr take the rest of
        // the text. A start equal to the size is still valid and yields an empty part.
        parts.push_back(reply.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// A whole number, also when written as a decimal with nothing after the point.
std::optional<long long> whole_of(const std::string &text, long long min, long long max) {
    std::optional<long long> value = parse_integer(text);
    if (!value) {
        // Second attempt for replies such as "3.0", which counts as 3, while "3.5" is refused by
        // the trunc comparison. fits_int has to come before the cast, since converting a double
        // outside the integer's range is undefined.
        std::optional<double> real = parse_decimal(text);
        if (!real || !fits_int(*real) || std::trunc(*real) != *real)
            return std::nullopt;
        value = static_cast<long long>(*real);
    }
    // The bounds are inclusive and apply to both spellings, so callers may narrow the result to
    // the type whose limits they passed.
    if (*value < min || *value > max)
        return std::nullopt;
    return value;
}

} // namespace

// The table of events a map file may name: the id, the name used as key, the payload kind, and
// whether the event expects an answer. The kind must match what the sender really passes, because
// replies are written by it. Setter and getter can differ: SET_OUTPUT carries an int32, GET_OUTPUT
// an int16, and an int32 written there would overrun the payload.
const std::vector<event_shape> &event_shapes() {
    using k = payload_kind;
    // Built once on the first call and never changed, so the pointers shape_of hands out stay
    // valid.
    static const std::vector<event_shape> shapes = {
        {SET_VOLT_SETPOINT, "SET_VOLT_SETPOINT", k::real, false},
        {SET_VOLT_LIMIT, "SET_VOLT_LIMIT", k::real, false},
        {SET_VOLT_PROTECTION, "SET_VOLT_PROTECTION", k::real, false},
        {SET_CURR_SETPOINT, "SET_CURR_SETPOINT", k::real, false},
        {SET_CURR_LIMIT, "SET_CURR_LIMIT", k::real, false},
        {MEASURE_VOLT, "MEASURE_VOLT", k::real, true},
        {MEASURE_CURR, "MEASURE_CURR", k::real, true},
        {MEASURE_THIRD, "MEASURE_THIRD", k::real, true},
        {SET_OUTPUT, "SET_OUTPUT", k::int32, false},
        {SET_AUX_INT, "SET_AUX_INT", k::int32, false},
        {SET_AUX_REAL, "SET_AUX_REAL", k::real, false},
        {GET_VOLT_MAX, "GET_VOLT_MAX", k::real, true},
        {GET_CURR_MAX, "GET_CURR_MAX", k::real, true},
        {GET_VOLT_SETPOINT, "GET_VOLT_SETPOINT", k::real, true},
        {GET_VOLT_LIMIT, "GET_VOLT_LIMIT", k::real, true},
        {GET_VOLT_PROTECTION, "GET_VOLT_PROTECTION", k::real, true},
        {GET_CURR_SETPOINT, "GET_CURR_SETPOINT", k::real, true},
        {GET_CURR_LIMIT, "GET_CURR_LIMIT", k::real, true},
        {GET_OUTPUT, "GET_OUTPUT", k::int16, true},
        {GET_AUX_INT, "GET_AUX_INT", k::int16, true},
        {GET_AUX_REAL, "GET_AUX_REAL", k::real, true},
        {GET_OUTPUT_STATE, "GET_OUTPUT_STATE", k::int32, true},
        {GET_THIRD_MAX, "GET_THIRD_MAX", k::real, true},
        {SET_INT_SETTING_B, "SET_INT_SETTING_B", k::int32, false},
        {SET_INT_SETTING_A, "SET_INT_SETTING_A", k::int32, false},
        {SET_INT_SETTING_C, "SET_INT_SETTING_C", k::int32, false},
        {SET_SIGNAL_SELECTION, "SET_SIGNAL_SELECTION", k::signals, false},
        {SET_INPUT_ACTION, "SET_INPUT_ACTION", k::int32, false},
        {ACTION_COMMAND, "ACTION_COMMAND", k::none, false},
        {READ_READINGS, "READ_READINGS", k::readings, true},
        {GET_INT_SETTING_A, "GET_INT_SETTING_A", k::int16, true},
        {GET_INT_SETTING_B, "GET_INT_SETTING_B", k::int32, true},
        {GET_INT_SETTING_C, "GET_INT_SETTING_C", k::int16, true},
        {GET_INT_SETTING_D, "GET_INT_SETTING_D", k::int16, true},
        {GET_SIGNAL_SELECTION, "GET_SIGNAL_SELECTION", k::signals, true},
        {GET_INPUT_ACTION, "GET_INPUT_ACTION", k::int32, true},
        {SET_SEQ_STEP, "SET_SEQ_STEP", k::step, false},
        {SEQ_COMMAND, "SEQ_COMMAND", k::int32, false},
        {SET_SEQ_SWITCH, "SET_SEQ_SWITCH", k::int32, false},
        {SET_SEQ_PARAMETER, "SET_SEQ_PARAMETER", k::int32, false},
        {SET_SEQ_RANGE, "SET_SEQ_RANGE", k::range, false},
        {SET_SEQ_DEFAULT_TIME, "SET_SEQ_DEFAULT_TIME", k::real, false},
        {GET_SEQ_STEP, "GET_SEQ_STEP", k::step, true},
        {GET_SEQ_SWITCH, "GET_SEQ_SWITCH", k::int16, true},
        {GET_SEQ_PARAMETER, "GET_SEQ_PARAMETER", k::int32, true},
        {GET_SEQ_RANGE, "GET_SEQ_RANGE", k::range, true},
        {GET_SEQ_DEFAULT_TIME, "GET_SEQ_DEFAULT_TIME", k::real, true},
        {GET_STATUS, "GET_STATUS", k::int32, true},
        {GET_INFO_TEXT, "GET_INFO_TEXT", k::text, true},
        {FACILITY_ACTION, "FACILITY_ACTION", k::none, false},
        {GET_AUX_TEXT, "GET_AUX_TEXT", k::text, true},
        {GET_FIRMWARE_VERSION, "GET_FIRMWARE_VERSION", k::text, true},
        {STORE_SETUP, "STORE_SETUP", k::int32, false},
        {RECALL_SETUP, "RECALL_SETUP", k::int32, false},
        {GET_MODEL, "GET_MODEL", k::int32, true},
    };
    return shapes;
}

const event_shape *shape_of(int32_t event_id) {
    for (const event_shape &shape : event_shapes())
        if (shape.event_id == event_id)
            return &shape;
    return nullptr;
}

// Returns false only when the file cannot be read. Every other fault is appended to `problems` and
// costs just the entry concerned, so a true result can still come with messages and with an
// incomplete or empty map.
bool command_map::read_file(const std::string &file, std::vector<std::string> &problems) {
    ini_file ini;
    if (!ini.read_file(file)) {
        problems.push_back(file + ": cannot be read");
        return false;
    }
    // Cleared only after the file was read, so a failed read leaves the previous templates in use.
    // The identify, error and check queries are not cleared: each keeps its value when its key is
    // absent or refused.
    templates_.clear();
    changed_.clear();
    // The queries of the link's own are sent as one line each: an empty one would send
    // a blank line and wait for a reply that never comes, and a line end inside one
    // would send two commands. Such a value keeps the default.
    auto one_line = [](const char *text) { return *text != '\0' && !std::strpbrk(text, "\r\n"); };
    auto own_query = [&](const char *key, std::string &query) {
        const char *text = ini.get_string("Instrument", key);
        if (text && !one_line(text))
            problems.push_back(file + ": " + key + ": not one line, kept " + query);
        else if (text)
            query = text;
    };
    own_query("Identify", identify_);
    // Read before Check and Changed, because both are compared with the error query in force,
    // including one set by this file.
    own_query("NextError", next_error_);
    if (const char *text = ini.get_string("Instrument", "Check"); text && !one_line(text)) {
        problems.push_back(file + ": Check: not one line, kept " + check_);
    } else if (text) {
        // The check reads a reply, so it must be a query, and never the error queue,
        // whose entries belong to the operator.
        if (std::string(text).find('?') == std::string::npos || text == next_error_)
            problems.push_back(file + ": Check: not a query that leaves every queue alone, kept " + check_);
        else
            check_ = text;
    }
    // Changed has no default to fall back on: when the key is absent or refused, the query stays
    // empty from the clearing above.
    if (const char *text = ini.get_string("Instrument", "Changed")) {
        if (!one_line(text) || std::string(text).find('?') == std::string::npos || text == next_error_)
            problems.push_back(file + ": Changed: not a query that leaves every queue alone, not used");
        else
            changed_ = text;
    }
    const ini_file::section *commands = ini.find_section("Commands");
    if (!commands) {
        problems.push_back(file + ": no [Commands] section");
        return true;
    }
    // Each entry passes its checks in turn, and the first failure reports the line and drops that
    // entry alone. The shape has to be found first, since the later checks depend on it.
    for (const ini_file::item &item : commands->items) {
        auto problem = [&](const std::string &what) {
            problems.push_back(file + ":" + std::to_string(item.line) + ": " + item.key + ": " + what);
        };
        const event_shape *shape = nullptr;
        for (const event_shape &s : event_shapes())
            if (ini_file::same_name(s.name, item.key))
                shape = &s;
        if (!shape) {
            problem("not a device event the map can name");
            continue;
        }
        if (item.value.empty() || item.value.find_first_of("\r\n") != std::string::npos) {
            problem("the command must be one non-empty line");
            continue;
        }
        // An answer needs a query; the query of a step names its register.
        if (shape->answers != (item.value.find('?') != std::string::npos)) {
            problem(shape->answers ? "a request needs a query (a command with '?')"
                                   : "a setting must not be a query");
            continue;
        }
        // Every placeholder must name a field of the payload.
        if (!fill(item.value, fields_of(shape->kind, nullptr))) {
            problem("a placeholder names no field of the payload");
            continue;
        }
        // A later accepted line for the same event replaces the earlier one; a refused line leaves
        // it in place. Whatever is stored has passed a trial fill against its own kind, so
        // "{volt}" can occur in a step's template but not in a plain number's.
        templates_[shape->event_id] = item.value;
    }
    return true;
}

// Gives nullopt when the event has no template, or when the template needs values and the payload
// is null. The payload must be of the kind the table lists for the event. For a step query the
// register is taken from the record that write_reply later completes.
std::optional<std::string> command_map::command_for(int32_t event_id, const void *payload) const {
    auto it = templates_.find(event_id);
    const event_shape *shape = shape_of(event_id);
    if (it == templates_.end() || !shape)
        return std::nullopt;
    // Tested before the payload, so a template without placeholders works with a null payload too.
    if (it->second.find('{') == std::string::npos)
        return it->second; // nothing of the payload goes out (most requests)
    if (!payload)
        return std::nullopt;
    return fill(it->second, fields_of(shape->kind, payload));
}

// Strips one pair of enclosing quotes and turns each doubled quote inside into a single one: "a
// ""b""" becomes a "b". Text that is not enclosed on both sides is returned unchanged.
std::string unquoted(const std::string &reply) {
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (reply.size() < 2 || reply.front() != '"' || reply.back() != '"')
        return reply;
    std::string out;
    // Stops before the closing quote, which also keeps the look at the following character within
    // the text.
    for (size_t i = 1; i + 1 < reply.size(); ++i) {
        out += reply[i];
        if (reply[i] == '"' && reply[i + 1] == '"')
            ++i;
    }
    return out;
}

// Parses a reply by the event's kind and stores it in the payload. Everything is parsed before the
// first write, so when it returns false the payload still holds what the sender preset, such as an
// unknown value. The payload must have the size of its kind, and DEVICE_TEXT_SIZE bytes for text.
bool write_reply(const event_shape &shape, const std::string &reply, void *payload) {
    if (!payload)
        return false;
    const std::vector<std::string> parts = split_fields(reply);
    auto count = [&](size_t n) { return parts.size() == n; };
    switch (shape.kind) {
    case payload_kind::real: {
        std::optional<double> v = count(1) ? parse_decimal(parts[0]) : std::nullopt;
        if (!v)
            return false;
        write_payload(payload, *v);
        return true;
    }
    case payload_kind::int32: {
        std::optional<long long> v = count(1) ? whole_of(parts[0], INT32_MIN, INT32_MAX) : std::nullopt;
        if (!v)
            return false;
        write_payload(payload, static_cast<int32_t>(*v));
        return true;
    }
    case payload_kind::int16: {
        // A wider setting is clamped to the 16 bits the answer has, never wrapped; the
        // type's minimum stands for an unknown value (device_events.h) and is not answered.
        std::optional<long long> v = count(1) ? whole_of(parts[0], INT32_MIN, INT32_MAX) : std::nullopt;
        if (!v)
            return false;
        // 40000 is answered as 32767 and -40000 as -32767. A number outside 32 bits has already
        // been refused by whole_of.
        write_payload(payload, static_cast<int16_t>(*v < INT16_MIN + 1 ? INT16_MIN + 1
                                                    : *v > INT16_MAX   ? INT16_MAX
                                                                       : *v));
        return true;
    }
    case payload_kind::step: {
        // Four fields, in the order voltage, current, time, mode. The register is not part of the
        // reply.
        if (!count(4))
            return false;
        std::optional<double> volt = parse_decimal(parts[0]), curr = parse_decimal(parts[1]),
                              time = parse_decimal(parts[2]);
        std::optional<long long> mode = whole_of(parts[3], INT32_MIN, INT32_MAX);
        if (!volt || !curr || !time || !mode)
            return false;
        // In/out: the register stays as the sender set it, the reserved bytes too.
        auto *step = static_cast<step_record *>(payload);
        step->volt = *volt;
        step->curr = *curr;
        step->time = *time;
        step->mode = static_cast<int32_t>(*mode);
        return true;
    }
    case payload_kind::range: {
        std::optional<long long> first = count(2) ? whole_of(parts[0], INT32_MIN, INT32_MAX) : std::nullopt;
        std::optional<long long> last = count(2) ? whole_of(parts[1], INT32_MIN, INT32_MAX) : std::nullopt;
        if (!first || !last)
            return false;
        write_payload(payload, register_range{static_cast<int32_t>(*first), static_cast<int32_t>(*last)});
        return true;
    }
    case payload_kind::signals: {
        if (!count(3))
            return false;
        std::optional<long long> a = whole_of(parts[0], INT32_MIN, INT32_MAX);
        std::optional<long long> b = whole_of(parts[1], INT32_MIN, INT32_MAX);
        // Checked against 16 bits here, so the cast below loses nothing; an option of 40000
        // refuses the whole reply instead of being clamped.
        std::optional<long long> option = whole_of(parts[2], INT16_MIN, INT16_MAX);
        if (!a || !b || !option)
            return false;
        // Starts from the sender's record and replaces three fields, so anything else in it goes
        // back unchanged.
        signal_selection s = read_payload<signal_selection>(payload);
        s.signal_1 = static_cast<int32_t>(*a);
        s.signal_2 = static_cast<int32_t>(*b);
        s.option = static_cast<int16_t>(*option);
        write_payload(payload, s);
        return true;
    }
    case payload_kind::readings: {
        if (!count(4))
            return false;
        // Collected in a local record, so a bad fourth number does not leave three new readings in
        // the payload.
        readings r{};
        double *fields[] = {&r.reading_1, &r.reading_2, &r.reading_3, &r.reading_4};
        for (size_t i = 0; i < 4; ++i) {
            std::optional<double> v = parse_decimal(parts[i]);
            if (!v)
                return false;
            *fields[i] = *v;
        }
        write_payload(payload, r);
        return true;
    }
    case payload_kind::text: {
        // Uses the whole reply and not the split parts, because a text may itself contain commas.
        std::string text = unquoted(reply);
        // Longer text is cut to DEVICE_TEXT_SIZE - 1 characters and always terminated. The "%s"
        // keeps a percent sign in the reply from being taken as a format.
        std::snprintf(static_cast<char *>(payload), DEVICE_TEXT_SIZE, "%s", text.c_str());
        return true;
    }
    // Nothing to store, so whatever the reply says counts as success.
    case payload_kind::none: return true;
    }
    return false;
}
