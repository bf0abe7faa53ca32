// The panel model: every panel and control, the one operator path, timers on a
// virtual clock, popups through a presenter and the event loop through a driver.
#include "decimal.h"
#include "panel_model_state.h"
#include "panelui.h"
#include "panelui_model.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <filesystem>

namespace panelui {

// The kinds an operator can change or press. Any kind not listed, such as a gauge, an led or a
// text box, answers false, so a new input kind must be added here.
bool control::takes_operator_input() const {
    switch (kind) {
    case control_kind::numeric:
    case control_kind::text_input:
    case control_kind::button:
    case control_kind::toggle:
    case control_kind::ring: return true;
    default: return false;
    }
}

// The kinds whose Min and Max matter: the range attributes are accepted for these alone, and the
// file reader moves their starting value into the range. Toggles, leds and rings hold numbers too
// but have no range.
bool control::is_numeric() const {
    return kind == control_kind::numeric || kind == control_kind::numeric_indicator ||
           kind == control_kind::gauge;
}

// A text box is left out because its text is bounded by a number of lines, not by bytes.
bool control::takes_text_limit() const {
    return kind == control_kind::text_input || kind == control_kind::text_indicator;
}

namespace {

// The length of the longest start of `text` within `limit` bytes that ends on a
// character (UTF-8) boundary.
std::size_t fitting_length(const std::string &text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // text[n] is the first byte that would be cut off. While it is a continuation byte (10xxxxxx)
    // the cut would split a character, so n moves back. For "aé", the bytes 61 C3 A9, a limit of 2
    // starts at A9 and ends at 1, keeping "a".
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Lines of a text box: each ends with '\n', except perhaps the last.
std::size_t line_count(const std::string &text) {
    // "a\nb" and "a\nb\n" both count as 2 lines, and an empty text as 0.
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

} // namespace

// Brings the text within the control's limits: bytes first, then lines for a text box. A limit of
// 0 means none. It must run after each change of the text or of a limit; it tells nobody, so
// callers send the notification.
void control::fit_text() {
    if (max_length > 0)
        text.resize(fitting_length(text, static_cast<std::size_t>(max_length)));
    if (kind != control_kind::text_box || max_lines <= 0)
        return;
    // Drop the oldest lines in one cut.
    const std::size_t lines = line_count(text), kept = static_cast<std::size_t>(max_lines);
    // With max_lines 2, "a\nb\nc\n" has one line too many: the cut moves past the first '\n' to
    // offset 2 and "b\nc\n" remains.
    std::size_t cut = 0;
    for (std::size_t excess = lines > kept ? lines - kept : 0; excess > 0 && cut < text.size(); --excess) {
        const std::size_t end = text.find('\n', cut);
        cut = end == std::string::npos ? text.size() : end + 1;
    }
    text.erase(0, cut);
}

namespace {

// Stands in when no presenter is set. It shows nothing: messages and questions are recorded, and
// answers come from queues filled in advance. An empty queue answers like an operator who cancels
// or says no.
class recorder final : public presenter {
public:
    void message(const std::string &title, const std::string &text) override {
        popups.push_back({title, text, ""});
    }
    bool select_file(const file_request &request, std::string &path) override {
        // Recorded before the answer is looked up, so a request shows up even when no answer was
        // queued.
        requests.push_back(request);
        if (answers.empty())
            return false;
        path = answers.front();
        answers.pop_front();
        // A queued empty path stands for a cancelled dialog.
        return !path.empty();
    }
    // Shares the answer queue and the request list with select_file, so queued paths are used in
    // the order of the calls, whichever dialog asks.
    bool select_save_file(const file_request &request, std::string &path) override {
        return select_file(request, path);
    }
    bool confirm(const std::string &title, const std::string &text) override {
        // A plain question has no check box; the check part of the queued answer lands here and is
        // dropped.
        bool unused = false;
        return answer({title, text, ""}, unused);
    }
    bool confirm_with_check(const std::string &title, const std::string &text, const std::string &check_label,
                            bool &checked) override {
        return answer({title, text, check_label}, checked);
    }
    // With no answer queued, checked keeps the state the caller passed in. Otherwise both parts of
    // the front answer are used and the answer is removed.
    bool answer(recorded_popup question, bool &checked) {
        questions.push_back(std::move(question));
        if (confirm_answers.empty())
            return false;
        const confirm_answer given = confirm_answers.front();
        confirm_answers.pop_front();
        checked = given.check;
        return given.yes;
    }
    struct confirm_answer {
        bool yes, check;
    };
    std::vector<recorded_popup> popups, questions;
    std::deque<confirm_answer> confirm_answers;
    std::deque<std::string> answers;
    std::vector<file_request> requests;
};

// Lives outside the model state, so reset_model has to clear its lists separately.
recorder headless;

} // namespace

model_state state;

presenter &current_presenter() { return state.shown_by ? *state.shown_by : headless; }

// Handle 0 and negative handles are refused before the cast to an unsigned index, where they could
// not be told from large ones. An unused slot holds nullptr, so callers have one test for every
// bad handle.
panel *panel_at(int handle) {
    return handle > 0 && static_cast<std::size_t>(handle) < state.by_handle.size()
               ? state.by_handle[static_cast<std::size_t>(handle)]
               : nullptr;
}

// Ids may have gaps, and a gap's slot is nullptr like any other miss. Use lookup_error to find out
// whether the panel or the control was missing.
control *control_at(int handle, int id) {
    panel *p = panel_at(handle);
    if (!p || id <= 0 || static_cast<std::size_t>(id) >= p->by_id.size())
        return nullptr;
    return p->by_id[static_cast<std::size_t>(id)];
}

// Meant for use after control_at returned nullptr: if the panel exists, the control id must have
// been the wrong part.
int lookup_error(int handle) { return panel_at(handle) ? UIE_BAD_CONTROL : UIE_BAD_PANEL; }

// Tells the view that something changed; without a view this does nothing. It does not run the
// control's callback, so values set by a program do not look like operator actions.
void notify(int p, int c, change what) {
    if (state.view)
        state.view->control_changed(p, c, what);
}

void notify_panel(int p) {
    if (state.view)
        state.view->panel_changed(p);
}

// std::clamp needs min not above max. The file reader refuses such a range, and set_ctrl_attribute
// moves the other bound along to keep the order.
double clamp_to(const control &c, double v) { return std::clamp(v, c.min, c.max); }

// The value as the control's data type can hold it. For int32, 2.5 becomes 3, -2.5 becomes -3 and
// 3e10 becomes 2147483647; other types keep the value unchanged.
double stored_number(const control &c, double v) {
    if (c.type == data_type::int32) {
        // NaN is the one value that differs from itself. It has to be dealt with here, since clamp
        // would let it through to the integer cast below.
        if (!(v == v))
            return 0;
        // Must come before the cast to int32_t, which is undefined for values out of range.
        v = std::clamp(v, -2147483648.0, 2147483647.0);
        // A whole number, as nearly every value written to an int control is, stays
        // as it is without the call to round.
        return static_cast<double>(static_cast<int32_t>(v)) == v ? v : std::round(v);
    }
    return v;
}

// Copies at most size - 1 bytes and always ends them with '\0': a buffer of 4 receives "abc" from
// "abcdef". A null or zero-sized buffer is left alone.
void copy_text(const std::string &from, char *buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    std::size_t n = std::min(from.size(), size - 1);
    std::memcpy(buffer, from.data(), n);
    buffer[n] = '\0';
}

// A plug-in callback or a modal popup under way, for as long as the scope lives.
struct busy_scope {
    // A counter and not a flag, because scopes nest: a callback can open a popup, whose loop is a
    // scope inside the callback's own.
    busy_scope() { ++state.busy; }
    ~busy_scope() {
        if (--state.busy == 0)
            state.window_spoke = false;
    }
    // A copy would lower the counter a second time and let held ticks through too early.
    busy_scope(const busy_scope &) = delete;
    busy_scope &operator=(const busy_scope &) = delete;
};

// Runs a control's callback, if it has one, as busy, then delivers what was held meanwhile. A
// callback run from within another scope delivers nothing itself; that is left to the outermost
// one.
void call_control(int p, int id, int event) {
    control *c = control_at(p, id);
    if (!c || !c->callback)
        return;
    ctrl_callback_fn fn = c->callback;
    {
        // The inner block ends the scope before deliver_held is called, which returns at once
        // while anything is busy.
        busy_scope running;
        fn(p, id, event, c->callback_data, 0, 0);
    }
    deliver_held();
}

// The panel's counterpart of call_control, with two data values for the event.
void call_panel(int p, int event, int data1, int data2) {
    panel *pn = panel_at(p);
    if (!pn || !pn->callback)
        return;
    panel_callback_fn fn = pn->callback;
    {
        busy_scope running;
        fn(p, event, pn->callback_data, data1, data2);
    }
    deliver_held();
}

// A timer's tick: delivered at once, or held while a callback, a modal popup or a wait
// for the outside world runs (a modal dialog's own event loop keeps the real timers
// going). A timer that falls due again while held still ticks once. A tick that comes
// when nothing runs but something is still held (held by a wait outside any callback)
// follows what was held.
void tick(int p, int id) {
    const std::pair<int, int> timer{p, id};
    // Held input or ticks count even when nothing is busy, so that a new tick cannot overtake
    // them.
    const bool held = state.busy > 0 || !state.held_input.empty() || !state.held_ticks.empty();
    if (!held) {
        call_control(p, id, EVENT_TIMER_TICK);
        return;
    }
    // Each timer is queued at most once, so a long popup does not end in a burst of ticks from the
    // same timer.
    if (std::find(state.held_ticks.begin(), state.held_ticks.end(), timer) == state.held_ticks.end())
        state.held_ticks.push_back(timer);
    // Delivers now if just the queues were in the way. While something is busy or a delivery is
    // under way it returns at once and the tick stays queued.
    deliver_held();
}

// Queues an operator action while keep_window_alive is waiting. True means the action will run
// later from deliver_held; false means nothing was queued and the action is still the caller's to
// run.
bool hold_input(std::function<void()> action) {
    if (state.waiting == 0)
        return false;
    state.held_input.push_back(std::move(action));
    return true;
}

// What was held, once nothing runs any more: the operator's input in the order it came,
// then the ticks (a timer disabled meanwhile gets none). What is held while these run
// is delivered in the same loop, never nested.
void deliver_held() {
    // Callbacks started by the loop below call this function again when they end. The delivering
    // flag turns those calls away, and the running loop picks up whatever they left in the queues.
    if (state.busy > 0 || state.delivering)
        return;
    state.delivering = true;
    while (!state.held_input.empty() || !state.held_ticks.empty()) {
        // Looked at again in each round, so input that arrives during a tick goes ahead of the
        // ticks still waiting.
        if (!state.held_input.empty()) {
            // Taken out of the queue before it runs, because the action may add to the queue
            // itself.
            std::function<void()> action = std::move(state.held_input.front());
            state.held_input.pop_front();
            action();
            continue;
        }
        // The pair is copied, since the next line erases the entry.
        const auto [p, id] = state.held_ticks.front();
        state.held_ticks.erase(state.held_ticks.begin());
        // Looked up afresh: callbacks that ran since the tick was held may have changed the timer.
        const control *c = control_at(p, id);
        if (c && c->kind == control_kind::timer && c->enabled)
            call_control(p, id, EVENT_TIMER_TICK);
    }
    state.delivering = false;
}

namespace {

// Counts a full interval from the present virtual time and drops whatever part of the old one had
// passed.
void restart_timer(control &c) { c.next_due = state.now + c.interval; }

} // namespace

// ---- inspection ----

const panel *find_panel(int handle) { return panel_at(handle); }
const control *find_control(int p, int c) { return control_at(p, c); }

std::vector<int> panel_handles() {
    std::vector<int> out;
    for (const auto &[handle, p] : state.panels)
        out.push_back(handle);
    return out;
}

// ---- timers ----

void fire_timer(int p, int id) {
    // Gives an enabled timer one tick from outside the virtual clock. Neither the clock nor the
    // timer's next due time moves, and the tick is held like any other while something is busy.
    control *c = control_at(p, id);
    if (!c || c->kind != control_kind::timer || !c->enabled)
        return;
    tick(p, id);
}

// Moves the virtual clock and delivers the due ticks in order of time. A timer of 0.25 s enabled
// at 0 ticks four times when time advances by 1, at 0.25, 0.5, 0.75 and 1.
void advance_time(double seconds) {
    // The clock does not run backwards: a negative step, or NaN, counts as 0.
    const double target = state.now + std::max(0.0, seconds);
    for (;;) {
        // The search starts over after each tick, because a callback may enable or disable timers,
        // change intervals or load panels.
        int due_panel = 0, due_control = 0;
        // Starting from the target with <= includes a timer due exactly then. After the first
        // find, only a strictly earlier one replaces it, so of timers due together the first in
        // map order ticks first.
        double due = target;
        for (auto &[handle, pn] : state.panels)
            for (auto &[id, c] : pn.controls)
                if (c.kind == control_kind::timer && c.enabled && c.next_due <= due &&
                    (due_panel == 0 || c.next_due < due)) {
                    due = c.next_due;
                    due_panel = handle;
                    due_control = id;
                }
        if (due_panel == 0)
            break;
        // The clock may already be past this due time if a callback advanced it, so it must not be
        // set back.
        state.now = std::max(state.now, due);
        control *c = control_at(due_panel, due_control);
        // Set before the tick, so that a callback which changes the interval or restarts the timer
        // has the last word. Counting from the due time and not from the clock keeps the ticks
        // evenly spaced.
        c->next_due = due + c->interval;
        tick(due_panel, due_control);
    }
    // A popup opened by a tick may have let time pass already (a test's presenter).
    state.now = std::max(state.now, target);
}

double virtual_now() { return state.now; }

// ---- presenter, view and loop ----

void set_observer(observer *view) { state.view = view; }
// nullptr switches back to the recorder.
void set_presenter(presenter *p) { state.shown_by = p; }
const std::vector<recorded_popup> &recorded_popups() { return headless.popups; }
void clear_recorded_popups() { headless.popups.clear(); }
void queue_file_answer(const std::string &path) { headless.answers.push_back(path); }
const std::vector<recorded_popup> &recorded_questions() { return headless.questions; }
void queue_confirm_answer(bool yes, bool check) { headless.confirm_answers.push_back({yes, check}); }
const std::vector<file_request> &recorded_file_requests() { return headless.requests; }
void set_loop_driver(loop_driver *driver) { state.loop = driver; }
// Without a loop driver, run_user_interface runs these in the order they were posted.
void post_task(std::function<void()> task) { state.tasks.push_back(std::move(task)); }
bool quit_requested() { return state.quitting; }

// Returns the model and the recorder to their starting state but keeps the view, presenter and
// loop driver connected. Panel and control pointers obtained earlier are invalid afterwards, and
// panel handles are given out from the start again.
void reset_model() {
    observer *view = state.view;
    presenter *shown_by = state.shown_by;
    loop_driver *loop = state.loop;
    state = model_state{};
    state.view = view;
    state.shown_by = shown_by;
    state.loop = loop;
    headless.popups.clear();
    headless.answers.clear();
    headless.requests.clear();
    headless.questions.clear();
    headless.confirm_answers.clear();
}

} // namespace panelui

using namespace panelui;

// ---- panels ----

int load_panel(int parent, const char *file, int resource) {
    // Cleared first, so that panel_load_error() never tells of an earlier load after a successful
    // one.
    state.load_error.clear();
    if (!file) {
        state.load_error = "no panel file named";
        return UIE_FILE_NOT_FOUND;
    }
    if (parent != VAL_TOP_LEVEL && !panel_at(parent)) {
        state.load_error = std::string(file) + ": the parent panel does not exist";
        return UIE_BAD_PANEL;
    }
    if (resource != 1) {
        state.load_error = std::string(file) + ": a panel file holds only panel 1";
        return UIE_NO_SUCH_RESOURCE;
    }
    panel p;
    std::string error;
    if (!read_panel_file(file, p, error)) {
        state.load_error = error;
        // The file is opened once more just to choose the code: if it cannot be opened it counts
        // as not found, otherwise its contents were at fault. The message comes from the reader in
        // both cases.
        FILE *probe = std::fopen(file, "rb");
        if (!probe)
            return UIE_FILE_NOT_FOUND;
        std::fclose(probe);
        return UIE_BAD_PANEL_FILE;
    }
    // The handle is taken after the file has been read, so a failed load uses none up.
    p.handle = state.next_handle++;
    p.parent = parent;
    // Enabled timers start their first interval now, at the load, not when the panel is displayed.
    for (auto &[id, c] : p.controls)
        if (c.kind == control_kind::timer && c.enabled)
            restart_timer(c);
    int handle = p.handle;
    panel &stored = state.panels[handle] = std::move(p);
    // Map nodes do not move, so the indexes hold for the panel's lifetime.
    stored.by_id.assign(stored.controls.empty() ? 1 : stored.controls.rbegin()->first + 1, nullptr);
    // The index has the highest id plus one slots: controls 2 and 5 give six, of which 0, 1, 3 and
    // 4 stay null and read as missing. It is built after the move into the map, because it must
    // point at the stored controls.
    for (auto &[id, c] : stored.controls)
        stored.by_id[static_cast<std::size_t>(id)] = &c;
    state.by_handle.resize(static_cast<std::size_t>(handle) + 1, nullptr);
    state.by_handle[static_cast<std::size_t>(handle)] = &stored;
    // Told last, when both indexes are in place, so the view can look the new panel and its
    // controls up from within the call.
    if (state.view)
        state.view->panel_loaded(handle);
    return handle;
}

// The pointer refers to the stored text, so copy it if it must outlast the next load_panel or
// reset_model.
const char *panel_load_error() { return state.load_error.c_str(); }

int display_panel(int p) {
    panel *pn = panel_at(p);
    if (!pn)
        return UIE_BAD_PANEL;
    pn->displayed = true;
    notify_panel(p);
    return 0;
}

int set_panel_attribute(int p, int attribute, int value) {
    panel *pn = panel_at(p);
    if (!pn)
        return UIE_BAD_PANEL;
    // The int overload does one thing: a 0 removes the panel's callback. Setting a callback goes
    // through the overload that takes a function pointer.
    if (attribute == ATTR_CALLBACK_FUNCTION_POINTER && value == 0) {
        pn->callback = nullptr;
        return 0;
    }
    return UIE_BAD_ATTRIBUTE;
}

int set_panel_attribute(int p, int attribute, const char *value) {
    panel *pn = panel_at(p);
    if (!pn)
        return UIE_BAD_PANEL;
    if (attribute != ATTR_TITLE || !value)
        return UIE_BAD_ATTRIBUTE;
    pn->title = value;
    notify_panel(p);
    return 0;
}

int set_panel_attribute(int p, int attribute, panel_callback_fn value) {
    panel *pn = panel_at(p);
    if (!pn)
        return UIE_BAD_PANEL;
    if (attribute != ATTR_CALLBACK_FUNCTION_POINTER)
        return UIE_BAD_ATTRIBUTE;
    pn->callback = value;
    notify_panel(p);
    return 0;
}

int get_panel_attribute(int p, int attribute, char *buffer, std::size_t size) {
    panel *pn = panel_at(p);
    if (!pn)
        return UIE_BAD_PANEL;
    if (attribute != ATTR_TITLE)
        return UIE_BAD_ATTRIBUTE;
    // A title that does not fit is cut by copy_text, and the call still returns 0.
    copy_text(pn->title, buffer, size);
    return 0;
}

// ---- event loop ----

int run_user_interface() {
    // Reset before the held items are delivered, so that without a driver a quit asked for by one
    // of their callbacks ends the loop below before its first task.
    state.quitting = false;
    deliver_held(); // what arrived while the plug-ins started and waited
    if (state.loop) {
        state.loop->run();
        return 0;
    }
    // Without a driver the loop ends when the queue is empty; it does not wait for more tasks.
    while (!state.quitting && !state.tasks.empty()) {
        // Taken off the queue before it runs, since a task may post another one.
        auto task = std::move(state.tasks.front());
        state.tasks.pop_front();
        task();
    }
    return 0;
}

// The flag ends the loop without a driver after the current task; a driver is told as well. The
// argument is ignored.
int quit_user_interface(int) {
    state.quitting = true;
    if (state.loop)
        state.loop->quit();
    return 0;
}

int process_draw_events() {
    if (state.loop)
        state.loop->draw_now();
    return 0;
}

int keep_window_alive() {
    if (!state.loop)
        return 0;
    // Busy: a timer that falls due is held, as during a callback, also when the wait
    // comes from no callback (a plug-in starting).
    struct waiting_scope {
        // Declared as a member, so it is set up before waiting is raised and released after
        // waiting has dropped.
        busy_scope busy;
        waiting_scope() { ++state.waiting; }
        ~waiting_scope() { --state.waiting; }
        waiting_scope(const waiting_scope &) = delete;
        waiting_scope &operator=(const waiting_scope &) = delete;
    } waiting;
    // What arrives here stays held on return. It is delivered when the calling callback ends, at a
    // later tick or when run_user_interface starts.
    state.loop->keep_alive();
    return 0;
}

// ---- values ----

int set_ctrl_val(int p, int id, double value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (c->type == data_type::text || c->type == data_type::none)
        return UIE_BAD_VALUE;
    // Rounded for an int32 control, but not moved into the control's Min and Max.
    c->value = stored_number(*c, value);
    notify(p, id, change::value);
    return 0;
}

// Every 32-bit int is exact as a double, so the detour loses nothing.
int set_ctrl_val(int p, int id, int value) { return set_ctrl_val(p, id, static_cast<double>(value)); }

int set_ctrl_val(int p, int id, const char *value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (c->type != data_type::text || !value)
        return UIE_BAD_VALUE;
    c->text = value;
    // Applied before the view is told, so the view sees the text already cut to its limits.
    c->fit_text();
    notify(p, id, change::value);
    return 0;
}

int get_ctrl_val(int p, int id, double *value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    // A control without a number is refused in the same way as a null pointer, and nothing is
    // written.
    if (c->type == data_type::text || c->type == data_type::none || !value)
        return UIE_BAD_VALUE;
    *value = c->value;
    return 0;
}

// Reads through the double overload, so the checks of control and type are made there; the
// caller's pointer is tested here before it is written.
int get_ctrl_val(int p, int id, int *value) {
    double d = 0;
    int status = get_ctrl_val(p, id, &d);
    if (status < 0)
        return status;
    if (!value)
        return UIE_BAD_VALUE;
    *value = to_int_clamped(d); // NaN reads as 0
    return 0;
}

// Values outside 16 bits are moved to the nearest limit and do not wrap round: 40000 reads as
// 32767.
int get_ctrl_val(int p, int id, int16_t *value) {
    int i = 0;
    int status = get_ctrl_val(p, id, &i);
    if (status < 0)
        return status;
    if (!value)
        return UIE_BAD_VALUE;
    *value = static_cast<int16_t>(std::clamp(i, -32768, 32767));
    return 0;
}

int get_ctrl_val(int p, int id, char *buffer, std::size_t size) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (c->type != data_type::text)
        return UIE_BAD_VALUE;
    // A null or zero-sized buffer receives nothing, yet the call succeeds.
    copy_text(c->text, buffer, size);
    return 0;
}

// ---- attributes ----

int set_ctrl_attribute(int p, int id, int attribute, int value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    switch (attribute) {
    case ATTR_DIMMED: c->dimmed = value != 0; break;
    case ATTR_VISIBLE: c->visible = value != 0; break;
    case ATTR_LEFT: c->left = value; break;
    case ATTR_TOP: c->top = value; break;
    case ATTR_WIDTH: c->width = value; break;
    case ATTR_UNKNOWN: c->unknown = value != 0; break;
    case ATTR_ON_COLOR:
        if (c->kind != control_kind::led)
            return UIE_BAD_ATTRIBUTE;
        c->on_color = value & 0xFFFFFF;
        break;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
    // The double overload handles these three itself and forwards the attributes it does not know
    // to this one, so the two cannot call each other endlessly.
    case ATTR_INTERVAL: return set_ctrl_attribute(p, id, attribute, static_cast<double>(value));
    case ATTR_XPRECISION:
        if (c->kind != control_kind::graph)
            return UIE_BAD_ATTRIBUTE;
        c->x_precision = value;
        notify(p, id, change::graph);
        return 0;
    case ATTR_ACTIVE_YAXIS:
        if (c->kind != control_kind::graph)
            return UIE_BAD_ATTRIBUTE;
        if (value != VAL_LEFT_YAXIS && value != VAL_RIGHT_YAXIS)
            return UIE_BAD_VALUE;
        // No notification, because plots already drawn keep the axis they were made with.
        c->active_y_axis = value;
        return 0;
    case ATTR_MAX_PLOT_POINTS:
        if (c->kind != control_kind::graph)
            return UIE_BAD_ATTRIBUTE;
        if (value < 0)
            return UIE_BAD_VALUE;
        // A lower bound cuts the existing plots at once, and the view is told only if points were
        // dropped. 0 removes the bound.
        c->max_plot_points = static_cast<std::size_t>(value);
        if (keep_newest_points(*c))
            notify(p, id, change::graph);
        return 0;
    case ATTR_ENABLED:
        if (c->kind != control_kind::timer)
            return UIE_BAD_ATTRIBUTE;
        // Restarts only when going from off to on. Enabling a running timer again must not push
        // its next tick back.
        if (value != 0 && !c->enabled)
            restart_timer(*c);
        c->enabled = value != 0;
        notify(p, id, change::timer);
        return 0;
    case ATTR_CALLBACK_FUNCTION_POINTER:
        // An int can only clear the callback; a real function needs the overload for function
        // pointers.
        if (value != 0)
            return UIE_BAD_VALUE;
        c->callback = nullptr;
        return 0;
    case ATTR_TEXT_MAX_BYTES:
        if (!c->takes_text_limit())
            return UIE_BAD_ATTRIBUTE;
        if (value < 0)
            return UIE_BAD_VALUE;
        c->max_length = value;
        c->fit_text(); // a lower limit cuts the text, without an event
        notify(p, id, change::attributes);
        notify(p, id, change::value);
        return 0;
    default: return UIE_BAD_ATTRIBUTE;
    }
    notify(p, id, change::attributes);
    return 0;
}

int set_ctrl_attribute(int p, int id, int attribute, double value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    // NaN is refused here for every attribute, so the cases below need not expect it.
    if (value != value)
        return UIE_BAD_VALUE;
    switch (attribute) {
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
        if (!c->is_numeric())
            return UIE_BAD_ATTRIBUTE;
        if (!std::isfinite(value))
            return UIE_BAD_VALUE;
        (attribute == ATTR_MAX_VALUE ? c->max : c->min) = value;
        // Pulls the other bound along, so that min never ends up above max: with a range of 0 to
        // 10, setting the maximum to -5 makes both bounds -5.
        if (c->min > c->max)
            (attribute == ATTR_MAX_VALUE ? c->min : c->max) = value;
        // A new range coerces the value, without an event.
        c->value = stored_number(*c, clamp_to(*c, c->value));
        // Two notifications, since both the range and the value may have changed.
        notify(p, id, change::attributes);
        notify(p, id, change::value);
        return 0;
    case ATTR_INTERVAL:
        if (c->kind != control_kind::timer)
            return UIE_BAD_ATTRIBUTE;
        if (!(value >= MIN_TIMER_INTERVAL) || !std::isfinite(value))
            return UIE_BAD_VALUE;
        c->interval = value;
        // The new interval counts from now, so the part of the old interval that had passed is
        // lost.
        restart_timer(*c);
        notify(p, id, change::timer);
        return 0;
    case ATTR_YMIN_SPAN:
    case ATTR_Y2MIN_SPAN:
        if (c->kind != control_kind::graph)
            return UIE_BAD_ATTRIBUTE;
        if (!(value >= 0) || !std::isfinite(value))
            return UIE_BAD_VALUE;
        (attribute == ATTR_YMIN_SPAN ? c->y_axis : c->y2_axis).min_span = value;
        notify(p, id, change::axes);
        return 0;
    default:
        // Integer attributes: a value that does not fit an int is refused, never cast.
        if (!fits_int(value))
            return UIE_BAD_VALUE;
        return set_ctrl_attribute(p, id, attribute, static_cast<int>(value));
    }
}

// Stores the function for call_control. The view is not told, as nothing visible changes.
int set_ctrl_attribute(int p, int id, int attribute, ctrl_callback_fn value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (attribute != ATTR_CALLBACK_FUNCTION_POINTER)
        return UIE_BAD_ATTRIBUTE;
    c->callback = value;
    return 0;
}

int set_ctrl_attribute(int p, int id, int attribute, const char *value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (attribute != ATTR_TOOLTIP && attribute != ATTR_XNAME)
        return UIE_BAD_ATTRIBUTE;
    if (!value)
        return UIE_BAD_VALUE;
    // The x axis name exists on graphs alone, whereas a tooltip is accepted for every kind of
    // control.
    if (attribute == ATTR_XNAME) {
        if (c->kind != control_kind::graph)
            return UIE_BAD_ATTRIBUTE;
        c->x_axis.caption = value;
        notify(p, id, change::graph);
        return 0;
    }
    c->tooltip = value;
    notify(p, id, change::attributes);
    return 0;
}

int get_ctrl_attribute(int p, int id, int attribute, double *value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (!value)
        return UIE_BAD_VALUE;
    switch (attribute) {
    case ATTR_MAX_VALUE: *value = c->max; return 0;
    case ATTR_MIN_VALUE: *value = c->min; return 0;
    case ATTR_INTERVAL: *value = c->interval; return 0;
    case ATTR_YMIN_SPAN:
    case ATTR_Y2MIN_SPAN:
        if (c->kind != control_kind::graph)
            return UIE_BAD_ATTRIBUTE;
        *value = (attribute == ATTR_YMIN_SPAN ? c->y_axis : c->y2_axis).min_span;
        return 0;
    default: {
        // Attributes without a case here are read through the int overload. The caller's value is
        // written only on success.
        int i = 0;
        int status = get_ctrl_attribute(p, id, attribute, &i);
        if (status == 0)
            *value = i;
        return status;
    }
    }
}

// Flags read as 0 or 1. A failing call leaves the caller's value as it was.
int get_ctrl_attribute(int p, int id, int attribute, int *value) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (!value)
        return UIE_BAD_VALUE;
    switch (attribute) {
    case ATTR_DIMMED: *value = c->dimmed; return 0;
    case ATTR_VISIBLE: *value = c->visible; return 0;
    case ATTR_LEFT: *value = c->left; return 0;
    case ATTR_TOP: *value = c->top; return 0;
    case ATTR_WIDTH: *value = c->width; return 0;
    case ATTR_UNKNOWN: *value = c->unknown; return 0;
    case ATTR_ON_COLOR: *value = c->on_color; return 0;
    case ATTR_ENABLED: *value = c->enabled; return 0;
    case ATTR_XPRECISION: *value = c->x_precision; return 0;
    case ATTR_ACTIVE_YAXIS: *value = c->active_y_axis; return 0;
    // The bound is stored as a size_t, so it is capped to what an int can return.
    case ATTR_MAX_PLOT_POINTS:
        *value = static_cast<int>(std::min<std::size_t>(c->max_plot_points, 2147483647));
        return 0;
    case ATTR_MAX_VALUE: *value = to_int_clamped(c->max); return 0;
    case ATTR_MIN_VALUE: *value = to_int_clamped(c->min); return 0;
    case ATTR_TEXT_MAX_BYTES:
        if (!c->takes_text_limit())
            return UIE_BAD_ATTRIBUTE;
        *value = c->max_length;
        return 0;
    default: return UIE_BAD_ATTRIBUTE;
    }
}

