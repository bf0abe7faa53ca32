// Reads a panel file: an INI file with a [Panel] section and one [Control N]
// section per control. The keys are documented in docs/panel-files.md.
#include "decimal.h"
#include "ini_reader.h"
#include "panelui_model.h"

#include <charconv>
#include <optional>
#include <set>
#include <string_view>

namespace panelui {
namespace {

// load_panel indexes a panel's controls in a vector sized by the highest id plus one, so this
// limit also keeps that index to at most 10000 pointers.
constexpr int MAX_CONTROL_ID = 9999;

// One row of the table that turns a Kind text into a control kind. The type is the kind's starting
// data type; a Data key in the same section can replace it.
struct kind_name {
    std::string_view name;
    control_kind kind;
    data_type type;
};

// control_section matches these names through same_name and copies both columns into the control.
// A kind missing here is reported as an unknown control kind, so a new control_kind needs a row
// before panel files can use it.
constexpr kind_name kinds[] = {
    {"numeric", control_kind::numeric, data_type::dbl},
    {"numeric_indicator", control_kind::numeric_indicator, data_type::dbl},
    {"gauge", control_kind::gauge, data_type::dbl},
    {"text_input", control_kind::text_input, data_type::text},
    {"text_indicator", control_kind::text_indicator, data_type::text},
    {"button", control_kind::button, data_type::none},
    {"toggle", control_kind::toggle, data_type::int32},
    {"led", control_kind::led, data_type::int32},
    {"ring", control_kind::ring, data_type::int32},
    {"graph", control_kind::graph, data_type::none},
    {"timer", control_kind::timer, data_type::none},
    {"canvas", control_kind::canvas, data_type::none},
    {"label", control_kind::label, data_type::none},
    {"text_box", control_kind::text_box, data_type::text},
};

// Reads one file into one panel. Each parsing method returns false at the first problem, after
// fail() has stored the message, and its callers pass the false straight up, so error_ describes
// the problem that stopped the reading.
class reader {
public:
    // Nothing is opened here; the path is kept for read() and for the start of each error message.
    reader(const std::string &file) : file_(file) {}

    bool fail(int line, const std::string &why) {
        error_ = file_ + ":" + std::to_string(line) + ": " + why;
        return false;
    }

    // A decimal number with the decimal point, whatever the locale; finite, since
    // "nan", "inf" and overflowing values are not numbers here.
    bool number(const ini_file::item &item, double &out) {
        // The output is assigned after the check, so a bad number leaves the caller's variable as
        // it was.
        std::optional<double> v = parse_decimal(item.value);
        if (!v)
            return fail(item.line, "bad number for " + item.key + ": \"" + item.value + "\"");
        out = *v;
        return true;
    }

    // A decimal whole number that fits an int.
    bool integer(const ini_file::item &item, int &out) {
        // The lower bound is one above the smallest int, so -2147483648 is refused while
        // -2147483647 is accepted.
        std::optional<int> v = parse_int_in(item.value, -2147483647, 2147483647);
        if (!v)
            return fail(item.line, "bad whole number for " + item.key + ": \"" + item.value + "\"");
        out = *v;
        return true;
    }

    // A colour as 0xRRGGBB (or a decimal whole number).
    bool colour(const ini_file::item &item, int &out) {
        std::string_view text = item.value;
        // The size test keeps a bare "0x" out of the hexadecimal branch; it goes to integer()
        // instead.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text.remove_prefix(2);
            unsigned value = 0;
            // from_chars stops at the first character that is not a hex digit, so the end pointer
            // must be compared as well: "0x12G4" parses as 0x12 and is refused because "G4" is
            // left over. "0x1000000" parses completely but is above 0xFFFFFF and is refused too.
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
            if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFFFF)
                return fail(item.line, "bad colour for " + item.key + ": \"" + item.value + "\"");
            out = static_cast<int>(value);
            return true;
        }
        return integer(item, out);
    }

