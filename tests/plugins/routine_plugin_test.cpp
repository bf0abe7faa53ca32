// The task page as its own host: a recording router plays the instrument, the
// headless presenter answers the file dialog, and task files come from a temporary
// directory.
#include "core_events.h"
#include "device_events.h"
#include "modules.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "temp_dir.h"

#include "../../plugins/routine_plugin/routine_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Two features of the format are tested here: a step may have no mode word, and words after the
// mode are ignored. The times 1, 2 and 3 add up to 6 s, the highest voltage is 4 and the highest
// current 1.5; later tests rely on these numbers.
const char *small_task = "# three steps\n"
                         "11 2 0.5 1\n"
                         "12 4 1.5 2 RU\n"
                         "13 3 1.0 3 RI extra words\n";

// Tests call the helpers in a fixed order: create() makes the page, open() feeds it a file through
// the dialog, upload() presses the button and uploaded() decodes what the router recorded. The
// helpers after create() work on `page`, so they need it to have succeeded.
class routine_page : public ::testing::Test {
protected:
    // The recording router is one instance shared by all tests, so it is replaced here; otherwise
    // answers and events of an earlier test would carry over. The model is reset before the parent
    // panel is loaded into it. The id 3 given to init() comes back as the source of sent events
    // and in popup titles.
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
        module.init(3, directory.c_str());
    }
    static recording_router &router() { return recording_router::instance(); }

    // Creates the page for an instrument; an empty firmware text leaves the request
    // unanswered, and so does a model of -1.
    void create(int32_t model = 7, std::string firmware = "3.102 firmware") {
        // The answers have to be in place before the create event, because the page asks for them
        // while it is being created.
        if (model >= 0)
            router().answer_value(GET_MODEL, model);
        if (!firmware.empty())
            router().answer_text(GET_FIRMWARE_VERSION, firmware);
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0);
        // Drops the requests made during creation, so that a test's later checks see only the
        // events it caused itself.
        router().clear();
    }
    std::string task_file(const std::string &name, const std::string &text) {
        return files.write(name, text);
    }
    // The operator opens a file: the dialog answers `path`; returns the callback's result.
    int open(const std::string &path) {
        // The answer is queued first because the callback asks for the file before it returns. An
        // empty path stands for a cancelled dialog.
        panelui::queue_file_answer(path);
        const panelui::control *load = panelui::find_control(page, LOAD_BUTTON);
        // The callback is called directly because the tests need its result: 0 after a load or a
        // cancelled dialog, 1 after a refused file.
        return load->callback(page, LOAD_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
    }
    void upload() { ASSERT_TRUE(panelui::operator_press(page, UPLOAD_BUTTON)); }
    // Returns all steps recorded since the router was last cleared, not just those of the last
    // press: two uploads of 4 steps give 8. It also checks that each one came from this page and
    // went to everyone.
    std::vector<step_record> uploaded() {
        std::vector<step_record> out;
        for (const sent_event &e : router().of(SET_SEQ_STEP)) {
            EXPECT_EQ(e.source_id, 3);
            EXPECT_EQ(e.target_id, BROADCAST_ID);
            step_record r;
            // Copied rather than cast, since the payload is a plain byte buffer; the payload must
            // hold at least one whole step_record.
            std::memcpy(&r, e.payload.data(), sizeof r);
            out.push_back(r);
        }
        return out;
    }
    int dimmed(int control) {
        // Starts at -1, which is neither dimmed nor undimmed, so a value that was not read cannot
        // pass for either state.
        int v = -1;
        get_ctrl_attribute(page, control, ATTR_DIMMED, &v);
        return v;
    }
    std::string shown_path() {
        char text[300];
        get_ctrl_val(page, FILE_PATH_TEXT, text, sizeof text);
        return text;
    }
    const panelui::control &graph(int id) { return *panelui::find_control(page, id); }
    // Reads a variable the plugin exports, by name. T must be the variable's real type, since the
    // cast from an untyped address checks nothing. The tests expect the page's live values, so
    // loading the file again has to reach the library already in use and not a second copy.
    template <typename T> T exported(const char *name) {
        int status = 0;
        const int handle = load_external_module(module.file().c_str());
        const T *value = static_cast<const T *>(get_external_module_addr(handle, name, &status));
        if (!value) {
            // ASSERT_* needs a function returning void, so a missing name is recorded with
            // ADD_FAILURE and a zero value is returned instead of dereferencing null.
            ADD_FAILURE() << name << " is not exported";
            return T{};
        }
        return *value;
    }

    // Must stay above `directory`: members are initialised in the order of declaration, and
    // `directory` is read from the module.
    plugin_module module = plugin_module::fresh_copy("routine_plugin");
    const std::string directory = module.staged_dir();
    temp_dir files;
    int32_t parent = 0;
    int page = 0;
};

