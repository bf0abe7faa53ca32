/*
 * Exercises the panel model from both sides without a real window: the program's calls write
 * values, attributes and plots, and the operator_ calls act as the user would. Recording callbacks
 * append to global lists, which the tests compare with the exact sequence of events they expect.
 * The model is global too, so a test starts from reset_model and then loads its panel. Timers move
 * only with advance_time, and dialogs take queued answers or go to an installed presenter.
 * Observers, presenters and loop drivers are installed by pointer and taken out again once their
 * part is done.
 */
#include "comma_locale.h"
#include "panelui.h"
#include "panelui_model.h"
#include "waiting_window.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace panelui;

namespace {

std::string panel_file(const std::string &name) { return std::string(FIXTURE_DIR) + "/panels/" + name; }

// These numbers must agree with the control ids in controls.uir. They run on from SETPOINT at 2 to
// FAST at 12, so a name inserted in the middle shifts the ones after it onto other controls.
enum ids { SETPOINT = 2, COUNT, APPLY, SWITCH, READING, TICKER, PLOT, TABS, MODE, NOTE, FAST };

struct call {
    int control, event;
    // Equality lets a whole vector of calls be compared at once, which checks the order and the
    // number of events as well as their presence.
    bool operator==(const call &) const = default;
};
// The log is global because the callbacks are plain function pointers and cannot capture a
// fixture. It must be cleared before a step whose events are to be compared on their own.
std::vector<call> calls;
std::vector<std::vector<int>> panel_calls;

// The panel handle is not recorded, so two panels with the same control ids look alike in calls. A
// test that loads a second copy has to silence the control in one of them.
int record(int, int control, int event, void *, int, int) {
    calls.push_back({control, event});
    return 0;
}

// A tab change carries the page now shown in data1 and the page hidden in data2, so both are
// logged along with the receiver.
int record_panel(int panel, int event, void *, int data1, int data2) {
    panel_calls.push_back({panel, event, data1, data2});
    return 0;
}

class panel_model : public ::testing::Test {
protected:
    // The reset comes first, so that panels, queued answers and recorded popups of an earlier test
    // do not leak into this one. A failed load ends the set-up with a fatal failure, and
    // googletest then skips the test body, which could do nothing useful with a bad handle. PLOT
    // and TABS get no callback.
    void SetUp() override {
        reset_model();
        calls.clear();
        panel_calls.clear();
        panel = load_panel(VAL_TOP_LEVEL, panel_file("controls.uir").c_str(), 1);
        ASSERT_GT(panel, 0) << panel_load_error();
        for (int id : {SETPOINT, COUNT, APPLY, SWITCH, READING, TICKER, MODE, NOTE, FAST})
            set_ctrl_attribute(panel, id, ATTR_CALLBACK_FUNCTION_POINTER, record);
    }
    double value(int id) {
        double v = 0;
        get_ctrl_val(panel, id, &v);
        return v;
    }
    int panel = 0;
};

// Only the operator raises events. A page can therefore write its own fields from inside a
// callback without being called again for what it wrote.
TEST_F(panel_model, a_program_write_raises_no_event) {
    EXPECT_EQ(set_ctrl_val(panel, SETPOINT, 4.0), 0);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_MAX_VALUE, 8.0), 0);
    EXPECT_EQ(set_ctrl_val(panel, NOTE, "text"), 0);
    EXPECT_DOUBLE_EQ(value(SETPOINT), 4.0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(panel_model, an_operator_entry_in_range_is_changed_and_committed) {
    // 10.0 is the maximum itself, so this also shows that the upper limit is inclusive.
    ASSERT_TRUE(operator_set_value(panel, SETPOINT, 10.0));
    EXPECT_DOUBLE_EQ(value(SETPOINT), 10.0);
    EXPECT_EQ(calls, (std::vector<call>{{SETPOINT, EVENT_VAL_CHANGED}, {SETPOINT, EVENT_COMMIT}}));

    calls.clear();
    ASSERT_TRUE(operator_set_value(panel, SETPOINT, 10.0)); // same value: commit only
    EXPECT_EQ(calls, (std::vector<call>{{SETPOINT, EVENT_COMMIT}}));
}

// What the operator types into a numeric field, and what the model makes of it: the
// value taken, or a refusal that leaves the field and says why.
struct typed_entry {
    int control;
    const char *typed;
    bool taken;
    double value;        // the field's value afterwards
    const char *refusal; // the message at the field and on the status line
};

// Deriving from WithParamInterface adds a parameter to the existing panel fixture. The parameter
// chooses whether the rows run under the comma-decimal locale.
class typed_entries : public panel_model, public ::testing::WithParamInterface<bool> {};

TEST_P(typed_entries, are_taken_whole_or_refused_with_nothing_sent) {
    // The optional leaves the locale alone in the first run and keeps the switched one in force
    // until the end of the second.
    std::optional<comma_locale> german; // the rows hold in the C locale and under a comma-decimal one
    if (GetParam()) {
        german.emplace();
        ASSERT_TRUE(german->active()) << "de_DE.UTF-8 is missing: run scripts/setup";
    }
    // Point and comma are both taken as the decimal sign in either locale, but only one of them
    // and only once. "1,000.5" is therefore refused outright, because reading it as 1 or as 1000.5
    // would be a guess. The range is checked before wholeness is of any interest to 70000, and the
    // refusal for "-0,5" repeats the number with a point. COUNT has no unit, so its messages show
    // none.
    const typed_entry rows[] = {
        {SETPOINT, "2,5", true, 2.5, ""},
        {SETPOINT, "2.5", true, 2.5, ""},
        {SETPOINT, ",5", true, 0.5, ""},
        {SETPOINT, "1,000.5", false, 1.5,
         "\"1,000.5\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {SETPOINT, "2,5,1", false, 1.5,
         "\"2,5,1\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {SETPOINT, "abc", false, 1.5,
         "\"abc\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {SETPOINT, "45", false, 1.5, "45 V is above the maximum of 10.00 V: not sent"},
        {SETPOINT, "-0,5", false, 1.5, "-0.5 V is below the minimum of 0.00 V: not sent"},
        {COUNT, "3", true, 3, ""},
        {COUNT, "-5", true, -5, ""},
        {COUNT, "70000", false, 0, "70000 is above the maximum of 5: not sent"},
        {COUNT, "99999999999", false, 0, "99999999999 is above the maximum of 5: not sent"},
        {COUNT, "2,5", false, 0, "2.5 is not a whole number: not sent"},
    };
    for (const typed_entry &row : rows) {
        SCOPED_TRACE(row.typed);
        calls.clear();
        // A refused row must leave the field as it was, so the loop compares with this reading and
        // not with the row's value.
        const double before = value(row.control);
        EXPECT_EQ(operator_enter(panel, row.control, row.typed), row.taken);
        EXPECT_DOUBLE_EQ(value(row.control), row.taken ? row.value : before);
        EXPECT_EQ(find_control(panel, row.control)->refusal, row.refusal);
        EXPECT_FALSE(find_control(panel, row.control)->editing);
        if (row.taken) {
            // Only the last event is compared, since a commit ends a taken entry whether or not
            // the value changed before it.
            EXPECT_EQ(calls.back(), (call{row.control, EVENT_COMMIT}));
        } else {
            EXPECT_TRUE(calls.empty()); // nothing reaches the page, so nothing is sent
            // The same words must appear on the panel's status line and at the field, so the
            // operator finds the reason in either place.
            char status[256] = "";
            get_status_message(panel, status, sizeof status);
            EXPECT_STREQ(status, row.refusal);
        }
        // Without this, "2,5" would leave 2.5 in the field and the next row, "2.5", would pass
        // even if its entry had no effect. The events it raises are cleared at the top of the
        // loop.
        operator_enter(panel, row.control, row.control == SETPOINT ? "1.5" : "0"); // the next row's start
    }
}

// The last argument names the two runs after their locale, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(locales, typed_entries, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "de_DE" : "C"; });

// A refresh that writes a field while the operator types into it: the value the
// callback sees, on each event, and what the view is told to show.
double seen_setpoint = -1;
std::string seen_note;
// Reads the field back from inside the event, as a page would. The seen values hold what the
// latest event found, which after an entry is the commit.
int record_entry(int panel, int control, int event, void *, int, int) {
    calls.push_back({control, event});
    if (control == SETPOINT)
        get_ctrl_val(panel, control, &seen_setpoint);
    if (control == NOTE) {
        char text[64] = "";
        get_ctrl_val(panel, control, text, sizeof text);
        seen_note = text;
    }
    return 0;
}

struct change_log final : observer {
    void panel_loaded(int) override {}
    void panel_changed(int) override {}
    // The change is stored as an int so that a pair can be compared and printed without further
    // operators.
    void control_changed(int, int control, change what) override { changes.push_back({control, int(what)}); }
    std::vector<std::pair<int, int>> changes;
};

TEST_F(panel_model, an_entry_committed_after_a_program_write_during_the_edit_is_the_operators) {
    set_ctrl_attribute(panel, SETPOINT, ATTR_CALLBACK_FUNCTION_POINTER, record_entry);
    set_ctrl_attribute(panel, NOTE, ATTR_CALLBACK_FUNCTION_POINTER, record_entry);
    set_ctrl_val(panel, SETPOINT, 0.5);

    ASSERT_TRUE(operator_edit(panel, SETPOINT, "7"));
    // While an edit is open, a program write goes to the value and the operator's text stays apart
    // in draft. If the write replaced the draft, a periodic refresh would wipe out what is being
    // typed.
    set_ctrl_val(panel, SETPOINT, 0.5); // a refresh writes the instrument's value back
    ASSERT_TRUE(operator_edit(panel, SETPOINT, "7.5"));
    set_ctrl_val(panel, SETPOINT, 0.5);
    EXPECT_TRUE(find_control(panel, SETPOINT)->editing);
    EXPECT_EQ(find_control(panel, SETPOINT)->draft, "7.5");
    EXPECT_TRUE(calls.empty());

    // The draft "7.5" is compared with the refreshed value 0.5, so the entry counts as changed and
    // then committed. The callback must already read 7.5 at the commit; reading 0.5 there would
    // send the refreshed value back in place of the operator's.
    ASSERT_TRUE(operator_commit(panel, SETPOINT));
    EXPECT_DOUBLE_EQ(value(SETPOINT), 7.5);
    EXPECT_EQ(calls, (std::vector<call>{{SETPOINT, EVENT_VAL_CHANGED}, {SETPOINT, EVENT_COMMIT}}));
    EXPECT_DOUBLE_EQ(seen_setpoint, 7.5);
    EXPECT_FALSE(find_control(panel, SETPOINT)->editing);

    // The same for a text input.
    calls.clear();
    ASSERT_TRUE(operator_edit(panel, NOTE, "typed"));
    set_ctrl_val(panel, NOTE, "written");
    ASSERT_TRUE(operator_commit(panel, NOTE));
    EXPECT_EQ(seen_note, "typed");
    EXPECT_EQ(calls, (std::vector<call>{{NOTE, EVENT_VAL_CHANGED}, {NOTE, EVENT_COMMIT}}));
}

TEST_F(panel_model, escape_ends_the_edit_and_the_field_shows_the_latest_program_value) {
    change_log log;
    set_observer(&log);
    ASSERT_TRUE(operator_edit(panel, SETPOINT, "7.5"));
    // Two different writes during the edit tell the latest value from the first one and from the
    // value before the edit. Cancelling must show 2.25, not 0.5.
    set_ctrl_val(panel, SETPOINT, 0.5);
    set_ctrl_val(panel, SETPOINT, 2.25);
    ASSERT_TRUE(find_control(panel, SETPOINT)->editing);
    // Notices about the typing and the writes are dropped here, so that what remains in the log
    // comes from the cancel alone.
    log.changes.clear();

    ASSERT_TRUE(operator_cancel_edit(panel, SETPOINT));
    set_observer(nullptr);
    EXPECT_DOUBLE_EQ(value(SETPOINT), 2.25);
    EXPECT_FALSE(find_control(panel, SETPOINT)->editing);
    EXPECT_TRUE(find_control(panel, SETPOINT)->draft.empty());
    EXPECT_TRUE(calls.empty());
    // The view is told to show the control again, with its value.
    EXPECT_EQ(log.changes, (std::vector<std::pair<int, int>>{{SETPOINT, int(change::attributes)}}));
    EXPECT_FALSE(operator_cancel_edit(panel, SETPOINT)); // no edit left to cancel
}

TEST_F(panel_model, edits_are_taken_only_where_the_operator_can_type) {
    // An indicator, a button and a ring have no text to type into, so no edit may begin on them.
    // An open edit would hold back the program's writes from the view.
    EXPECT_FALSE(operator_edit(panel, READING, "1"));
    EXPECT_FALSE(operator_edit(panel, APPLY, "1"));
    EXPECT_FALSE(operator_edit(panel, MODE, "2"));
    set_ctrl_attribute(panel, COUNT, ATTR_DIMMED, 1);
    EXPECT_FALSE(operator_edit(panel, COUNT, "1"));

    // Dimmed during the edit: a whole entry (focus leaving the field) is refused and
    // the edit ends, so the field follows the program's writes again.
    ASSERT_TRUE(operator_edit(panel, SETPOINT, "3"));
    set_ctrl_attribute(panel, SETPOINT, ATTR_DIMMED, 1);
    EXPECT_FALSE(operator_enter(panel, SETPOINT, "3"));
    EXPECT_FALSE(find_control(panel, SETPOINT)->editing);
    // Made available again because a dimmed control refuses a new edit, and the second half needs
    // one. The two halves cover the two ways an edit can finish: a whole entry by operator_enter
    // and a commit of the draft by operator_commit.
    set_ctrl_attribute(panel, SETPOINT, ATTR_DIMMED, 0);

    // Dimmed during the edit: the commit is refused and the edit ends.
    ASSERT_TRUE(operator_edit(panel, SETPOINT, "3"));
    set_ctrl_attribute(panel, SETPOINT, ATTR_DIMMED, 1);
    EXPECT_FALSE(operator_commit(panel, SETPOINT));
    EXPECT_FALSE(find_control(panel, SETPOINT)->editing);
    // 1.5 is the value from the panel file, so neither of the typed 3s got through.
    EXPECT_DOUBLE_EQ(value(SETPOINT), 1.5);
    EXPECT_TRUE(calls.empty());
}

TEST_F(panel_model, a_commit_without_an_edit_commits_the_value_as_it_is) {
    set_ctrl_val(panel, SETPOINT, 4.0);
    // There is no draft to compare, so the value counts as unchanged and the commit comes without
    // EVENT_VAL_CHANGED before it.
    ASSERT_TRUE(operator_commit(panel, SETPOINT));
    EXPECT_DOUBLE_EQ(value(SETPOINT), 4.0);
    EXPECT_EQ(calls, (std::vector<call>{{SETPOINT, EVENT_COMMIT}}));
}

// The refusals cover the state of the control, its kind, the value, the control id and the panel
// handle. A single check of the value and the log at the end is enough, since any action that
// slipped through would leave an event behind.
TEST_F(panel_model, operator_actions_are_refused_where_the_operator_cannot_act) {
    set_ctrl_attribute(panel, SETPOINT, ATTR_DIMMED, 1);
    set_ctrl_attribute(panel, SWITCH, ATTR_VISIBLE, 0);
    EXPECT_FALSE(operator_set_value(panel, SETPOINT, 3.0));
    EXPECT_FALSE(operator_set_value(panel, SWITCH, 1));
    EXPECT_FALSE(operator_set_value(panel, READING, 3.0)); // an indicator
    EXPECT_FALSE(operator_press(panel, SETPOINT));         // not a button
    EXPECT_FALSE(operator_set_value(panel, MODE, 3));      // not one of the ring's values
    EXPECT_FALSE(operator_set_value(panel, 99, 1));
    EXPECT_FALSE(operator_set_value(panel + 1, SETPOINT, 1));
    EXPECT_DOUBLE_EQ(value(SETPOINT), 1.5);
    EXPECT_TRUE(calls.empty());
}

TEST_F(panel_model, buttons_toggles_rings_and_texts_reach_their_callback) {
    EXPECT_TRUE(operator_press(panel, APPLY));
    EXPECT_TRUE(operator_set_value(panel, SWITCH, 5)); // any nonzero is on
    EXPECT_TRUE(operator_set_value(panel, MODE, 4));
    EXPECT_TRUE(operator_set_text(panel, NOTE, "world"));
    // A button has no value, so it commits without a change event. The others change first and
    // commit second, and a page that acts on the commit finds the new value in place.
    EXPECT_EQ(calls, (std::vector<call>{{APPLY, EVENT_COMMIT},
                                        {SWITCH, EVENT_VAL_CHANGED},
                                        {SWITCH, EVENT_COMMIT},
                                        {MODE, EVENT_VAL_CHANGED},
                                        {MODE, EVENT_COMMIT},
                                        {NOTE, EVENT_VAL_CHANGED},
                                        {NOTE, EVENT_COMMIT}}));
    EXPECT_DOUBLE_EQ(value(SWITCH), 1.0);
    char text[3];
    get_ctrl_val(panel, NOTE, text, sizeof text);
    EXPECT_STREQ(text, "wo"); // cut to the buffer, terminated
}

// Enter in a text input: the entry as any other, then EVENT_ENTER_KEY; refused where
// the operator cannot act.
TEST_F(panel_model, enter_in_a_text_input_commits_then_says_enter) {
    EXPECT_TRUE(operator_enter_text(panel, NOTE, "world"));
    // The same text again is no change, so EVENT_VAL_CHANGED is missing the second time. The
    // commit and the Enter event still come, which lets a page send the same command twice.
    EXPECT_TRUE(operator_enter_text(panel, NOTE, "world"));
    EXPECT_EQ(calls, (std::vector<call>{{NOTE, EVENT_VAL_CHANGED},
                                        {NOTE, EVENT_COMMIT},
                                        {NOTE, EVENT_ENTER_KEY},
                                        {NOTE, EVENT_COMMIT},
                                        {NOTE, EVENT_ENTER_KEY}}));
    calls.clear();
    set_ctrl_attribute(panel, NOTE, ATTR_DIMMED, 1);
    EXPECT_FALSE(operator_enter_text(panel, NOTE, "again"));
    // A numeric field is refused here although it is neither dimmed nor hidden: this call is for
    // text inputs.
    EXPECT_FALSE(operator_enter_text(panel, SETPOINT, "1"));
    EXPECT_TRUE(calls.empty());
}

// The unknown mark belongs to the program: a write keeps it, and it keeps the value.
TEST_F(panel_model, the_unknown_mark_is_set_and_cleared_by_the_program_only) {
    int unknown = -1;
    EXPECT_EQ(get_ctrl_attribute(panel, SETPOINT, ATTR_UNKNOWN, &unknown), 0);
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_UNKNOWN, 1), 0);
    // Neither a program write nor an operator's entry clears the mark, though both change the
    // value. A page that marks a field has to clear it with the attribute once the value is known.
    set_ctrl_val(panel, SETPOINT, 2.5);
    EXPECT_TRUE(operator_set_value(panel, SETPOINT, 3.0));
    EXPECT_TRUE(find_control(panel, SETPOINT)->unknown);
    EXPECT_DOUBLE_EQ(value(SETPOINT), 3.0);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_UNKNOWN, 0), 0);
    EXPECT_FALSE(find_control(panel, SETPOINT)->unknown);
    // A lamp's colour, on lamps only.
    EXPECT_EQ(set_ctrl_attribute(panel, SWITCH, ATTR_ON_COLOR, 0xFF0000), UIE_BAD_ATTRIBUTE);
}