// ---- text history and text boxes ----

int add_text_history(int p, int id, const char *text) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (c->kind != control_kind::text_input)
        return UIE_BAD_CONTROL;
    if (!text)
        return UIE_BAD_VALUE;
    // Nothing is stored when the history is off, the text is empty or it repeats the newest entry.
    // Only direct repeats count: "a", "b", "a" keeps all three.
    if (c->history_size <= 0 || *text == '\0' || (!c->history.empty() && c->history.back() == text))
        return 0;
    c->history.emplace_back(text);
    // One entry is added per call, so dropping the single oldest one is enough to return to the
    // limit.
    if (c->history.size() > static_cast<std::size_t>(c->history_size))
        c->history.erase(c->history.begin());
    notify(p, id, change::history);
    return 0;
}

int append_text_line(int p, int id, const char *text) {
    control *c = control_at(p, id);
    if (!c)
        return lookup_error(p);
    if (c->kind != control_kind::text_box)
        return UIE_BAD_CONTROL;
    if (!text)
        return UIE_BAD_VALUE;
    // Closes an unfinished last line first, so that the new text starts on a line of its own and
    // is not joined to the old one.
    if (!c->text.empty() && c->text.back() != '\n')
        c->text += '\n';
    c->text.append(text).append(1, '\n');
    // Text with line breaks inside counts as several lines here, so one call can push out more
    // than one old line.
    c->fit_text();
    notify(p, id, change::value);
    return 0;
}