TEST_F(routine_page, creation_asks_for_the_firmware_version_then_the_model) {
    router().answer_value(GET_MODEL, int32_t{7});
    // Sent by hand rather than through create(), which clears the record this test examines. The
    // firmware request is left unanswered here, and the model is asked for all the same.
    page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    ASSERT_GT(page, 0);
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{GET_FIRMWARE_VERSION, GET_MODEL}));
    for (const sent_event &e : router().sent) {
        EXPECT_EQ(e.source_id, 3);
        EXPECT_EQ(e.target_id, BROADCAST_ID);
    }
    // The callback is on the load button, the upload button and the switch only, and
    // the panel has none.
    const panelui::panel &panel = *panelui::find_panel(page);
    EXPECT_EQ(panel.callback, nullptr);
    const ctrl_callback_fn callback = panel.controls.at(LOAD_BUTTON).callback;
    // Needed for the loop below: if all three controls had no callback, null would equal null and
    // the comparison would pass.
    EXPECT_NE(callback, nullptr);
    for (const auto &[id, control] : panel.controls)
        EXPECT_EQ(control.callback,
                  id == LOAD_BUTTON || id == UPLOAD_BUTTON || id == TIME_AXIS_SWITCH ? callback : nullptr)
            << id;
    // Nothing is drawn, filled or undimmed yet.
    EXPECT_EQ(dimmed(UPLOAD_BUTTON), 1);
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
    EXPECT_EQ(shown_path(), "");
}

TEST_F(routine_page, a_missing_panel_file_is_reported_and_the_instrument_still_asked) {
    // A second init() points the page at a directory without the panel file. The trailing slash
    // matters, because the file name is appended to the directory as it stands.
    module.init(3, "/nowhere/");
    router().answer_value(GET_MODEL, int32_t{7});
    const int result = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    EXPECT_EQ(result, UIE_FILE_NOT_FOUND);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Routine Plugin (id=3)");
    EXPECT_EQ(panelui::recorded_popups()[0].text,
              "Unable to load the UIR file /nowhere/routine_pluginp.uir.");
    // CORE_TRANSLATE comes first because the popup's words are put up for translation; a
    // successful creation does not send it. With no answer, the popup shows the text untranslated.
    EXPECT_EQ(router().ids(), (std::vector<int32_t>{CORE_TRANSLATE, GET_FIRMWARE_VERSION, GET_MODEL}));
}

TEST_F(routine_page, answers_no_core_test_and_no_device_event) {
    create();
    EXPECT_EQ(module.handle(CORE_TEST, CORE_ID, nullptr), 0);
    // The fields are register, reserved, voltage, current, time, mode, reserved. Only this step
    // event is tried: SET_SEQ_DEFAULT_TIME and REFRESH_SETTINGS do act on the page, as the default
    // step time test shows.
    step_record record{20, 0, 1, 1, 1, 3, 0};
    EXPECT_EQ(module.handle(SET_SEQ_STEP, 0, &record), 0);
    EXPECT_TRUE(panelui::recorded_popups().empty());
    EXPECT_TRUE(router().sent.empty());
}

struct capability_case {
    const char *name;
    int32_t model;        // -1: unanswered
    const char *firmware; // empty: unanswered
    bool upload_enabled;
    bool starts_undimmed = false; // the panel file's button as loaded
};

class capabilities : public routine_page, public ::testing::WithParamInterface<capability_case> {};

