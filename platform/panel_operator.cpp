// The operator path of the panel model: every operator action, whoever performs it
// (a view's widget or a test), goes through one of these functions. An action that
// comes while a plug-in waits for the outside world is held, answered as taken, and
// performed after the wait, in order with the others held.
#include "panel_model_state.h"
#include "panelui.h"

#include "decimal.h"
#include "range_words.h"

#include <algorithm>
#include <cmath>

namespace panelui {

namespace {

bool takes_typed_entry(const control &c) {
    return c.kind == control_kind::numeric || c.kind == control_kind::text_input;
}

// Ends an edit in progress: the view shows the control as the model holds it again.
void end_edit(int p, int id, control &c) {
    if (!c.editing)
        return;
    c.editing = false;
    c.draft.clear();
    notify(p, id, change::attributes);
}

// A number in an operator's message: as typed for the entry, with the field's
// decimals for its limits.
std::string with_unit(const std::string &number, const control &c) {
    return c.unit.empty() ? number : number + " " + c.unit;
}

// Why the operator's number cannot be entered into `c`; empty when it can.
std::string refusal_of(const control &c, double value) {
    const int decimals = c.type == data_type::int32 ? 0 : std::clamp(c.precision, 0, 17);
    if (std::string why = out_of_range_words(value, c.min, c.max, decimals, c.unit); !why.empty())
        return why;
    if (c.type == data_type::int32 && value != std::trunc(value))
        return with_unit(format_shortest(value), c) + " is not a whole number: not sent";
    return {};
}

// The field keeps its value; the operator reads why at the field and on the status line.
bool refuse(int p, int id, control &c, const std::string &why) {
    c.refusal = why;
    notify(p, id, change::attributes);
    set_status_message(p, why.c_str());
    return false;
}

void take_entry(int p, int id, control &c) {
    if (c.refusal.empty())
        return;
    c.refusal.clear();
    notify(p, id, change::attributes);
}

// An operator entry the control now holds: the view is told, then the callback gets
// EVENT_VAL_CHANGED (when the entry changed the value) and EVENT_COMMIT.
bool entered(int p, int id, bool changed) {
    notify(p, id, change::value);
    if (changed)
        call_control(p, id, EVENT_VAL_CHANGED);
    call_control(p, id, EVENT_COMMIT);
    return true;
}

} // namespace

bool operator_set_value(int p, int id, double value) {
    if (hold_input([=] { operator_set_value(p, id, value); }))
        return true;
    control *c = control_at(p, id);
    if (!c)
        return false;
    end_edit(p, id, *c);
    if (c->dimmed || !c->visible || !c->takes_operator_input() || value != value)
        return false;
    switch (c->kind) {
    case control_kind::numeric:
        if (const std::string why = refusal_of(*c, value); !why.empty())
            return refuse(p, id, *c, why);
        take_entry(p, id, *c);
        value = stored_number(*c, value);
        break;
    case control_kind::toggle: value = value != 0 ? 1 : 0; break;
    case control_kind::ring:
        if (std::none_of(c->items.begin(), c->items.end(),
                         [&](const ring_item &i) { return i.value == value; }))
            return false;
        break;
    default: return false;
    }
    const bool changed = c->value != value;
    c->value = value;
    return entered(p, id, changed);
}

bool operator_set_text(int p, int id, const std::string &text) {
    if (hold_input([=] { operator_set_text(p, id, text); }))
        return true;
    control *c = control_at(p, id);
    if (!c)
        return false;
    end_edit(p, id, *c);
    if (c->dimmed || !c->visible || c->kind != control_kind::text_input)
        return false;
    if (c->max_length > 0 && text.size() > static_cast<std::size_t>(c->max_length))
        return false; // what the operator entered is never cut behind their back
    const bool changed = c->text != text;
    c->text = text;
    return entered(p, id, changed);
}

bool operator_enter_text(int p, int id, const std::string &text) {
    if (hold_input([=] { operator_enter_text(p, id, text); }))
        return true;
    if (!operator_set_text(p, id, text))
        return false;
    call_control(p, id, EVENT_ENTER_KEY);
    return true;
}

bool operator_edit(int p, int id, const std::string &text) {
    if (hold_input([=] { operator_edit(p, id, text); }))
        return true;
    control *c = control_at(p, id);
    if (!c || !takes_typed_entry(*c))
        return false;
    if (c->dimmed || !c->visible) {
        end_edit(p, id, *c); // dimmed or hidden during an edit: the field shows the value again
        return false;
    }
    c->editing = true;
    c->draft = text;
    return true;
}

bool operator_commit(int p, int id) {
    if (hold_input([=] { operator_commit(p, id); }))
        return true;
    control *c = control_at(p, id);
    if (!c || !takes_typed_entry(*c))
        return false;
    if (!c->editing) {
        if (c->dimmed || !c->visible)
            return false;
        call_control(p, id, EVENT_COMMIT);
        return true;
    }
    const std::string typed = std::move(c->draft);
    if (c->kind == control_kind::text_input)
        return operator_set_text(p, id, typed);
    const std::optional<double> number = parse_typed_decimal(typed);
    if (!number) {
        end_edit(p, id, *c);
        return refuse(
            p, id, *c,
            "\"" + typed +
                "\" is not a number (one decimal point or comma, no thousands separators): not sent");
    }
    return operator_set_value(p, id, *number);
}

bool operator_enter(int p, int id, const std::string &text) {
    if (hold_input([=] { operator_enter(p, id, text); }))
        return true;
    return operator_edit(p, id, text) && operator_commit(p, id);
}

bool operator_cancel_edit(int p, int id) {
    if (hold_input([=] { operator_cancel_edit(p, id); }))
        return true;
    control *c = control_at(p, id);
    if (!c || !c->editing)
        return false;
    end_edit(p, id, *c);
    return true;
}

bool operator_press(int p, int id) {
    if (hold_input([=] { operator_press(p, id); }))
        return true;
    control *c = control_at(p, id);
    if (!c || c->dimmed || !c->visible || c->kind != control_kind::button)
        return false;
    call_control(p, id, EVENT_COMMIT);
    return true;
}

bool operator_close(int p) {
    if (hold_input([=] { operator_close(p); }))
        return true;
    if (!panel_at(p))
        return false;
    call_panel(p, EVENT_CLOSE, 0, 0);
    return true;
}

} // namespace panelui