// ---- popups ----

namespace {

// Every modal popup runs as busy: no timer tick or operator action reaches a plug-in
// while it is open; what was held meanwhile is delivered once it closes.
template <typename Show> auto modal(Show show) {
    // Declared outside the block so it outlives the busy scope. The callable must therefore return
    // a value, which is why message_popup's returns true although nobody uses it.
    decltype(show()) answer;
    {
        busy_scope busy;
        answer = show();
    }
    // Inside a callback the outer scope is still busy, so this does nothing and the callback's own
    // end delivers.
    deliver_held();
    return answer;
}

} // namespace

int message_popup(const char *title, const char *text) {
    modal([&] {
        current_presenter().message(title ? title : "", text ? text : "");
        return true;
    });
    return 0;
}

int confirm_popup(const char *title, const char *text) {
    return modal([&] { return current_presenter().confirm(title ? title : "", text ? text : ""); }) ? 1 : 0;
}

int confirm_check_popup(const char *title, const char *text, const char *check_label, int *checked) {
    // The caller's value is the check box's first state as well as the place for the result. A
    // null pointer starts it unchecked and drops the result.
    bool check = checked && *checked != 0;
    const bool yes = modal([&] {
        return current_presenter().confirm_with_check(title ? title : "", text ? text : "",
                                                      check_label ? check_label : "", check);
    });
    if (checked)
        *checked = check ? 1 : 0;
    return yes ? 1 : 0;
}