TEST_P(capabilities, decide_whether_a_loaded_task_may_be_uploaded) {
    const capability_case &c = GetParam();
    create(c.model, c.firmware);
    if (c.starts_undimmed)
        set_ctrl_attribute(page, UPLOAD_BUTTON, ATTR_DIMMED, 0);
    // The load must succeed in every case, even where the upload stays refused: the version rule
    // governs sending a task, not viewing it.
    ASSERT_EQ(open(task_file("t.task", small_task)), 0);
    // The page only ever undims the button, never dims it.
    EXPECT_EQ(dimmed(UPLOAD_BUTTON), c.upload_enabled || c.starts_undimmed ? 0 : 1);
    // A button the rule keeps dimmed says why.
    const std::string tooltip = panelui::find_control(page, UPLOAD_BUTTON)->tooltip;
    // The tooltip follows the rule and not the button's state, so the case that starts undimmed at
    // firmware 3.0 still expects the reason. rfind(..., 0) == 0 means "starts with"; the version
    // at the end is left out because it differs from case to case.
    if (c.upload_enabled)
        EXPECT_EQ(tooltip, "");
    else
        EXPECT_EQ(tooltip.rfind("Model 7 takes sequences from firmware 3.001; this one has ", 0), 0u)
            << tooltip;
}

TEST_F(routine_page, a_dimmed_upload_says_a_task_file_must_be_loaded_first) {
    create();
    EXPECT_EQ(panelui::find_control(page, UPLOAD_BUTTON)->tooltip, "Load a task file first");
    // A second page on the same module, now with firmware that is too old. That reason takes
    // precedence over the missing file, since loading one would not help, and 3.0 is written with
    // three decimals.
    create(7, "3.0 firmware");
    EXPECT_EQ(panelui::find_control(page, UPLOAD_BUTTON)->tooltip,
              "Model 7 takes sequences from firmware 3.001; this one has 3.000");
}

// The version is the decimal number at the start of the text, after blanks and with trailing words
// allowed: " \t3.5rc" counts as 3.5. "inf" and "0x10" are refused although a C number parser would
// read both as larger than 3.001. Model 7 without a version is refused, while model 6 and an
// unknown model may upload whatever the version.
INSTANTIATE_TEST_SUITE_P(rule, capabilities,
                         ::testing::Values(capability_case{"later_at_3_0", 7, "3.0 firmware", false},
                                           capability_case{"later_at_3_0_left_undimmed", 7, "3.0 firmware",
                                                           false, true},
                                           capability_case{"later_just_below_3_001", 7, "3.0009", false},
                                           capability_case{"later_at_3_001", 7, "3.001 firmware", true},
                                           capability_case{"later_after_blanks", 7, " \t3.5rc", true},
                                           capability_case{"later_not_a_number", 7, "inf", false},
                                           capability_case{"later_hexadecimal", 7, "0x10", false},
                                           capability_case{"later_unanswered_version", 7, "", false},
                                           capability_case{"early_any_version", 6, "0.5", true},
                                           capability_case{"nothing_answered", -1, "", true}),
                         [](const auto &info) { return info.param.name; });