TEST_F(panel_model, lowering_the_maximum_coerces_the_value_without_an_event) {
    set_ctrl_val(panel, SETPOINT, 9.0);
    // The value 9 no longer fits under 6 and is moved down to it, which keeps the value within its
    // limits. The program caused this, so no callback hears of it; a page that must know has to
    // read the value back.
    set_ctrl_attribute(panel, SETPOINT, ATTR_MAX_VALUE, 6.0);
    EXPECT_DOUBLE_EQ(value(SETPOINT), 6.0);
    double max = 0;
    get_ctrl_attribute(panel, SETPOINT, ATTR_MAX_VALUE, &max);
    EXPECT_DOUBLE_EQ(max, 6.0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(panel_model, values_move_in_the_type_asked_for) {
    set_ctrl_val(panel, COUNT, -1);
    // The width and type of the result come from the pointer passed, so the same -1 arrives in two
    // bytes and as a double with its sign intact.
    int16_t narrow = 0;
    double wide = 0;
    EXPECT_EQ(get_ctrl_val(panel, COUNT, &narrow), 0);
    EXPECT_EQ(get_ctrl_val(panel, COUNT, &wide), 0);
    EXPECT_EQ(narrow, -1);
    EXPECT_DOUBLE_EQ(wide, -1.0);
    // Text does not go into a numeric control, nor a number into a text one. Failures come back as
    // negative codes, as they do for an unknown control or panel.
    EXPECT_LT(set_ctrl_val(panel, SETPOINT, "text"), 0);
    EXPECT_LT(set_ctrl_val(panel, NOTE, 1.0), 0);
    EXPECT_LT(set_ctrl_val(panel, 99, 1.0), 0);
    EXPECT_LT(set_ctrl_val(-3, SETPOINT, 1.0), 0);
}

TEST_F(panel_model, timers_tick_on_the_virtual_clock_only_while_enabled) {
    // A tick due exactly at the end of the step is delivered: the intervals of 0.2 s end at 0.2,
    // 0.4, 0.6, 0.8 and 1.0, which makes five.
    advance_time(1.0);
    // FAST (0.2 s) was enabled by the panel file; TICKER is not.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call{FAST, EVENT_TIMER_TICK}), 5);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call{TICKER, EVENT_TIMER_TICK}), 0);

    calls.clear();
    set_ctrl_attribute(panel, FAST, ATTR_ENABLED, 0);
    set_ctrl_attribute(panel, TICKER, ATTR_ENABLED, 1);
    // TICKER's interval is 0.5 s. After 0.4 s nothing is due, and the further 0.1 s completes the
    // first interval.
    advance_time(0.4);
    EXPECT_TRUE(calls.empty()); // the first tick comes one interval after enabling
    advance_time(0.1);
    EXPECT_EQ(calls, (std::vector<call>{{TICKER, EVENT_TIMER_TICK}}));

    calls.clear();
    // A new interval counts in full from here: 1.9 s gives no tick, and the last 0.1 s completes
    // the 2 s.
    set_ctrl_attribute(panel, TICKER, ATTR_INTERVAL, 2.0);
    advance_time(1.9);
    EXPECT_TRUE(calls.empty());
    advance_time(0.1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_LT(set_ctrl_attribute(panel, TICKER, ATTR_INTERVAL, 0.0), 0);
}

TEST_F(panel_model, a_timer_callback_may_stop_its_own_timer) {
    set_ctrl_attribute(
        panel, FAST, ATTR_CALLBACK_FUNCTION_POINTER, +[](int p, int c, int event, void *, int, int) {
            if (event == EVENT_TIMER_TICK)
                set_ctrl_attribute(p, c, ATTR_ENABLED, 0);
            calls.push_back({c, event});
            return 0;
        });
    // Left running, a 0.2 s timer would tick 25 times in 5 s. One tick shows that the model looks
    // at the timer's state again after its callback instead of working through ticks counted
    // beforehand.
    advance_time(5);
    EXPECT_EQ(calls, (std::vector<call>{{FAST, EVENT_TIMER_TICK}}));
}

// A modal popup runs its own event loop, in which time passes and real timers fall due.
// This presenter lets `seconds` pass on the virtual clock while its popup is open and
// counts the timer ticks that reach a callback meanwhile.
class time_passing_presenter final : public presenter {
public:
    explicit time_passing_presenter(double seconds) : seconds_(seconds) {}
    void message(const std::string &, const std::string &) override { stay_open(); }
    // The comma operator lets the time pass first and then gives the answer: yes to a question,
    // and no file from the file dialog below.
    bool confirm(const std::string &, const std::string &) override { return stay_open(), true; }
    bool select_file(const file_request &, std::string &) override { return stay_open(), false; }
    std::size_t ticks_inside = 0;

private:
    // Whatever is added to the global log while the clock moves must have come from a callback run
    // inside the popup. The count adds up over all popups of this presenter.
    void stay_open() {
        const std::size_t before = calls.size();
        advance_time(seconds_);
        ticks_inside += calls.size() - before;
    }
    double seconds_;
};

// No callback runs re-entrantly: while one page's popup is open, another page's timer
// ticks are held, and exactly one is delivered once the callback that opened it returns.
TEST_F(panel_model, a_timer_waits_for_a_popup_and_then_ticks_once) {
    const int other = load_panel(VAL_TOP_LEVEL, panel_file("controls.uir").c_str(), 1);
    set_ctrl_attribute(other, FAST, ATTR_CALLBACK_FUNCTION_POINTER, record); // 0.2 s, enabled
    // Both panels have a FAST with the same id, and record does not log the panel. With this one
    // stopped, a FAST tick in calls can only come from the other panel.
    set_ctrl_attribute(panel, FAST, ATTR_ENABLED, 0);
    struct popup_case {
        const char *what;
        int (*open)();
    };
    const popup_case cases[] = {
        {"message", [] { return message_popup("Page", "text"); }},
        {"question", [] { return confirm_popup("Page", "text?"); }},
        {"question with a check box",
         [] {
             int checked = 0;
             return confirm_check_popup("Page", "text?", "Do not ask again", &checked);
         }},
        {"file dialog",
         [] {
             char path[FILE_PATH_SIZE];
             return file_select_popup("", "*.*", "", "Open", 0, 0, 1, 0, 0, path);
         }},
    };
    // The callback below must be captureless to become a function pointer, so it reaches the popup
    // of the current row through this static.
    static int (*open_popup)() = nullptr;
    set_ctrl_attribute(
        panel, APPLY, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int, int event, void *, int, int) {
            if (event == EVENT_COMMIT)
                open_popup();
            return 0;
        });
    for (const popup_case &c : cases) {
        time_passing_presenter popups(1.0); // FAST falls due five times meanwhile
        set_presenter(&popups);
        open_popup = c.open;
        calls.clear();
        // The press runs the callback, the callback opens the popup, and the presenter moves the
        // clock by 1 s. The five ticks due in that time are held and merged, and one follows when
        // the callback has returned. This callback logs nothing itself, so the tick stands alone
        // in calls.
        ASSERT_TRUE(operator_press(panel, APPLY)) << c.what;
        set_presenter(nullptr);
        EXPECT_EQ(popups.ticks_inside, 0u) << c.what;
        EXPECT_EQ(calls, (std::vector<call>{{FAST, EVENT_TIMER_TICK}})) << c.what;
        calls.clear();
        advance_time(0.2); // and the timer goes on as before
        EXPECT_EQ(calls, (std::vector<call>{{FAST, EVENT_TIMER_TICK}})) << c.what;
    }
}

// A popup opened outside any callback holds the ticks too; a timer switched off while its
// tick is held gets none.
TEST_F(panel_model, held_ticks_go_only_to_timers_still_running) {
    set_ctrl_attribute(panel, TICKER, ATTR_ENABLED, 1); // 0.5 s
    time_passing_presenter popups(1.0);
    set_presenter(&popups);
    message_popup("Host", "text");
    set_presenter(nullptr);
    EXPECT_EQ(popups.ticks_inside, 0u);
    // In 1 s FAST falls due five times and TICKER twice, yet each gets one tick: held ticks are
    // remembered per timer and not counted.
    EXPECT_EQ(calls, (std::vector<call>{{FAST, EVENT_TIMER_TICK}, {TICKER, EVENT_TIMER_TICK}}));

    calls.clear();
    set_ctrl_attribute(
        panel, APPLY, ATTR_CALLBACK_FUNCTION_POINTER, +[](int p, int, int event, void *, int, int) {
            if (event != EVENT_COMMIT)
                return 0;
            message_popup("Page", "text");
            // By now FAST's tick is already held. The model must look at the timer again when it
            // delivers, or a page would be called by a timer it has just stopped; TICKER is still
            // running and gets its tick.
            set_ctrl_attribute(p, FAST, ATTR_ENABLED, 0); // after the popup, before its tick
            return 0;
        });
    set_presenter(&popups);
    ASSERT_TRUE(operator_press(panel, APPLY));
    set_presenter(nullptr);
    EXPECT_EQ(calls, (std::vector<call>{{TICKER, EVENT_TIMER_TICK}}));
}

// A marker for the log, not an event. The control ids used here start at 2, so control 0 cannot be
// mistaken for a real call.
constexpr call wait_ended{0, -1};

class panel_model_waiting : public panel_model {
protected:
    void SetUp() override {
        panel_model::SetUp();
        // With a loop driver in place, keep_window_alive has a window to serve, and the driver
        // runs each_wait while the program waits.
        set_loop_driver(&loop);
    }
    // googletest calls this before it destroys the fixture, so the model lets go of loop while the
    // member still exists.
    void TearDown() override { set_loop_driver(nullptr); }
    // What the operator does while the program waits; every action is taken.
    void operator_acts_during_wait() {
        loop.each_wait = [this, acted = false]() mutable {
            // std::exchange returns the old flag: the first wait finds false and acts, and later
            // ones find true and leave. Without it, the held press of APPLY would wait, act and
            // hold another press again and again.
            if (std::exchange(acted, true))
                return; // once: the actions held meanwhile wait again when they run
            const double before = value(SETPOINT);
            // The operator calls report true here although nothing has run yet: inside a wait,
            // true means the action was accepted and will follow later.
            EXPECT_TRUE(operator_enter(panel, SETPOINT, "4,5"));
            EXPECT_TRUE(operator_press(panel, APPLY));
            EXPECT_TRUE(operator_set_value(panel, SWITCH, 1));
            EXPECT_TRUE(operator_enter_text(panel, NOTE, "typed"));
            advance_time(1.0); // FAST falls due five times
            // Inside a callback's wait the newest entry is that callback's own commit, and in a
            // wait at start the log is empty. Anything else would mean that an action or a tick
            // ran in the middle of the wait.
            EXPECT_TRUE(calls.empty() || calls.back() == (call{APPLY, EVENT_COMMIT}));
            EXPECT_EQ(value(SETPOINT), before) << "an entry ran inside the wait";
        };
    }
    // What the operator did, in order, once the wait is over; then the held tick.
    static std::vector<call> operator_actions() {
        // Five due ticks of FAST become one, and it comes after the actions. The change events for
        // SWITCH and NOTE appear only if the controls start out off and with another text.
        return {{SETPOINT, EVENT_VAL_CHANGED}, {SETPOINT, EVENT_COMMIT}, {APPLY, EVENT_COMMIT},
                {SWITCH, EVENT_VAL_CHANGED},   {SWITCH, EVENT_COMMIT},   {NOTE, EVENT_VAL_CHANGED},
                {NOTE, EVENT_COMMIT},          {NOTE, EVENT_ENTER_KEY},  {FAST, EVENT_TIMER_TICK}};
    }
    waiting_window loop;
};

// A callback that waits for an instrument: the window is kept alive, and what the
// operator does meanwhile runs after the callback, in the order it was done, none lost.
TEST_F(panel_model_waiting, input_during_a_wait_runs_after_the_callback_in_order) {
    set_ctrl_attribute(
        panel, APPLY, ATTR_CALLBACK_FUNCTION_POINTER, +[](int, int control, int event, void *, int, int) {
            calls.push_back({control, event});
            if (event == EVENT_COMMIT) {
                keep_window_alive(); // a request waiting for its reply
                calls.push_back(wait_ended);
            }
            return 0;
        });
    operator_acts_during_wait();
    // The first press logs its commit and waits; the operator's actions are held; the wait ends
    // and the callback returns. Then the held entry runs, the held press runs the same callback
    // with a second wait, and the switch, the text and the tick follow. The model must therefore
    // cope with a wait that begins while it is still working through held actions.
    ASSERT_TRUE(operator_press(panel, APPLY));
    EXPECT_EQ(loop.waits, 2); // the press, and the press held during it
    std::vector<call> expected{{APPLY, EVENT_COMMIT}, wait_ended};
    // The callback logs the marker after the commit of a held press as well, so it is inserted
    // there.
    for (call c : operator_actions()) {
        expected.push_back(c);
        if (c == call{APPLY, EVENT_COMMIT})
            expected.push_back(wait_ended);
    }
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(value(SETPOINT), 4.5);
    calls.clear();
    advance_time(0.2); // the timer goes on as before
    EXPECT_EQ(calls, (std::vector<call>{{FAST, EVENT_TIMER_TICK}}));
}

// A wait while the plug-ins start (no callback under way): what came meanwhile runs when
// the event loop starts, or before a timer's next tick, whichever comes first.
TEST_F(panel_model_waiting, input_during_a_wait_at_start_runs_before_anything_else) {
    for (const bool loop_starts_first : {true, false}) {
        SCOPED_TRACE(loop_starts_first ? "the loop starts" : "a timer ticks");
        calls.clear();
        // The second round needs the same starting values as the first. If the switch were still
        // on and the text still "typed", their change events would be missing from the expected
        // list.
        set_ctrl_val(panel, SETPOINT, 0.0);
        set_ctrl_val(panel, SWITCH, 0);
        set_ctrl_val(panel, NOTE, "");
        // Installed anew in each round, because the function acts only once and then does nothing
        // in later waits.
        operator_acts_during_wait();
        // This wait is outside any callback, so no returning callback can release the held
        // actions, and they are still waiting when it ends. APPLY has the plain recording callback
        // here, so its press adds no marker.
        keep_window_alive();
        EXPECT_TRUE(calls.empty());
        std::vector<call> expected = operator_actions();
        if (loop_starts_first) {
            run_user_interface();
        } else {
            advance_time(0.2); // FAST's held tick and this one are one tick
        }
        EXPECT_EQ(calls, expected);
    }
}

// Without a view nothing waits and nothing is held.
TEST_F(panel_model, keeping_the_window_alive_headless_holds_nothing) {
    EXPECT_EQ(keep_window_alive(), 0);
    EXPECT_TRUE(operator_press(panel, APPLY));
    // The press reaches its callback at once. If the call above had begun to hold input, nothing
    // would be there to release it and the log would be empty.
    EXPECT_EQ(calls, (std::vector<call>{{APPLY, EVENT_COMMIT}}));
}

TEST_F(panel_model, graphs_hold_their_plots_and_axes) {
    const double x[] = {0, 1, 2};
    const float y[] = {1.5f, 2.5f, 3.5f};
    const int32_t xi[] = {3, 4};
    // The two type codes say how the void pointers are read, and they must match the arrays: x
    // holds doubles and y floats. The points are stored as doubles whatever came in, and the
    // halves used here convert exactly.
    int first = plot_xy(panel, PLOT, x, y, 3, VAL_DOUBLE, VAL_FLOAT, VAL_FAT_LINE, 0, 0, 1, 0x123456);
    int second = plot_xy(panel, PLOT, xi, xi, 2, VAL_INTEGER, VAL_INTEGER, VAL_THIN_LINE, 0, 0, 1, 0xFF0000);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    // An unknown type code is refused, because without an element size the arrays cannot be read
    // at all.
    EXPECT_LT(plot_xy(panel, PLOT, x, y, 3, 9, VAL_DOUBLE, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(set_axis_scaling_mode(panel, PLOT, VAL_XAXIS, VAL_MANUAL, -1, 5), 0);
    // A manual axis needs a real span, so equal ends are refused. The axis keeps its automatic
    // scaling, as checked below.
    EXPECT_LT(set_axis_scaling_mode(panel, PLOT, VAL_LEFT_YAXIS, VAL_MANUAL, 5, 5), 0);
    EXPECT_EQ(set_ctrl_attribute(panel, PLOT, ATTR_XPRECISION, 1), 0);

    // The pointer is kept across later calls: plots come and go inside the control while the
    // control itself stays where it is.
    const control *graph = find_control(panel, PLOT);
    ASSERT_EQ(graph->plots.size(), 2u);
    EXPECT_EQ(graph->plots[0].y, (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(graph->plots[0].style, VAL_FAT_LINE);
    EXPECT_EQ(graph->plots[0].color, 0x123456);
    EXPECT_EQ(graph->plots[1].x, (std::vector<double>{3, 4}));
    EXPECT_TRUE(graph->x_axis.manual);
    EXPECT_DOUBLE_EQ(graph->x_axis.max, 5);
    EXPECT_FALSE(graph->y_axis.manual);
    EXPECT_EQ(graph->x_precision, 1);

    // Deleting by handle removes one plot and moves the others down in the vector. A handle is
    // therefore not an index, and only the handle stays good after a deletion.
    delete_graph_plot(panel, PLOT, first, VAL_IMMEDIATE_DRAW);
    ASSERT_EQ(graph->plots.size(), 1u);
    delete_graph_plot(panel, PLOT, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    EXPECT_TRUE(graph->plots.empty());
    EXPECT_LT(plot_xy(panel, SETPOINT, x, y, 3, VAL_DOUBLE, VAL_FLOAT, 0, 0, 0, 1, 0), 0);
}

TEST_F(panel_model, plots_carry_names_for_the_legend_and_axes_a_least_span) {
    const double x[] = {0, 1};
    const int volts = plot_xy(panel, PLOT, x, x, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);
    const int amps = plot_xy(panel, PLOT, x, x, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);
    EXPECT_EQ(set_plot_attribute(panel, PLOT, amps, ATTR_PLOT_NAME, "Current (A)"), 0);
    const control *graph = find_control(panel, PLOT);
    EXPECT_EQ(graph->plots[0].name, "");
    EXPECT_EQ(graph->plots[1].name, "Current (A)");
    // Refused: no such plot, no text, not a plot attribute, not a graph.
    EXPECT_EQ(set_plot_attribute(panel, PLOT, amps + 1, ATTR_PLOT_NAME, "x"), UIE_BAD_VALUE);
    EXPECT_EQ(set_plot_attribute(panel, PLOT, volts, ATTR_PLOT_NAME, nullptr), UIE_BAD_VALUE);
    EXPECT_EQ(set_plot_attribute(panel, PLOT, volts, ATTR_XNAME, "x"), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(set_plot_attribute(panel, SETPOINT, volts, ATTR_PLOT_NAME, "x"), UIE_BAD_CONTROL);
    // The four refusals must leave no trace; in particular the null text must not be stored as a
    // name.
    EXPECT_EQ(graph->plots[0].name, "");
    // A plot drawn anew starts without a name.
    delete_graph_plot(panel, PLOT, ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    plot_xy(panel, PLOT, x, x, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);
    EXPECT_EQ(graph->plots[0].name, "");

    EXPECT_EQ(set_ctrl_attribute(panel, PLOT, ATTR_YMIN_SPAN, 0.3), 0);
    EXPECT_EQ(set_ctrl_attribute(panel, PLOT, ATTR_Y2MIN_SPAN, 1.5), 0);
    // NaN needs its own care: every comparison with it is false, so a plain test for a negative
    // span would let it through. HUGE_VAL stands for infinity, which no axis could show.
    for (double bad : {-0.1, std::nan(""), HUGE_VAL})
        EXPECT_EQ(set_ctrl_attribute(panel, PLOT, ATTR_YMIN_SPAN, bad), UIE_BAD_VALUE) << bad;
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_YMIN_SPAN, 0.3), UIE_BAD_ATTRIBUTE);
    double span = -1;
    EXPECT_EQ(get_ctrl_attribute(panel, PLOT, ATTR_YMIN_SPAN, &span), 0);
    // Still 0.3, so the refused values above did not overwrite it.
    EXPECT_DOUBLE_EQ(span, 0.3);
    EXPECT_EQ(get_ctrl_attribute(panel, PLOT, ATTR_Y2MIN_SPAN, &span), 0);
    EXPECT_DOUBLE_EQ(span, 1.5);
    EXPECT_DOUBLE_EQ(graph->y_axis.min_span, 0.3);
}

// What a view is told about a graph, in order.
struct graph_watcher final : observer {
    void panel_loaded(int) override {}
    void panel_changed(int) override {}
    void control_changed(int, int, change what) override { seen.push_back(what); }
    std::vector<change> seen;
};

TEST_F(panel_model, points_appended_to_a_plot_keep_only_the_newest_within_the_bound) {
    const int trend = load_panel(VAL_TOP_LEVEL, panel_file("trend.uir").c_str(), 1);
    ASSERT_GT(trend, 0) << panel_load_error();
    const control *graph = find_control(trend, 2);
    // The bound of 3 comes from the panel file. An eighth of it in whole numbers is 0, so this
    // graph cuts back to 3 on each append that exceeds it, with no slack to allow for.
    EXPECT_EQ(graph->max_plot_points, 3u);
    const double x[] = {0, 1}, y[] = {10, 11};
    const int plot = plot_xy(trend, 2, x, y, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);

    graph_watcher watcher;
    set_observer(&watcher);
    const int32_t xi[] = {2, 3};
    const float yf[] = {12.5f, 13.5f};
    // The points 0 and 1 are joined by 2 and 3, which makes four, and the point at 0 goes, leaving
    // 1, 2 and 3. The new points come as int32_t and float while the plot began with doubles; the
    // types are given per call.
    EXPECT_EQ(append_to_plot(trend, 2, plot, xi, yf, 2, VAL_INTEGER, VAL_FLOAT), 0);
    set_observer(nullptr);
    EXPECT_EQ(graph->plots[0].x, (std::vector<double>{1, 2, 3})); // the oldest went
    EXPECT_EQ(graph->plots[0].y, (std::vector<double>{11, 12.5, 13.5}));
    EXPECT_EQ(graph->appended_plot, plot);
    // This tells a view how many points at the end of the plot are new, so it can add them without
    // drawing the whole plot again.
    EXPECT_EQ(graph->appended_count, 2u);
    EXPECT_EQ(watcher.seen, (std::vector<change>{change::plot_appended})); // not drawn anew

    // More at once than the bound keeps: the newest of them.
    const double many[] = {4, 5, 6, 7};
    EXPECT_EQ(append_to_plot(trend, 2, plot, many, many, 4, VAL_DOUBLE, VAL_DOUBLE), 0);
    EXPECT_EQ(graph->plots[0].x, (std::vector<double>{5, 6, 7}));
    // Four points were passed but only three kept, so three are reported. The count must not
    // exceed what the plot holds, or a view would look for points before its start.
    EXPECT_EQ(graph->appended_count, 3u);
    // A new plot is cut to the bound too; a smaller bound cuts what is there.
    plot_xy(trend, 2, many, many, 4, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);
    EXPECT_EQ(graph->plots[1].x.size(), 3u);
    EXPECT_EQ(set_ctrl_attribute(trend, 2, ATTR_MAX_PLOT_POINTS, 2), 0);
    EXPECT_EQ(graph->plots[0].x, (std::vector<double>{6, 7}));

    EXPECT_EQ(append_to_plot(trend, 2, plot + 99, x, y, 2, VAL_DOUBLE, VAL_DOUBLE), UIE_BAD_VALUE);
    EXPECT_EQ(append_to_plot(trend, 2, plot, nullptr, y, 2, VAL_DOUBLE, VAL_DOUBLE), UIE_BAD_VALUE);
    EXPECT_EQ(append_to_plot(trend, 2, plot, x, y, 2, 9, VAL_DOUBLE), UIE_BAD_VALUE);
    EXPECT_EQ(append_to_plot(panel, SETPOINT, plot, x, y, 2, VAL_DOUBLE, VAL_DOUBLE), UIE_BAD_CONTROL);
    EXPECT_EQ(set_ctrl_attribute(trend, 2, ATTR_MAX_PLOT_POINTS, -1), UIE_BAD_VALUE);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_MAX_PLOT_POINTS, 5), UIE_BAD_ATTRIBUTE);
    // None of the refused calls changed the plot, not even the ones where only one argument was
    // wrong.
    EXPECT_EQ(graph->plots[0].x, (std::vector<double>{6, 7}));
}

// Appends drop the oldest points in one move once a plot holds the bound and an
// eighth more, so no append moves every point.
TEST_F(panel_model, appends_drop_the_oldest_points_in_chunks_down_to_the_bound) {
    const int trend = load_panel(VAL_TOP_LEVEL, panel_file("trend.uir").c_str(), 1);
    ASSERT_GT(trend, 0) << panel_load_error();
    ASSERT_EQ(set_ctrl_attribute(trend, 2, ATTR_MAX_PLOT_POINTS, 16), 0); // slack 2
    const control *graph = find_control(trend, 2);
    // A plot may start with no points, and null arrays are accepted for a count of 0. That gives a
    // handle to append to later.
    const int plot =
        plot_xy(trend, 2, nullptr, nullptr, 0, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);
    std::vector<std::size_t> held;
    const double *front = nullptr;
    for (int i = 0; i < 22; ++i) {
        const double t = i;
        ASSERT_EQ(append_to_plot(trend, 2, plot, &t, &t, 1, VAL_DOUBLE, VAL_DOUBLE), 0);
        held.push_back(graph->plots[0].x.size());
        // The address is taken after the first drop and before the second, which comes at the last
        // append. An unchanged address at the end shows that the second drop reused the storage.
        if (i == 19)
            front = graph->plots[0].x.data();
        EXPECT_EQ(graph->plots[0].x.back(), t);
        // The points are 0, 1, 2 and so on, so the oldest kept is the newest plus one less the
        // number held. After the 19th append that is 18 + 1 - 16 = 3.
        EXPECT_EQ(graph->plots[0].x.front(), t + 1 - static_cast<double>(held.back()));
    }
    // The bound of 16 and its slack of 2 allow 18 points. The 19th append exceeds that and cuts to
    // 16, then the count climbs to 18 again, and the 22nd cuts once more.
    EXPECT_EQ(held, (std::vector<std::size_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                              12, 13, 14, 15, 16, 17, 18, 16, 17, 18, 16}));
    EXPECT_EQ(graph->plots[0].x.data(), front); // dropped in place: no new storage
    EXPECT_EQ(graph->plots[0].y.front(), 6);
}

TEST_F(panel_model, plots_go_on_the_active_y_axis_and_axis_changes_redraw_no_plot) {
    const int trend = load_panel(VAL_TOP_LEVEL, panel_file("trend.uir").c_str(), 1);
    const control *graph = find_control(trend, 2);
    EXPECT_EQ(graph->y2_axis.caption, "Watts");
    EXPECT_TRUE(graph->y2_axis.manual);
    EXPECT_DOUBLE_EQ(graph->y2_axis.max, 50);
    const double x[] = {0, 1};
    const int left = plot_xy(trend, 2, x, x, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);
    // The active axis applies to plots drawn from now on. The first plot keeps the left axis it
    // was drawn on.
    EXPECT_EQ(set_ctrl_attribute(trend, 2, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS), 0);
    const int right = plot_xy(trend, 2, x, x, 2, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, 0, 0, 1, 0);
    EXPECT_EQ(set_ctrl_attribute(trend, 2, ATTR_ACTIVE_YAXIS, 7), UIE_BAD_VALUE);
    int active = 0;
    get_ctrl_attribute(trend, 2, ATTR_ACTIVE_YAXIS, &active);
    // The refused 7 left the right axis active.
    EXPECT_EQ(active, VAL_RIGHT_YAXIS);
    ASSERT_GT(right, left);
    EXPECT_EQ(graph->plots[0].y_axis, VAL_LEFT_YAXIS);
    EXPECT_EQ(graph->plots[1].y_axis, VAL_RIGHT_YAXIS);

    graph_watcher watcher;
    set_observer(&watcher);
    // The ends are ignored under automatic scaling, so 0 and 0 pass here although equal ends are
    // refused for a manual axis.
    EXPECT_EQ(set_axis_scaling_mode(trend, 2, VAL_RIGHT_YAXIS, VAL_AUTOSCALE, 0, 0), 0);
    EXPECT_EQ(set_axis_scaling_mode(trend, 2, VAL_XAXIS, VAL_MANUAL, 10, 70), 0);
    set_observer(nullptr);
    EXPECT_FALSE(graph->y2_axis.manual);
    EXPECT_DOUBLE_EQ(graph->x_axis.min, 10);
    // Two notices about axes and none about plots: a view that follows them has only to rescale,
    // which matters when a plot holds many points.
    EXPECT_EQ(watcher.seen, (std::vector<change>{change::axes, change::axes}));
}

TEST_F(panel_model, the_save_dialog_answers_from_the_queue_and_tells_new_from_existing) {
    char path[FILE_PATH_SIZE];
    const std::string existing = panel_file("trend.uir");
    queue_file_answer(existing);
    queue_file_answer("/nonexistent-dir/new-log.csv");
    queue_file_answer("");
    // As many characters as the buffer has bytes leave no room for the terminating NUL, so this is
    // the shortest path that does not fit.
    queue_file_answer(std::string(FILE_PATH_SIZE, 'p'));
    EXPECT_EQ(file_save_popup("/tmp/log.csv", "*.csv", "Log to file", path), VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(path, existing);
    // New or existing is decided by whether the file is there, not by the queued answer. A missing
    // directory makes no difference at this stage.
    EXPECT_EQ(file_save_popup("", "*.csv", "Log to file", path), VAL_NEW_FILE_SELECTED);
    EXPECT_STREQ(path, "/nonexistent-dir/new-log.csv");
    EXPECT_EQ(file_save_popup("", "*.csv", "Log to file", path), VAL_NO_FILE_SELECTED);
    EXPECT_EQ(file_save_popup("", "*.csv", "Log to file", path), VAL_NO_FILE_SELECTED);
    EXPECT_EQ(recorded_popups().size(), 1u); // the path too long to fit was refused aloud
    EXPECT_EQ(file_save_popup("", "*.csv", "Log to file", path), VAL_NO_FILE_SELECTED); // queue empty
    EXPECT_EQ(file_save_popup("", "*.csv", "Log to file", nullptr), UIE_BAD_VALUE);
}

TEST_F(panel_model, tab_pages_announce_each_change_to_the_page_hidden_then_shown) {
    ASSERT_EQ(tab_convert_from_canvas(panel, TABS), TABS);
    EXPECT_LT(tab_convert_from_canvas(panel, SETPOINT), 0);
    const std::string page_file = panel_file("page.uir");
    // The pages are loaded as children of the window that holds the tabs. The one loaded at top
    // level is refused as a page further down.
    int a = load_panel(panel, page_file.c_str(), 1);
    int b = load_panel(panel, page_file.c_str(), 1);
    int stranger = load_panel(VAL_TOP_LEVEL, page_file.c_str(), 1);
    for (int p : {a, b})
        set_panel_attribute(p, ATTR_CALLBACK_FUNCTION_POINTER, record_panel);

    tab_add_panels(panel, TABS, 1, {a, 0, b}); // the list ends at 0
    // The first page becomes visible as soon as it is added, and the old page is 0 because nothing
    // was shown before. Page b stands after the terminating 0 and is not added yet.
    EXPECT_EQ(panel_calls, (std::vector<std::vector<int>>{{a, EVENT_TAB_CHANGED, a, 0}}));
    tab_add_panels(panel, TABS, 1, {b});
    EXPECT_EQ(panel_calls.size(), 1u); // a later page does not become visible
    EXPECT_LT(tab_add_panels(panel, TABS, 1, {stranger}), 0);
    EXPECT_EQ(find_control(panel, TABS)->pages, (std::vector<int>{a, b}));

    panel_calls.clear();
    // Tabs are counted from 0, so 1 selects b. The page being hidden hears first and can stop its
    // work before the other begins; both receive the same pair of new and old page.
    ASSERT_TRUE(operator_select_tab(panel, TABS, 1));
    EXPECT_EQ(panel_calls,
              (std::vector<std::vector<int>>{{a, EVENT_TAB_CHANGED, b, a}, {b, EVENT_TAB_CHANGED, b, a}}));
    EXPECT_FALSE(operator_select_tab(panel, TABS, 2));
}

// Each page keeps its own last status message: the window's status line shows the
// message of the page on screen, or the window's own when that page has none.
TEST(status_messages, each_page_keeps_its_own_and_the_line_shows_the_page_on_screen) {
    reset_model();
    const int window = load_panel(VAL_TOP_LEVEL, panel_file("window.uir").c_str(), 1);
    ASSERT_GT(window, 0) << panel_load_error();
    ASSERT_EQ(tab_convert_from_canvas(window, 2), 2);
    const std::string page_file = panel_file("page.uir");
    const int a = load_panel(window, page_file.c_str(), 1), b = load_panel(window, page_file.c_str(), 1),
              quiet = load_panel(window, page_file.c_str(), 1);
    tab_add_panels(window, 2, 1, {a, b, quiet});
    // Control 3 is the window's status line. It is read as an ordinary text control, so this is
    // what the operator would see.
    auto line = [&] {
        char text[256] = "";
        get_ctrl_val(window, 3, text, sizeof text);
        return std::string(text);
    };
    // No message has been set yet, so this text is the one that window.uir gives the line.
    EXPECT_EQ(line(), "Status: ready");

    set_status_message(a, "Stored setup 3");
    EXPECT_EQ(line(), "Stored setup 3"); // the page on screen: at once
    set_status_message(b, "Recalled setup 3");
    EXPECT_EQ(line(), "Stored setup 3"); // a page out of sight: not on the line

    operator_select_tab(window, 2, 1);
    EXPECT_EQ(line(), "Recalled setup 3");
    operator_select_tab(window, 2, 2);
    EXPECT_EQ(line(), "Status: ready"); // never another page's stale message
    // The window's message also becomes the one that pages without a message fall back to, which
    // the return to the third tab below confirms.
    set_status_message(window, "Status: link lost");
    EXPECT_EQ(line(), "Status: link lost"); // the window's newest message shows at once
    operator_select_tab(window, 2, 0);
    EXPECT_EQ(line(), "Stored setup 3");
    operator_select_tab(window, 2, 2);
    EXPECT_EQ(line(), "Status: link lost");

    char kept[64] = "";
    // The message of a page out of sight can still be read, although the line shows another.
    ASSERT_EQ(get_status_message(b, kept, sizeof kept), 0);
    EXPECT_STREQ(kept, "Recalled setup 3");
    EXPECT_EQ(set_status_message(999, "x"), UIE_BAD_PANEL);
    EXPECT_EQ(set_status_message(a, nullptr), UIE_BAD_VALUE);
}

// The callback needs the window's handle besides its own panel, and a plain function pointer
// cannot carry it.
int report_window = 0;

// An action whose command could not be sent: the window reports it while the action runs,
// then the page confirms the action as it always does.
int action_not_sent(int panel, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) {
        set_status_message(report_window, "Status: Not sent: instrument not connected");
        set_status_message(panel, "Output switched on");
    }
    return 0;
}

// The window's report on an action under way is the page's last word on it: the page's
// own confirmation, coming after it, never hides it. Outside an action a page's message
// shows as before.
TEST(status_messages, a_report_during_an_action_outlasts_the_pages_confirmation_of_it) {
    reset_model();
    report_window = load_panel(VAL_TOP_LEVEL, panel_file("window.uir").c_str(), 1);
    ASSERT_GT(report_window, 0) << panel_load_error();
    ASSERT_EQ(tab_convert_from_canvas(report_window, 2), 2);
    // The page is a full set of controls because the test needs its APPLY button to start an
    // action.
    const int page = load_panel(report_window, panel_file("controls.uir").c_str(), 1);
    ASSERT_GT(page, 0) << panel_load_error();
    tab_add_panels(report_window, 2, 1, {page});
    set_ctrl_attribute(page, APPLY, ATTR_CALLBACK_FUNCTION_POINTER, action_not_sent);
    auto line = [&] {
        char text[256] = "";
        get_ctrl_val(report_window, 3, text, sizeof text);
        return std::string(text);
    };
    // During the press the window's report comes first and the page's confirmation second.
    // Normally the newer one would win, but "Output switched on" would then hide that nothing was
    // sent. The report also becomes the page's stored message, so it would come back after a
    // change of tabs.
    ASSERT_TRUE(operator_press(page, APPLY));
    EXPECT_EQ(line(), "Status: Not sent: instrument not connected");
    char kept[64] = "";
    get_status_message(page, kept, sizeof kept);
    EXPECT_STREQ(kept, "Status: Not sent: instrument not connected");

    // The action is over, so the report no longer has priority and an ordinary message replaces
    // it.
    set_status_message(page, "Stored setup 3");
    EXPECT_EQ(line(), "Stored setup 3");
}

TEST_F(panel_model, closing_a_window_reaches_its_panel_callback) {
    set_panel_attribute(panel, ATTR_CALLBACK_FUNCTION_POINTER, record_panel);
    EXPECT_TRUE(operator_close(panel));
    EXPECT_EQ(panel_calls, (std::vector<std::vector<int>>{{panel, EVENT_CLOSE, 0, 0}}));
}

TEST_F(panel_model, the_headless_loop_runs_posted_tasks_until_quit) {
    std::vector<int> ran;
    post_task([&] { ran.push_back(1); });
    post_task([&] {
        ran.push_back(2);
        quit_user_interface(0);
    });
    // Queued behind the task that quits, so it must not run: the loop checks for the quit between
    // tasks instead of emptying the queue first.
    post_task([&] { ran.push_back(3); });
    run_user_interface();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(panel_model, popups_and_file_answers_are_recorded) {
    message_popup("Title", "Text");
    ASSERT_EQ(recorded_popups().size(), 1u);
    EXPECT_EQ(recorded_popups()[0].title, "Title");

    char path[FILE_PATH_SIZE];
    queue_file_answer("/tmp/task.txt");
    queue_file_answer("");
    queue_file_answer(std::string(FILE_PATH_SIZE, 'p'));
    EXPECT_EQ(file_select_popup("", "*.*", "", "Open file", 3, 0, 0, 1, 1, path), VAL_EXISTING_FILE_SELECTED);
    EXPECT_STREQ(path, "/tmp/task.txt");
    EXPECT_EQ(file_select_popup("", "*.*", "", "Open file", 3, 0, 0, 1, 1, path), VAL_NO_FILE_SELECTED);
    EXPECT_EQ(file_select_popup("", "*.*", "", "Open file", 3, 0, 0, 1, 1, path), VAL_NO_FILE_SELECTED);
    // One of the two is the message from the start of this test.
    EXPECT_EQ(recorded_popups().size(), 2u); // the path too long to fit was refused aloud
    EXPECT_EQ(file_select_popup("", "*.*", "", "Open file", 3, 0, 0, 1, 1, path), VAL_NO_FILE_SELECTED);
}

TEST_F(panel_model, questions_are_recorded_and_answered_from_their_own_queue) {
    queue_confirm_answer(true);
    queue_confirm_answer(false);
    // A file answer waits in its queue while the questions are asked. If both kinds shared one
    // queue, the third question would take it instead of finding nothing and answering no.
    queue_file_answer("/tmp/not-an-answer-to-a-question");
    EXPECT_EQ(confirm_popup("Title", "First?"), 1);
    EXPECT_EQ(confirm_popup("Title", "Second?"), 0);
    EXPECT_EQ(confirm_popup(nullptr, "Third?"), 0); // queue empty: no
    ASSERT_EQ(recorded_questions().size(), 3u);
    EXPECT_EQ(recorded_questions()[0].title, "Title");
    EXPECT_EQ(recorded_questions()[1].text, "Second?");
    EXPECT_EQ(recorded_questions()[2].title, "");
    EXPECT_TRUE(recorded_popups().empty()); // a question is no message
    char path[FILE_PATH_SIZE];
    EXPECT_EQ(file_save_popup("", "*.csv", "Log", path), VAL_NEW_FILE_SELECTED); // the file answer is left
}

// The check box comes back as the operator left it, whatever the answer; an
// unanswered question (empty queue) answers no and leaves the box as shown.
TEST_F(panel_model, a_question_with_a_check_box_gives_back_the_answer_and_the_box) {
    // A row gives the queued answer and box, then the box as shown, the result, and the box
    // afterwards. The third row answers no and still returns a ticked box. The last row has
    // nothing queued, so the box stays ticked as it was shown.
    struct {
        bool queued, yes, check;
        int shown, answer, left;
    } const cases[] = {
        {true, true, true, 0, 1, 1},   {true, true, false, 1, 1, 0},   {true, false, true, 0, 0, 1},
        {true, false, false, 0, 0, 0}, {false, false, false, 1, 0, 1},
    };
    for (const auto &c : cases) {
        // The reset also empties the list of recorded questions, so each round finds exactly its
        // own.
        reset_model();
        if (c.queued)
            queue_confirm_answer(c.yes, c.check);
        int box = c.shown;
        EXPECT_EQ(confirm_check_popup("Close", "Really?", "Do not ask again", &box), c.answer);
        EXPECT_EQ(box, c.left);
        ASSERT_EQ(recorded_questions().size(), 1u);
        EXPECT_EQ(recorded_questions()[0].title, "Close");
        EXPECT_EQ(recorded_questions()[0].text, "Really?");
        EXPECT_EQ(recorded_questions()[0].check, "Do not ask again");
    }
    queue_confirm_answer(true, true);
    // Title, text, label and box may all be null. The answer still comes from the queue, and the
    // ticked box has nowhere to go.
    EXPECT_EQ(confirm_check_popup(nullptr, nullptr, nullptr, nullptr), 1); // no box to give back
    EXPECT_EQ(confirm_popup("Plain", "No box?"), 0);
    EXPECT_EQ(recorded_questions().back().check, "");
}

TEST_F(panel_model, a_plot_keeps_its_points_in_the_order_given) {
    // The x values go back and repeat, and joined in this order they draw steps. Sorting them by x
    // would turn the outline into a different line.
    const int32_t x[] = {30, 30, 20, 20, 25, 25, 31}; // registers need not ascend
    const double y[] = {4, 1, 1, 2, 2, 3, 3};
    ASSERT_GT(plot_xy(panel, PLOT, x, y, 7, VAL_INTEGER, VAL_DOUBLE, VAL_FAT_LINE, 0, 0, 1, 0xFF0000), 0);
    const control *graph = find_control(panel, PLOT);
    EXPECT_EQ(graph->plots[0].x, (std::vector<double>{30, 30, 20, 20, 25, 25, 31}));
    EXPECT_EQ(graph->plots[0].y, (std::vector<double>{4, 1, 1, 2, 2, 3, 3}));
}

TEST_F(panel_model, a_file_dialog_reopens_where_its_last_file_was_chosen) {
    char path[FILE_PATH_SIZE];
    // Returns the directory the dialog was opened with, which may differ from the one the caller
    // asked for.
    auto directory_shown = [&](const char *asked) {
        file_select_popup(asked, "*.*", "", "Open file", 3, 0, 0, 1, 1, path);
        return recorded_file_requests().back().directory;
    };
    queue_file_answer("/data/tasks/ramp.task");
    // The first dialog opens where it was asked to and returns the queued path. That path's
    // directory is then remembered under the directory asked for, so later calls with the same
    // argument open in /data/tasks/, while the caller that asks for .../b/ is not affected.
    EXPECT_EQ(directory_shown("/opt/panel/plugins/a/"), "/opt/panel/plugins/a/");
    queue_file_answer(""); // cancelled: remembers nothing new
    EXPECT_EQ(directory_shown("/opt/panel/plugins/a/"), "/data/tasks/");
    EXPECT_EQ(directory_shown("/opt/panel/plugins/a/"), "/data/tasks/");
    // Another caller's dialog keeps its own directory.
    EXPECT_EQ(directory_shown("/opt/panel/plugins/b/"), "/opt/panel/plugins/b/");
    // A path refused as too long is not remembered either.
    queue_file_answer("/elsewhere/" + std::string(FILE_PATH_SIZE, 'p'));
    directory_shown("/opt/panel/plugins/a/");
    EXPECT_EQ(directory_shown("/opt/panel/plugins/a/"), "/data/tasks/");
    EXPECT_EQ(recorded_file_requests().front().pattern, "*.*");
    EXPECT_EQ(recorded_file_requests().front().title, "Open file");
}

struct bad_file {
    const char *file;
    int code;
    const char *reason;
};

class broken_panel_files : public ::testing::TestWithParam<bad_file> {};

// A load is all or nothing: an error in one key must leave no half-built panel, so the list of
// handles has to be empty. The reason is searched for within the message because the full text
// also holds the path of the fixture.
TEST_P(broken_panel_files, load_nothing_and_say_why) {
    reset_model();
    const bad_file &c = GetParam();
    const std::string file = panel_file(c.file);
    EXPECT_EQ(load_panel(VAL_TOP_LEVEL, file.c_str(), 1), c.code);
    EXPECT_NE(std::string(panel_load_error()).find(c.reason), std::string::npos) << panel_load_error();
    EXPECT_TRUE(panel_handles().empty());
}

// A mistake in a particular line is reported with the file and line number, so the person editing
// the panel file can go straight to it. A missing file or section has no line to name.
INSTANTIATE_TEST_SUITE_P(
    table, broken_panel_files,
    ::testing::Values(
        bad_file{"missing.uir", UIE_FILE_NOT_FOUND, "cannot open"},
        bad_file{"unknown_kind.uir", UIE_BAD_PANEL_FILE, "unknown_kind.uir:4: unknown control kind"},
        bad_file{"duplicate_id.uir", UIE_BAD_PANEL_FILE, "duplicate_id.uir:7: duplicate control id 2"},
        bad_file{"bad_number.uir", UIE_BAD_PANEL_FILE, "bad_number.uir:6: bad number for Max"},
        bad_file{"no_panel.uir", UIE_BAD_PANEL_FILE, "no [Panel] section"},
        bad_file{"negative_bound.uir", UIE_BAD_PANEL_FILE, "negative_bound.uir:6: MaxPoints below 0"},
        bad_file{"bad_status_line.uir", UIE_BAD_PANEL_FILE,
                 "bad_status_line.uir:3: StatusLine names no text control"}));

TEST(panel_loading, only_resource_one_of_an_existing_parent) {
    reset_model();
    const std::string file = panel_file("page.uir");
    EXPECT_EQ(load_panel(VAL_TOP_LEVEL, file.c_str(), 2), UIE_NO_SUCH_RESOURCE);
    EXPECT_EQ(load_panel(77, file.c_str(), 1), UIE_BAD_PANEL);
    EXPECT_GT(load_panel(VAL_TOP_LEVEL, file.c_str(), 1), 0);
}

// Converting a double to an int that cannot hold it is undefined behaviour in C++, so the model
// must check before it converts. Writes to whole-number attributes are refused; reads of large
// doubles into an int are clamped.
TEST_F(panel_model, doubles_that_fit_no_int_are_refused_or_clamped_never_cast) {
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_DIMMED, NAN), UIE_BAD_VALUE);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_DIMMED, INFINITY), UIE_BAD_VALUE);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_LEFT, 1e20), UIE_BAD_VALUE);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_LEFT, 12.0), 0);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_MAX_VALUE, INFINITY), UIE_BAD_VALUE);
    EXPECT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_MIN_VALUE, -INFINITY), UIE_BAD_VALUE);

    // These limits are finite and so are accepted as doubles, although they are far beyond what an
    // int can hold. Reading them as int gives the nearest one.
    ASSERT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_MAX_VALUE, 1e12), 0);
    ASSERT_EQ(set_ctrl_attribute(panel, SETPOINT, ATTR_MIN_VALUE, -1e12), 0);
    int max = 0, min = 0, left = 0;
    get_ctrl_attribute(panel, SETPOINT, ATTR_MAX_VALUE, &max);
    get_ctrl_attribute(panel, SETPOINT, ATTR_MIN_VALUE, &min);
    get_ctrl_attribute(panel, SETPOINT, ATTR_LEFT, &left);
    EXPECT_EQ(max, INT_MAX);
    EXPECT_EQ(min, INT_MIN);
    EXPECT_EQ(left, 12);

    ASSERT_EQ(set_ctrl_val(panel, SETPOINT, NAN), 0);
    int whole = -1;
    EXPECT_EQ(get_ctrl_val(panel, SETPOINT, &whole), 0);
    // NaN has no nearest int, so it reads as 0. The -1 set beforehand shows that the result was
    // really written.
    EXPECT_EQ(whole, 0);
    ASSERT_EQ(set_ctrl_val(panel, SETPOINT, 1e30), 0);
    EXPECT_EQ(get_ctrl_val(panel, SETPOINT, &whole), 0);
    EXPECT_EQ(whole, INT_MAX);
}