namespace {

// The chosen path, copied to the caller's buffer. False when there is none, or when it
// does not fit (a popup says so).
bool copy_chosen_path(bool answered, const std::string &chosen, char *path) {
    if (!answered || chosen.empty())
        return false;
    // FILE_PATH_SIZE includes the closing '\0', so a path of exactly that length is already too
    // long. It is refused and not cut, since a cut path would name another file.
    if (chosen.size() >= FILE_PATH_SIZE) {
        message_popup("Error", ("The path of the chosen file is too long:\n" + chosen).c_str());
        return false;
    }
    // The caller's buffer must have room for FILE_PATH_SIZE bytes, as its real size is not passed
    // in.
    copy_text(chosen, path, FILE_PATH_SIZE);
    return true;
}

} // namespace

int file_select_popup(const char *directory, const char *pattern, const char *, const char *title, int, int,
                      int, int, int, char *path) {
    if (!path)
        return UIE_BAD_VALUE;
    file_request request{directory ? directory : "", pattern ? pattern : "*.*", title ? title : ""};
    // The directory as the caller named it is the key, saved before it is replaced below. Each
    // starting directory thus remembers its own last choice.
    const std::string asked = request.directory;
    if (auto last = state.last_directories.find(asked); last != state.last_directories.end())
        request.directory = last->second;
    std::string chosen;
    const bool answered = modal([&] { return current_presenter().select_file(request, chosen); });
    if (!copy_chosen_path(answered, chosen, path))
        return VAL_NO_FILE_SELECTED;
    // Asked for "data" and given "runs/today/a.txt", this stores "runs/today/" under "data", and
    // the next call for "data" opens there. A chosen name without a slash leaves the memory as it
    // was.
    if (const std::size_t slash = chosen.find_last_of('/'); slash != std::string::npos)
        state.last_directories[asked] = chosen.substr(0, slash + 1);
    return VAL_EXISTING_FILE_SELECTED;
}

// Works like file_select_popup but neither uses nor updates the remembered directories.
int file_save_popup(const char *start, const char *pattern, const char *title, char *path) {
    if (!path)
        return UIE_BAD_VALUE;
    file_request request{start ? start : "", pattern ? pattern : "*.*", title ? title : ""};
    std::string chosen;
    const bool answered = modal([&] { return current_presenter().select_save_file(request, chosen); });
    if (!copy_chosen_path(answered, chosen, path))
        return VAL_NO_FILE_SELECTED;
    // With an error code, exists() does not throw when the check fails but answers false, and the
    // file is then reported as new.
    std::error_code error;
    return std::filesystem::exists(chosen, error) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}