TEST_F(routine_page, a_loaded_task_is_shown_drawn_over_time_and_over_registers) {
    create();
    const std::string path = task_file("small.task", small_task);
    ASSERT_EQ(open(path), 0);
    const auto &requests = panelui::recorded_file_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].directory, directory);
    EXPECT_EQ(requests[0].pattern, "*.*");
    EXPECT_EQ(requests[0].title, "Open file");
    EXPECT_EQ(shown_path(), path);
    EXPECT_EQ(exported<int32_t>("datavalid"), 1);
    EXPECT_EQ(exported<double>("max_volt"), 4.0);
    EXPECT_EQ(exported<double>("max_curr"), 1.5);
    // One past the highest register used, 13, so that the last step also has a width when drawn
    // over registers.
    EXPECT_EQ(exported<int32_t>("max_reg"), 14);
    EXPECT_EQ(exported<int32_t>("min_reg"), 11);

    // The panel file starts over time.
    const auto &volt = graph(VOLT_GRAPH), &curr = graph(CURR_GRAPH);
    ASSERT_EQ(volt.plots.size(), 1u);
    ASSERT_EQ(curr.plots.size(), 1u);
    // One starting point, then two points per step. The trace starts at the last step's 3 V and
    // drops to step 1: (0,3), (0,2), (1,2). Step 2 is RU and ramps the voltage from 2 to 4 between
    // 1 s and 3 s; step 3 jumps to 3 and holds it until 6 s.
    EXPECT_EQ(volt.plots[0].x, (std::vector<double>{0, 0, 1, 1, 3, 3, 6}));
    EXPECT_EQ(volt.plots[0].y, (std::vector<double>{3, 2, 2, 2, 4, 3, 3}));
    // The current ramps only in the RI step, from 1.5 at 3 s to 1.0 at 6 s; in the RU step it
    // jumps to 1.5 at once.
    EXPECT_EQ(curr.plots[0].y, (std::vector<double>{1.0, 0.5, 0.5, 1.5, 1.5, 1.5, 1.0}));
    EXPECT_EQ(volt.plots[0].color, 0xFF0000);
    EXPECT_EQ(curr.plots[0].color, 0x00FF00);
    // Each trace is named in its graph's legend.
    EXPECT_EQ(volt.plots[0].name, "Task voltage");
    EXPECT_EQ(curr.plots[0].name, "Task current");
    EXPECT_EQ(volt.plots[0].style, VAL_FAT_LINE);
    EXPECT_EQ(volt.x_axis.min, 0.0);
    EXPECT_EQ(volt.x_axis.max, 6.0);
    EXPECT_EQ(volt.x_axis.caption, "Time (s)"); // in the Cadence page's words
    EXPECT_EQ(graph(CURR_GRAPH).x_axis.caption, "Time (s)");
    EXPECT_EQ(volt.y_axis.min, 0.0);
    EXPECT_EQ(volt.y_axis.max, 4.0);
    EXPECT_EQ(curr.y_axis.max, 1.5);

    // 0 selects registers and 1 time. The switch redraws the loaded task without opening the file
    // again, and the new plot replaces the old one, so each graph still has exactly one.
    ASSERT_TRUE(panelui::operator_set_value(page, TIME_AXIS_SWITCH, 0));
    ASSERT_EQ(graph(VOLT_GRAPH).plots.size(), 1u);
    // Each step is one register wide, whatever its time: register 11 spans 11 to 12, and 13 spans
    // 13 to 14.
    EXPECT_EQ(graph(VOLT_GRAPH).plots[0].x, (std::vector<double>{11, 11, 12, 12, 13, 13, 14}));
    EXPECT_EQ(graph(CURR_GRAPH).plots[0].x, (std::vector<double>{11, 11, 12, 12, 13, 13, 14}));
    EXPECT_EQ(graph(VOLT_GRAPH).x_axis.min, 11.0);
    EXPECT_EQ(graph(VOLT_GRAPH).x_axis.max, 14.0);
    EXPECT_EQ(graph(VOLT_GRAPH).x_axis.caption, "Register");
}

// A step of time 0 runs for the instrument's default step time, and the sequence page
// draws it so: the preview asks the instrument and draws it the same way. A CLR step
// takes no time whatever its time.
TEST_F(routine_page, time_0_steps_are_drawn_with_the_instruments_default_step_time) {
    create();
    router().answer_value(GET_SEQ_DEFAULT_TIME, 2.5);
    ASSERT_EQ(open(task_file("zero.task", "11 2 0.5 1\n12 4 1.5 0 RU\n13 3 1 0 CLR\n14 5 1 0\n")), 0);
    EXPECT_EQ(router().of(GET_SEQ_DEFAULT_TIME).size(), 1u);
    // 11: 0..1; 12: 1..3.5 (0 s: 2.5 s); 13 CLR: none at 3.5; 14: 3.5..6 (0 s: 2.5 s).
    EXPECT_EQ(graph(VOLT_GRAPH).plots.at(0).x, (std::vector<double>{0, 0, 1, 1, 3.5, 3.5, 3.5, 3.5, 6}));
    EXPECT_EQ(graph(CURR_GRAPH).plots.at(0).x, graph(VOLT_GRAPH).plots.at(0).x);
    EXPECT_EQ(graph(VOLT_GRAPH).x_axis.max, 6.0);

    // Another page sets 1 s: drawn at once, as sent, without asking back.
    router().clear();
    double one = 1.0;
    module.handle(SET_SEQ_DEFAULT_TIME, 1, &one);
    EXPECT_TRUE(router().sent.empty());
    // With 1 s, step 12 runs from 1 to 2, the CLR step adds two points at 2 and step 14 runs from
    // 2 to 3.
    EXPECT_EQ(graph(VOLT_GRAPH).plots.at(0).x, (std::vector<double>{0, 0, 1, 1, 2, 2, 2, 2, 3}));

    // Over registers nothing is asked; the upload sends the file's times, 0 included.
    ASSERT_TRUE(panelui::operator_set_value(page, TIME_AXIS_SWITCH, 0));
    EXPECT_TRUE(router().of(GET_SEQ_DEFAULT_TIME).empty());
    upload();
    ASSERT_EQ(uploaded().size(), 4u);
    EXPECT_EQ(uploaded()[1].time, 0.0);

    // Every page re-reads: drawn over time again with what the instrument says now.
    ASSERT_TRUE(panelui::operator_set_value(page, TIME_AXIS_SWITCH, 1));
    router().answer_value(GET_SEQ_DEFAULT_TIME, 0.5);
    module.handle(REFRESH_SETTINGS, 1, nullptr);
    EXPECT_EQ(graph(VOLT_GRAPH).plots.at(0).x, (std::vector<double>{0, 0, 1, 1, 1.5, 1.5, 1.5, 1.5, 2}));
}