    // Any whole number other than 0 means true, so 2 and -1 switch a flag on just as 1 does.
    bool flag(const ini_file::item &item, bool &out) {
        int v = 0;
        if (!integer(item, v))
            return false;
        out = v != 0;
        return true;
    }

    // MaxLength (text inputs and indicators), History (text inputs), MaxLines (text
    // boxes): whole numbers from 0, on the kinds of control they apply to.
    bool text_limit(const ini_file::item &item, bool applies, int &target) {
        // The caller works out whether the key applies from the control's kind, which
        // control_section has settled before it reads the other keys.
        if (!applies)
            return fail(item.line, item.key + " does not apply to this kind of control");
        if (!integer(item, target))
            return false;
        // The target already holds the negative number here. That does no harm, because the
        // failure makes read_panel_file drop the whole panel.
        if (target < 0)
            return fail(item.line, item.key + " cannot be negative");
        return true;
    }

    // "Label:value|Label:value"
    bool ring_items(const ini_file::item &item, std::vector<ring_item> &out) {
        std::string_view rest = item.value;
        // Each round cuts one entry off the front. A value ending in '|' leaves an empty rest and
        // the loop stops, so "A:1|" is one item, while "A:1||B:2" fails on the empty entry in the
        // middle.
        while (!rest.empty()) {
            size_t bar = rest.find('|');
            std::string_view entry = rest.substr(0, bar);
            rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
            // Searching from the right lets a label contain colons: "Ratio 1:2:5" gives the label
            // "Ratio 1:2" and the value 5.
            size_t colon = entry.rfind(':');
            if (colon == std::string_view::npos)
                return fail(item.line, "ring item without \":value\": \"" + std::string(entry) + "\"");
            // The part after the colon is wrapped as an item of its own, so integer() can parse it
            // and report errors with the key and line of the whole Items entry.
            ini_file::item number_item{item.key, std::string(entry.substr(colon + 1)), item.line};
            ring_item r;
            r.label = std::string(entry.substr(0, colon));
            if (!integer(number_item, r.value))
                return false;
            // Items are added to what is there, so a second Items key in the same section extends
            // the list.
            out.push_back(r);
        }
        return true;
    }

    // A key that is not known fails the whole file, so a misspelt key is reported and not silently
    // ignored.
    bool panel_section(const ini_file::section &s, panel &p) {
        for (const auto &item : s.items) {
            if (ini_file::same_name(item.key, "Title"))
                p.title = item.value;
            else if (ini_file::same_name(item.key, "Width")) {
                if (!integer(item, p.width))
                    return false;
            } else if (ini_file::same_name(item.key, "Height")) {
                if (!integer(item, p.height))
                    return false;
            } else if (ini_file::same_name(item.key, "StatusLine")) {
                if (!integer(item, p.status_line))
                    return false;
                // The id can be checked only once every control has been read, so the line is kept
                // for the message read() may have to give then.
                status_line_line_ = item.line;
            } else
                return fail(item.line, "unknown panel key " + item.key);
        }
        return true;
    }