TEST_F(panel_model, a_timer_interval_below_one_millisecond_is_refused) {
    // The limit itself, 0.001 s, is accepted below. An interval of 0 or less would never let the
    // clock move past the timer, and NaN would slip through a simple comparison.
    for (double refused : {0.0, 0.0005, -1.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(set_ctrl_attribute(panel, TICKER, ATTR_INTERVAL, refused), UIE_BAD_VALUE) << refused;
    double interval = 0;
    get_ctrl_attribute(panel, TICKER, ATTR_INTERVAL, &interval);
    // The interval from the panel file is still in force after the five refusals.
    EXPECT_EQ(interval, 0.5);
    EXPECT_EQ(set_ctrl_attribute(panel, TICKER, ATTR_INTERVAL, 0.001), 0);
}

// One key of a panel file, read under a comma-decimal locale.
struct number_row {
    const char *kind, *key, *text;
    bool accepted;
    double expected;
};

// Finds the member that a key of the panel file sets. A key not named here falls through to the
// colour, so a row with a new key needs a branch of its own.
double field(const control &c, std::string_view key) {
    if (key == "Min")
        return c.min;
    if (key == "Max")
        return c.max;
    if (key == "Value")
        return c.value;
    if (key == "Interval")
        return c.interval;
    if (key == "Left")
        return c.left;
    return c.on_color;
}

TEST(panel_file_numbers, are_plain_decimals_with_the_point_whatever_the_locale) {
    comma_locale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is missing: run scripts/setup";
    // Unlike the operator's entry, a panel file takes only the point, so that it reads the same on
    // any machine: "60,5" is refused even under a comma locale. "010" is ten and not octal eight,
    // and hexadecimal is for colours only, up to 0xFFFFFF. Text that overflows, such as "1e999"
    // for a double or "3000000000" for an int, is refused and not clamped.
    const number_row rows[] = {
        {"numeric", "Max", "60.5", true, 60.5},    {"numeric", "Max", "60,5", false, 0},
        {"numeric", "Max", "nan", false, 0},       {"numeric", "Max", "inf", false, 0},
        {"numeric", "Max", "1e999", false, 0},     {"numeric", "Min", "-0x10", false, 0},
        {"numeric", "Value", "2.5e1", true, 25},   {"numeric", "Value", "-inf", false, 0},
        {"numeric", "Left", "010", true, 10},      {"numeric", "Left", "0x10", false, 0},
        {"numeric", "Left", "1.5", false, 0},      {"numeric", "Left", "3000000000", false, 0},
        {"timer", "Interval", "0.25", true, 0.25}, {"timer", "Interval", "0.001", true, 0.001},
        {"timer", "Interval", "0.0005", false, 0}, {"timer", "Interval", "nan", false, 0},
        {"timer", "Interval", "1e999", false, 0},  {"led", "Color", "0x3080F0", true, 0x3080F0},
        {"led", "Color", "0x1000000", false, 0},
    };
    const std::string file = ::testing::TempDir() + "/numbers.uir";
    for (const number_row &row : rows) {
        reset_model();
        // The same file is rewritten for each row. The stream is a temporary that closes at the
        // end of the statement, so the text is on disk before load_panel opens it.
        std::ofstream(file, std::ios::trunc)
            << "[Panel]\nTitle = Numbers\n[Control 2]\nKind = " << row.kind << "\n"
            << row.key << " = " << row.text << "\n";
        const int handle = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
        EXPECT_EQ(handle > 0, row.accepted) << row.key << " = " << row.text << ": " << panel_load_error();
        if (handle > 0 && row.accepted) {
            EXPECT_EQ(field(*find_control(handle, 2), row.key), row.expected) << row.key << " = " << row.text;
        }
    }
}

TEST(panel_file_numbers, a_file_saved_with_a_byte_order_mark_loads) {
    reset_model();
    const std::string file = ::testing::TempDir() + "/bom.uir";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "\xEF\xBB\xBF[Panel]\r\nTitle = Marked\r\n[Control 2]\r\nKind = numeric\r\nMax = 7.5\r\n";
    const int handle = load_panel(VAL_TOP_LEVEL, file.c_str(), 1);
    ASSERT_GT(handle, 0) << panel_load_error();
    // The title would end in a carriage return if only the line feed were taken as the line end.
    EXPECT_EQ(find_panel(handle)->title, "Marked");
    EXPECT_EQ(find_control(handle, 2)->max, 7.5);
}

// Text limits, recall history and text boxes.
enum text_ids { COMMAND = 2, FREE, SHORT, LOG };

class text_controls : public ::testing::Test {
protected:
    void SetUp() override {
        reset_model();
        calls.clear();
        panel = load_panel(VAL_TOP_LEVEL, panel_file("texts.uir").c_str(), 1);
        ASSERT_GT(panel, 0) << panel_load_error();
        // Only COMMAND reports to the log.
        set_ctrl_attribute(panel, COMMAND, ATTR_CALLBACK_FUNCTION_POINTER, record);
    }
    std::string text(int id) {
        // Text longer than 255 bytes comes back cut, so the 300-character entries are checked by
        // their return value alone.
        char buffer[256];
        get_ctrl_val(panel, id, buffer, sizeof buffer);
        return buffer;
    }
    const std::vector<std::string> &history(int id) { return find_control(panel, id)->history; }
    int panel = 0;
};

TEST_F(text_controls, an_operator_entry_beyond_the_maximum_length_is_refused_whole) {
    EXPECT_TRUE(operator_set_text(panel, COMMAND, "12345678"));
    EXPECT_EQ((std::vector<call>{{COMMAND, EVENT_VAL_CHANGED}, {COMMAND, EVENT_COMMIT}}), calls);
    calls.clear();
    // An operator's entry is refused and not shortened: a command cut at its end could still be
    // valid and mean something else. Program writes are cut instead, as the next test shows.
    EXPECT_FALSE(operator_set_text(panel, COMMAND, "123456789"));
    EXPECT_FALSE(operator_set_text(panel, COMMAND, "1234567\xC3\xA9")); // 8 characters, 9 bytes
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(text(COMMAND), "12345678");
    EXPECT_TRUE(operator_set_text(panel, FREE, std::string(300, 'x'))); // no limit set
}

TEST_F(text_controls, a_program_write_is_cut_to_the_maximum_at_a_character_boundary) {
    EXPECT_EQ(text(SHORT), "abcde"); // the panel file's value, cut when loaded
    // SHORT holds 5 bytes. "abcd" and a two-byte character make 6, and a cut at 5 would leave half
    // a character, so the text ends after 4. The last literal is written in two parts because a
    // hexadecimal escape takes in every hex digit that follows, and "cd" would become part of it.
    const std::pair<const char *, const char *> cases[] = {
        {"abc", "abc"},
        {"abcdefgh", "abcde"},
        {"abcd\xC3\xA9", "abcd"}, // a two-byte character that would end at byte 6
        {"ab\xE2\x82\xAC"
         "cd",
         "ab\xE2\x82\xAC"}, // a three-byte character that fits exactly
    };
    for (auto [written, kept] : cases) {
        EXPECT_EQ(set_ctrl_val(panel, SHORT, written), 0);
        EXPECT_EQ(text(SHORT), kept) << written;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(text_controls, the_maximum_length_is_an_attribute_of_text_fields_only) {
    int limit = -1;
    EXPECT_EQ(get_ctrl_attribute(panel, COMMAND, ATTR_TEXT_MAX_BYTES, &limit), 0);
    EXPECT_EQ(limit, 8);
    ASSERT_TRUE(operator_set_text(panel, COMMAND, "VOLT 5.5"));
    calls.clear();
    // "VOLT 5.5" is 8 bytes and is cut to its first 4. A lower limit therefore acts on the text
    // already there, like a lower maximum on a number.
    EXPECT_EQ(set_ctrl_attribute(panel, COMMAND, ATTR_TEXT_MAX_BYTES, 4), 0);
    EXPECT_EQ(text(COMMAND), "VOLT"); // a lower limit cuts the text, without an event
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(set_ctrl_attribute(panel, COMMAND, ATTR_TEXT_MAX_BYTES, 0), 0); // no limit
    EXPECT_TRUE(operator_set_text(panel, COMMAND, std::string(300, 'x')));
    EXPECT_EQ(set_ctrl_attribute(panel, COMMAND, ATTR_TEXT_MAX_BYTES, -1), UIE_BAD_VALUE);
    EXPECT_EQ(set_ctrl_attribute(panel, LOG, ATTR_TEXT_MAX_BYTES, 5), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(get_ctrl_attribute(panel, LOG, ATTR_TEXT_MAX_BYTES, &limit), UIE_BAD_ATTRIBUTE);
    static_assert(ATTR_TEXT_MAX_BYTES >= 9000, "the project's own attributes are numbered from 9000 up");
}

TEST_F(text_controls, a_recall_history_keeps_its_newest_distinct_entries) {
    for (const char *entry : {"*IDN?", "", "VOLT 5", "VOLT 5", "CURR 1", "OUTP ON"})
        EXPECT_EQ(add_text_history(panel, COMMAND, entry), 0);
    // The empty entry and the immediate repeat of "VOLT 5" are skipped, which leaves four. The
    // history keeps three, so the oldest, "*IDN?", goes.
    EXPECT_EQ(history(COMMAND), (std::vector<std::string>{"VOLT 5", "CURR 1", "OUTP ON"}));
    // Only the newest entry is compared, here "OUTP ON", so "VOLT 5" is added at the end and the
    // oldest, its earlier copy, drops out.
    EXPECT_EQ(add_text_history(panel, COMMAND, "VOLT 5"), 0); // equal to an older one: added again
    EXPECT_EQ(history(COMMAND), (std::vector<std::string>{"CURR 1", "OUTP ON", "VOLT 5"}));
    // This is no error: a page can add to the history of any text input without knowing whether
    // the panel file asks for one.
    EXPECT_EQ(add_text_history(panel, FREE, "*IDN?"), 0); // no History in the panel file: none kept
    EXPECT_TRUE(history(FREE).empty());
    EXPECT_EQ(add_text_history(panel, SHORT, "x"), UIE_BAD_CONTROL);
    EXPECT_EQ(add_text_history(panel, COMMAND, nullptr), UIE_BAD_VALUE);
    EXPECT_EQ(add_text_history(panel, 99, "x"), UIE_BAD_CONTROL);
    EXPECT_TRUE(calls.empty());
}

TEST_F(text_controls, a_text_box_keeps_its_newest_lines_and_takes_no_entry) {
    for (const char *line : {"> *IDN?", "VELTRA", "", "> VOLT 5"})
        EXPECT_EQ(append_text_line(panel, LOG, line), 0);
    // The box keeps three lines. The fourth pushed out "> *IDN?", and the empty one takes up a
    // place like the others.
    EXPECT_EQ(text(LOG), "VELTRA\n\n> VOLT 5\n"); // an empty line counts
    EXPECT_EQ(set_ctrl_val(panel, LOG, "one\ntwo"), 0);
    // The text written above has no line break at its end. One is supplied first, so "three"
    // starts a line of its own and does not run on from "two".
    EXPECT_EQ(append_text_line(panel, LOG, "three"), 0);
    EXPECT_EQ(text(LOG), "one\ntwo\nthree\n");
    EXPECT_EQ(append_text_line(panel, LOG, "four\nfive"), 0); // a text of two lines
    // Two lines join the three already there, and the two oldest go. The bound counts lines, not
    // calls.
    EXPECT_EQ(text(LOG), "three\nfour\nfive\n");
    EXPECT_FALSE(operator_set_text(panel, LOG, "typed"));
    EXPECT_EQ(append_text_line(panel, FREE, "x"), UIE_BAD_CONTROL);
    EXPECT_EQ(append_text_line(panel, LOG, nullptr), UIE_BAD_VALUE);
}

// A second table for the same test body. Its prefix differs from the first, which keeps the
// generated test names apart.
INSTANTIATE_TEST_SUITE_P(
    text_keys, broken_panel_files,
    ::testing::Values(bad_file{"history_on_indicator.uir", UIE_BAD_PANEL_FILE, ":6: History does not apply"},
                      bad_file{"negative_length.uir", UIE_BAD_PANEL_FILE, ":6: MaxLength cannot be negative"},
                      bad_file{"lines_on_input.uir", UIE_BAD_PANEL_FILE, ":6: MaxLines does not apply"}));

} // namespace