// Unanswered, the default time is not known: time-0 steps take none, and the last
// time known is kept rather than forgotten.
TEST_F(routine_page, an_unanswered_default_step_time_keeps_the_last_one_known) {
    create();
    const std::string path = task_file("zero.task", "11 2 0.5 1\n12 4 1.5 0\n");
    ASSERT_EQ(open(path), 0);
    // No default time is known yet, so step 12 starts and ends at 1 s. Once 3 s is answered, the
    // same file is drawn to 4.
    EXPECT_EQ(graph(VOLT_GRAPH).plots.at(0).x, (std::vector<double>{0, 0, 1, 1, 1}));
    router().answer_value(GET_SEQ_DEFAULT_TIME, 3.0);
    ASSERT_EQ(open(path), 0);
    EXPECT_EQ(graph(VOLT_GRAPH).plots.at(0).x, (std::vector<double>{0, 0, 1, 1, 4}));
    router() = recording_router{}; // the instrument stops answering
    ASSERT_EQ(open(path), 0);
    EXPECT_EQ(graph(VOLT_GRAPH).plots.at(0).x, (std::vector<double>{0, 0, 1, 1, 4}));
}

TEST_F(routine_page, the_switch_draws_nothing_before_a_task_is_loaded) {
    create();
    ASSERT_TRUE(panelui::operator_set_value(page, TIME_AXIS_SWITCH, 0));
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
    // The axis is not given a range either; it keeps its automatic scaling until a task is drawn.
    EXPECT_FALSE(graph(VOLT_GRAPH).x_axis.manual);
}

TEST_F(routine_page, the_upload_sends_every_step_in_file_order) {
    create();
    // The registers are deliberately out of order, so sorting by register would fail the test. The
    // status line still names the lowest and highest, 11 and 255.
    ASSERT_EQ(open(task_file("order.task", "30 1 0.1 1\n12 2 0.2 0 RU\n255 3 0.3 2.5 RI\n11 4 0.4 1 CLR\n")),
              0);
    router().clear();
    upload();
    const std::vector<step_record> sent = uploaded();
    ASSERT_EQ(sent.size(), 4u);
    // For model 7 a missing mode word is sent as 3, RU as 4, RI as 5 and CLR as 2. The time 0 of
    // the second step goes out as 0, not as a default.
    const step_record expected[] = {{30, 0, 1, 0.1, 1, 3, 0},
                                    {12, 0, 2, 0.2, 0, 4, 0},
                                    {255, 0, 3, 0.3, 2.5, 5, 0},
                                    {11, 0, 4, 0.4, 1, 2, 0}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        // Byte for byte: reserved fields zero, the mode widened to 32 bits.
        EXPECT_EQ(std::memcmp(&sent[i], &expected[i], sizeof(step_record)), 0);
    }
    char status[256] = "";
    get_status_message(page, status, sizeof status);
    EXPECT_STREQ(status, "Uploaded 4 steps to registers 11 to 255");
    // Every press uploads again, the same steps.
    upload();
    EXPECT_EQ(uploaded().size(), 8u);
}

TEST_F(routine_page, an_early_instrument_gets_early_modes) {
    create(6, "1.0");
    ASSERT_EQ(
        open(task_file("early.task", "11 1 1 1\n12 1 1 1 ON\n13 1 1 1 -3\n14 1 1 1 clr\n15 1 1 1 RU\n")), 0);
    upload();
    std::vector<int32_t> modes;
    for (const step_record &r : uploaded())
        modes.push_back(r.mode);
    // Model 6 uses other numbers: no mode gives 0, ON gives 1, -3 also gives 1, and "clr" gives 2
    // in lower case too. RU is not refused but sent as 0.
    EXPECT_EQ(modes, (std::vector<int32_t>{0, 1, 1, 2, 0}));
}