    // Works in two passes over the items: the first finds Kind, the second applies the remaining
    // keys. Value, MaxLength, History and MaxLines depend on the kind or its data type, so Kind
    // may stand anywhere in the section.
    bool control_section(const ini_file::section &s, control &c) {
        // Points into the section's own item, which outlives this call. When Kind is given more
        // than once, the last one counts.
        const char *kind = nullptr;
        for (const auto &item : s.items)
            if (ini_file::same_name(item.key, "Kind"))
                kind = item.value.c_str();
        if (!kind)
            return fail(s.line, "control without Kind");
        bool known = false;
        for (const auto &k : kinds) {
            if (ini_file::same_name(k.name, kind)) {
                c.kind = k.kind;
                c.type = k.type;
                known = true;
            }
        }
        if (!known)
            return fail(s.line, std::string("unknown control kind \"") + kind + "\"");

        // Parsers put their result here and the check at the end of the loop body leaves on false;
        // the message is already stored by then.
        bool ok = true;
        for (const auto &item : s.items) {
            auto is = [&](std::string_view key) { return ini_file::same_name(item.key, key); };
            double d = 0;
            if (is("Kind"))
                continue;
            else if (is("Name"))
                c.name = item.value;
            else if (is("Label"))
                c.label = item.value;
            else if (is("Unit"))
                c.unit = item.value;
            else if (is("Data")) {
                // Changes the data type alone and leaves the kind, so a numeric control can hold
                // int32 values. "int" and "int32" mean the same.
                if (ini_file::same_name(item.value, "double"))
                    c.type = data_type::dbl;
                else if (ini_file::same_name(item.value, "int32") || ini_file::same_name(item.value, "int"))
                    c.type = data_type::int32;
                else
                    return fail(item.line, "unknown data type \"" + item.value + "\"");
            } else if (is("Left"))
                ok = integer(item, c.left);
            else if (is("Top"))
                ok = integer(item, c.top);
            else if (is("Width"))
                ok = integer(item, c.width);
            else if (is("Height"))
                ok = integer(item, c.height);
            else if (is("MoveRight") || is("MoveDown") || is("GrowWidth") || is("GrowHeight")) {
                ok = number(item, d);
                // Written as a negated range test, so that a value which compares false with
                // everything would be refused as well.
                if (ok && !(d >= 0 && d <= 1))
                    return fail(item.line, item.key + " is a share from 0 to 1");
                (is("MoveRight")   ? c.move_right
                 : is("MoveDown")  ? c.move_down
                 : is("GrowWidth") ? c.grow_width
                                   : c.grow_height) = d;
            } else if (is("Min"))
                ok = number(item, c.min);
            else if (is("Max"))
                ok = number(item, c.max);
            else if (is("Increment"))
                ok = number(item, c.increment);
            else if (is("Precision"))
                ok = integer(item, c.precision);
            else if (is("Value")) {
                // Uses the type as it stands at this key: text controls take the value verbatim,
                // the others parse it as a number.
                if (c.type == data_type::text)
                    c.text = item.value;
                else
                    ok = number(item, c.value);
            } else if (is("Dimmed"))
                ok = flag(item, c.dimmed);
            else if (is("Visible"))
                ok = flag(item, c.visible);
            else if (is("Interval"))
                ok = number(item, c.interval);
            else if (is("Enabled"))
                ok = flag(item, c.enabled);
            else if (is("Items"))
                ok = ring_items(item, c.items);
            else if (is("OnText"))
                c.on_text = item.value;
            else if (is("OffText"))
                c.off_text = item.value;
            else if (is("Color"))
                ok = colour(item, c.on_color);
            else if (is("XLabel"))
                c.x_axis.caption = item.value;
            else if (is("YLabel"))
                c.y_axis.caption = item.value;
            else if (is("XMin") || is("XMax") || is("YMin") || is("YMax")) {
                ok = number(item, d);
                axis &a = (is("XMin") || is("XMax")) ? c.x_axis : c.y_axis;
                // Giving either bound makes the axis manual; the bound that is not given keeps its
                // default.
                a.manual = true;
                ((is("XMin") || is("YMin")) ? a.min : a.max) = d;
            } else if (is("XPrecision"))
                ok = integer(item, c.x_precision);
            else if (is("MaxLength"))
                ok = text_limit(item, c.takes_text_limit(), c.max_length);
            else if (is("History"))
                ok = text_limit(item, c.kind == control_kind::text_input, c.history_size);
            else if (is("MaxLines"))
                ok = text_limit(item, c.kind == control_kind::text_box, c.max_lines);
            else if (is("Y2Label"))
                c.y2_axis.caption = item.value;
            else if (is("Y2Min") || is("Y2Max")) {
                ok = number(item, d);
                c.y2_axis.manual = true;
                (is("Y2Min") ? c.y2_axis.min : c.y2_axis.max) = d;
            } else if (is("MaxPoints")) {
                int points = 0;
                if (!integer(item, points))
                    return false;
                // Checked before the conversion to size_t, where -1 would turn into a huge bound.
                if (points < 0)
                    return fail(item.line, "MaxPoints below 0");
                c.max_plot_points = static_cast<std::size_t>(points);
            } else
                return fail(item.line, "unknown control key " + item.key);
            if (!ok)
                return false;
        }
        // Checks that involve several keys wait until the loop is done, because the keys may come
        // in any order.
        if (c.min > c.max)
            return fail(s.line, "Min is above Max");
        // The negated comparison also refuses an interval that is not a number. The lower limit
        // matters to advance_time, which moves a timer on by its interval after each tick and
        // would not get past an interval of 0.
        if (c.kind == control_kind::timer && !(c.interval >= MIN_TIMER_INTERVAL))
            return fail(s.line, "a timer needs an Interval of at least 0.001 s");
        // A starting value outside the range is moved to the nearer bound and is not an error:
        // with Min 0 and Max 10, a Value of 12 becomes 10.
        if (c.is_numeric() && (c.value < c.min || c.value > c.max))
            c.value = c.value < c.min ? c.min : c.max;
        // Done last because MaxLength or MaxLines may follow Value in the section.
        c.fit_text();
        return true;
    }