// What a refused file must leave alone: everything the operator sees or uploads.
struct page_snapshot {
    std::string path;
    std::vector<double> volt_x, volt_y, curr_y;
    double x_min, x_max, y_max;
    int upload_dimmed;
    int32_t datavalid, max_reg, min_reg;
    double max_volt;
    // The defaulted comparison covers every member, so a field added here is compared without
    // further code, provided snapshot() fills it in. Doubles must match exactly.
    bool operator==(const page_snapshot &) const = default;
};

// A %s in either text is replaced, once, by the path of the refused file, which is known only when
// the test runs.
struct refused_case {
    const char *name;
    std::string text; // empty: the file is missing
    std::string popup_text;
    std::string status_text; // the page's status message, naming the line and the reason
};

class refused_files : public routine_page, public ::testing::WithParamInterface<refused_case> {
protected:
    // The values are matched to page_snapshot by position, so both lists must keep the same order.
    // at(0) throws when a graph has no plot, so a task with steps must have been drawn first.
    page_snapshot snapshot() {
        const auto &volt = graph(VOLT_GRAPH);
        return {shown_path(),
                volt.plots.at(0).x,
                volt.plots.at(0).y,
                graph(CURR_GRAPH).plots.at(0).y,
                volt.x_axis.min,
                volt.x_axis.max,
                volt.y_axis.max,
                dimmed(UPLOAD_BUTTON),
                exported<int32_t>("datavalid"),
                exported<int32_t>("max_reg"),
                exported<int32_t>("min_reg"),
                exported<double>("max_volt")};
    }
};

std::string many_steps(int count) {
    std::string text;
    // Registers run from 20 to 219 and then repeat, so with 246 steps every line is valid by
    // itself and only the count is too high. Step 201 uses register 20 again: the limit of 245,
    // registers 11 to 255, counts steps and not distinct registers.
    for (int i = 0; i < count; ++i)
        text += std::to_string(20 + i % 200) + " 50 9 1\n";
    return text;
}

TEST_P(refused_files, leave_the_good_task_shown_and_uploaded) {
    const refused_case &c = GetParam();
    create();
    ASSERT_EQ(open(task_file("good.task", small_task)), 0);
    const page_snapshot before = snapshot();

    // The bad file starts with steps that would change the table, the maxima and the
    // series if they were kept.
    const std::string bad = c.text.empty() ? files.path() + "/missing.task" : task_file("bad.task", c.text);
    EXPECT_EQ(open(bad), 1);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Error");
    std::string expected = c.popup_text;
    if (const auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, bad);
    EXPECT_EQ(panelui::recorded_popups()[0].text, expected);
    std::string status_expected = c.status_text;
    if (const auto at = status_expected.find("%s"); at != std::string::npos)
        status_expected.replace(at, 2, bad);
    char status[512] = "";
    get_status_message(page, status, sizeof status);
    EXPECT_EQ(status, status_expected);
    EXPECT_EQ(snapshot(), before);

    // The upload is checked as well because the steps to send are not part of the snapshot: a page
    // that still shows the good task could already hold the bad file's steps.
    router().clear();
    upload();
    const std::vector<step_record> sent = uploaded();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].reg, 11);
    EXPECT_EQ(sent[1].volt, 4.0);
    EXPECT_EQ(sent[2].mode, 5);
}

// Each text breaks one rule: register 256 is above 255, a step needs four numbers, 1e999 does not
// fit a double, and # marks a comment only in the first column. The line named in the status
// counts from 1.
INSTANTIATE_TEST_SUITE_P(
    cases, refused_files,
    ::testing::Values(
        refused_case{"bad_register", "40 50 9 1\n41 60 9 1\n256 1 1 1\n", "Invalid file format.",
                     "Not read: line 3 of %s is not a step (mode, voltage, current, time)"},
        refused_case{"three_fields", "40 50 9 1\n41 60 9\n", "Invalid file format.",
                     "Not read: line 2 of %s is not a step (mode, voltage, current, time)"},
        refused_case{"overflowing_value", "40 50 9 1\n41 1e999 9 1\n", "Invalid file format.",
                     "Not read: line 2 of %s is not a step (mode, voltage, current, time)"},
        refused_case{"indented_comment", "40 50 9 1\n  # note\n", "Invalid file format.",
                     "Not read: line 2 of %s is not a step (mode, voltage, current, time)"},
        refused_case{
            "too_many_steps", many_steps(246),
            "The task file %s holds more than 245 steps (line 246): the registers 11 to 255 take 245 at "
            "most.",
            "Not read: line 246 of %s is one step more than the registers hold"},
        refused_case{"missing_file", "", "The task file %s cannot be opened or read.",
                     "Not read: %s cannot be opened"}),
    [](const auto &info) { return info.param.name; });

TEST_F(routine_page, a_directory_is_not_loaded_as_an_empty_task) {
    create();
    // On Linux a directory can be opened for reading and fails only at the first read. A loader
    // that took that failure for the end of the file would accept it as a task without steps.
    EXPECT_EQ(open(files.path()), 1);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].text,
              "The task file " + files.path() + " cannot be opened or read.");
    EXPECT_EQ(exported<int32_t>("datavalid"), 0);
    EXPECT_EQ(shown_path(), "");
    EXPECT_EQ(dimmed(UPLOAD_BUTTON), 1);
}

TEST_F(routine_page, a_cancelled_dialog_changes_nothing) {
    create();
    EXPECT_EQ(open(""), 0);
    EXPECT_TRUE(panelui::recorded_popups().empty());
    EXPECT_EQ(shown_path(), "");
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
}

TEST_F(routine_page, an_empty_task_draws_nothing_and_uploads_nothing) {
    create();
    ASSERT_EQ(open(task_file("good.task", small_task)), 0);
    const std::string empty = task_file("empty.task", "# nothing yet\n\n");
    // Comments and blank lines alone make a valid file with no steps. It replaces the good task
    // instead of being refused, so the path changes and both plots disappear.
    ASSERT_EQ(open(empty), 0);
    EXPECT_EQ(shown_path(), empty);
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
    EXPECT_TRUE(graph(CURR_GRAPH).plots.empty());
    EXPECT_EQ(graph(VOLT_GRAPH).y_axis.max, 0.1);
    ASSERT_TRUE(panelui::operator_set_value(page, TIME_AXIS_SWITCH, 0));
    EXPECT_TRUE(graph(VOLT_GRAPH).plots.empty());
    // With no steps there is no lowest or highest register, yet the axis still needs a minimum
    // below its maximum.
    EXPECT_LT(graph(VOLT_GRAPH).x_axis.min, graph(VOLT_GRAPH).x_axis.max);
    router().clear();
    upload();
    EXPECT_TRUE(router().of(SET_SEQ_STEP).empty());
}

struct axis_case {
    const char *name;
    const char *text;
    bool over_time;
    double x_min, x_max, y_max;
};

class axes : public routine_page, public ::testing::WithParamInterface<axis_case> {};

// A range whose minimum is not below its maximum falls back to a usable one, never
// to the previous task's range.
TEST_P(axes, always_get_a_usable_range) {
    const axis_case &c = GetParam();
    create();
    // Loaded first to leave wide ranges behind: 0 to 100 s and up to 30 V. If the second load left
    // an axis untouched, these numbers would show up in the checks.
    ASSERT_EQ(open(task_file("wide.task", "11 20 5 40\n200 30 5 60\n")), 0);
    set_ctrl_val(page, TIME_AXIS_SWITCH, c.over_time ? 1 : 0);
    ASSERT_EQ(open(task_file("case.task", c.text)), 0);
    const auto &volt = graph(VOLT_GRAPH);
    EXPECT_TRUE(volt.x_axis.manual);
    EXPECT_EQ(volt.x_axis.min, c.x_min);
    EXPECT_EQ(volt.x_axis.max, c.x_max);
    EXPECT_EQ(volt.y_axis.max, c.y_max);
}

// Times of 0 with no default known give 0 to 0, widened to 0 to 1. Times -2 and -1 run down to -3,
// so the axis is -3 to 0. No registers gives 11 to 12. Without a voltage above 0 the top becomes
// 0.1, while the time axis still adds up 2 + 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    cases, axes,
    ::testing::Values(axis_case{"all_times_zero", "50 5 1 0\n51 6 1 0\n", true, 0, 1, 6},
                      axis_case{"times_adding_up_below_zero", "50 5 1 -2\n51 6 1 -1\n", true, -3, 0, 6},
                      axis_case{"empty_over_registers", "# nothing yet\n", false, 11, 12, 0.1},
                      axis_case{"voltages_all_zero_or_below", "50 -5 1 2\n51 0 1 2\n", true, 0, 4, 0.1}),
    [](const auto &info) { return info.param.name; });

} // namespace