    // Reads sections in file order, [Panel] anywhere among them. The panel passed in is filled
    // step by step and is incomplete after a failure, which is why read_panel_file hands over a
    // local one.
    bool read(panel &p) {
        ini_file ini;
        if (!ini.read_file(file_))
            return fail(0, "cannot open the panel file");
        bool have_panel = false;
        std::set<int> ids;
        for (const auto &s : ini.sections()) {
            if (ini_file::same_name(s.name, "Panel")) {
                if (have_panel)
                    return fail(s.line, "a second [Panel] section");
                have_panel = true;
                if (!panel_section(s, p))
                    return false;
                continue;
            }
            std::string_view name = s.name;
            constexpr std::string_view prefix = "Control ";
            // A name no longer than the prefix leaves no room for an id, so "Control" alone is
            // reported as an unknown section.
            if (name.size() <= prefix.size() ||
                !ini_file::same_name(name.substr(0, prefix.size()), "Control"))
                return fail(s.line, "unknown section [" + s.name + "]");
            // The id is wrapped as an item so that integer() checks it; a section such as [Control
            // x] then gets an error carrying the section's line.
            ini_file::item id_item{"control id", std::string(name.substr(prefix.size())), s.line};
            control c;
            if (!integer(id_item, c.id))
                return false;
            if (c.id <= 0 || c.id > MAX_CONTROL_ID)
                return fail(s.line, "control ids run from 1 to " + std::to_string(MAX_CONTROL_ID));
            // insert() reports through second whether the id was new. Without this test the later
            // section would silently replace the earlier control in the map.
            if (!ids.insert(c.id).second)
                return fail(s.line, "duplicate control id " + std::to_string(c.id));
            if (!control_section(s, c))
                return false;
            p.controls[c.id] = std::move(c);
        }
        if (!have_panel)
            return fail(0, "no [Panel] section");
        // Looked up after the loop because the named control may come later in the file than
        // [Panel]. An id of 0 means the panel has no status line.
        if (p.status_line != 0) {
            auto line = p.controls.find(p.status_line);
            if (line == p.controls.end() || line->second.type != data_type::text)
                return fail(status_line_line_, "StatusLine names no text control of the panel");
            p.status = line->second.text; // the window's own message until it has a newer one
        }
        return true;
    }

    // Public because read_panel_file takes the message from here after a failure.
    std::string error_;

private:
    // Line of the StatusLine key, set by panel_section and used by read() if the id turns out to
    // name no text control.
    int status_line_line_ = 0;
    std::string file_;
};

} // namespace

bool read_panel_file(const std::string &path, panel &out, std::string &error) {
    reader r(path);
    // Everything is read into a local panel that is moved out on success, so a failed read leaves
    // the caller's panel untouched. The error text is in turn written on failure alone.
    panel p;
    p.file = path;
    if (!r.read(p)) {
        error = r.error_;
        return false;
    }
    out = std::move(p);
    return true;
}

} // namespace panelui
