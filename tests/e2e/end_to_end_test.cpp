// The real host core, the pages and the simulated instrument, headless: what the
// operator does on a page reaches the instrument, and what it measures comes back.
#include "core_data.h"
#include "modules.h"
#include "panelui.h"
#include "panelui_model.h"
#include "staged_host.h"
#include "temp_dir.h"

#include "../../host/close_question.h"
#include "../../plugins/cadence/cadence.h"
#include "../../plugins/console_plugin/console_plugin.h"
#include "../../plugins/essentials/essentials.h"
#include "../../plugins/facility_plugin/facility_plugin.h"
#include "../../plugins/finetune/finetune.h"
#include "../../plugins/logger/logger.h"
#include "../../plugins/preparer_plugin/preparer_plugin.h"
#include "core_events.h"
#include "device_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fixture for a whole run of the host: SetUp stages it in a temporary directory, and run() feeds
// the operator's steps to its loop. The tests copy what they see into locals inside the steps and
// compare after the run has ended.
class end_to_end : public ::testing::Test {
protected:
    void SetUp() override {
        prepare_staged_host(dir);
        // Every test starts from a fresh instrument, whatever an earlier one stored.
        std::error_code ignored;
        // The simulator keeps this file under the project directory, outside the temporary one, so
        // it would outlive a test. The error code form keeps a failed removal from throwing.
        std::filesystem::remove(get_project_dir() + "/plugins/e2e_simulator/simulator_state.ini", ignored);
    }
    // Starts panelhost's core, runs `operator_steps` inside its loop, then closes.
    void run(std::function<void()> operator_steps) {
        // Both tasks are queued before the loop starts and run in this order, so the close comes
        // after the steps. An ASSERT that fails inside the steps leaves just that lambda; the
        // close is still posted and the run still ends. host_main() returns after the loop, so the
        // steps may capture the test's locals by reference.
        panelui::post_task(std::move(operator_steps));
        panelui::post_task([] { panelui::operator_close(core_data.panel); });
        ASSERT_EQ(host_main(), 0);
    }
    static std::string text(int panel, int control) {
        char buffer[256];
        get_ctrl_val(panel, control, buffer, sizeof buffer);
        return buffer;
    }
    temp_dir dir;
};

TEST_F(end_to_end, a_voltage_set_on_the_page_is_measured_by_the_instrument) {
    std::string volt, curr, third;
    int switch_state = -1, cv_lamp = -1;
    // The current setpoint is raised to 1 A before the output goes on, so the 0.5 A that the load
    // draws stays below it and the voltage holds at 5 V.
    run([&] {
        const int page = page_of("essentials");
        ASSERT_GT(page, 0);
        ASSERT_TRUE(panelui::operator_set_value(page, CURR_SETPOINT, 1.0));
        ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 5.0));
        ASSERT_TRUE(panelui::operator_set_value(page, OUTPUT_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_press(page, MEASURE_BUTTON));
        volt = text(page, VOLT_TEXT);
        curr = text(page, CURR_TEXT);
        third = text(page, THIRD_TEXT);
        get_ctrl_val(page, OUTPUT_SWITCH, &switch_state);
        get_ctrl_val(page, MODE_LED_1, &cv_lamp);
    });
    EXPECT_EQ(volt, "5.00");
    // 5 V across 10 ohms is 0.5 A, and 5 V times 0.5 A is the 2.5 W of the third reading.
    EXPECT_EQ(curr, "0.500"); // 10 ohms
    EXPECT_EQ(third, "2.50");
    EXPECT_EQ(switch_state, 1);
    EXPECT_EQ(cv_lamp, 1);
}

TEST_F(end_to_end, a_setpoint_typed_while_the_refresh_ticks_reaches_the_instrument_as_typed) {
    std::vector<double> instrument_while_typing;
    std::string draft_at_the_end;
    double instrument_after = -1, shown_after = -1;
    run([&] {
        const int page = page_of("essentials");
        ASSERT_GT(page, 0);
        // A known setpoint other than every typed draft: had "7" or "7." been sent, the instrument
        // would no longer answer 0.5.
        ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 0.5));
        ASSERT_TRUE(panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_set_value(page, REFRESH_INTERVAL, 0.1));
        // Longer than two refresh intervals of 0.1 s, so the automatic refresh is already at work
        // when the typing starts.
        panelui::advance_time(0.25);
        // The operator types 7.5 key by key; the refresh ticks between the keys and
        // writes the instrument's setpoint (0.5) into the field each time.
        for (const char *typed : {"7", "7.", "7.5"}) {
            ASSERT_TRUE(panelui::operator_edit(page, VOLT_SETPOINT, typed));
            panelui::advance_time(0.1);
            // Starts at -1 so that a request nobody answers shows up as a wrong value in the
            // comparison, not as a plausible setpoint.
            double setpoint = -1;
            send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &setpoint);
            instrument_while_typing.push_back(setpoint);
        }
        draft_at_the_end = panelui::find_control(page, VOLT_SETPOINT)->draft;
        ASSERT_TRUE(panelui::operator_commit(page, VOLT_SETPOINT));
        // About three refresh intervals: the field has been rewritten from the instrument by then,
        // so what it shows is a value read back and no longer the typed text.
        panelui::advance_time(0.3);
        send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &instrument_after);
        get_ctrl_val(page, VOLT_SETPOINT, &shown_after);
    });
    EXPECT_EQ(instrument_while_typing, (std::vector<double>{0.5, 0.5, 0.5})); // nothing sent mid-typing
    EXPECT_EQ(draft_at_the_end, "7.5");
    EXPECT_EQ(instrument_after, 7.5);
    EXPECT_EQ(shown_after, 7.5); // the refresh reads back what was sent
}

TEST_F(end_to_end, each_page_confirms_its_actions_and_the_status_line_shows_the_page_on_screen) {
    std::vector<std::string> lines;
    int lamps_after_off = -1;
    std::string refused;
    // Three different start values: if the steps stop early and leave these unset, the equality
    // checks below fail instead of comparing equal defaults.
    double setpoint_before_refusal = -1, setpoint_after_refusal = -2, instrument_after_refusal = -3;
    run([&] {
        const int essentials = page_of("essentials"), setups = page_of("preparer_plugin");
        const auto &pages = panelui::find_control(core_data.panel, core_data.tab_control)->pages;
        // The tab control is driven by position while page_of() gives a panel handle, so the
        // handle is looked up in the control's list of pages.
        auto index_of = [&](int page) {
            return int(std::find(pages.begin(), pages.end(), page) - pages.begin());
        };
        auto line = [&] { lines.push_back(text(core_data.panel, STATUS_TEXT)); };
        line();
        // Typed with a decimal comma, which the entry takes as 12.5; the confirmation shows it
        // with a point and two decimals.
        ASSERT_TRUE(panelui::operator_enter(essentials, VOLT_SETPOINT, "12,5"));
        line();
        ASSERT_TRUE(panelui::operator_set_value(essentials, OUTPUT_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_press(essentials, MEASURE_BUTTON));
        // Measuring puts no message of its own on the line: it still tells of the output switch.
        line();
        ASSERT_TRUE(panelui::operator_set_value(essentials, OUTPUT_SWITCH, 0));
        // The lamps are counted with no time advanced since the switch, so a refresh tick cannot
        // be what darkened them.
        int lit = 0;
        for (int lamp : {MODE_LED_1, MODE_LED_2, MODE_LED_3}) {
            int on = 0;
            get_ctrl_val(essentials, lamp, &on);
            lit += on;
        }
        lamps_after_off = lit;
        line();
        ASSERT_TRUE(panelui::operator_select_tab(core_data.panel, core_data.tab_control, index_of(setups)));
        line();
        ASSERT_TRUE(panelui::operator_set_value(setups, SETUP_NUMBER, 3));
        ASSERT_TRUE(panelui::operator_press(setups, RECALL_BUTTON));
        line();
        ASSERT_TRUE(
            panelui::operator_select_tab(core_data.panel, core_data.tab_control, index_of(essentials)));
        line();
        // Read just before the refused entry, so the checks compare with what the page really held
        // and do not rely on the 12.5 typed earlier.
        get_ctrl_val(essentials, VOLT_SETPOINT, &setpoint_before_refusal);
        // The entry returns false because 45 lies above the field's maximum of 30. It must change
        // neither the field nor the instrument, only the page's message.
        EXPECT_FALSE(panelui::operator_enter(essentials, VOLT_SETPOINT, "45"));
        line();
        get_ctrl_val(essentials, VOLT_SETPOINT, &setpoint_after_refusal);
        send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &instrument_after_refusal);
        // Back to the setups page: the line must return to that page's own last message, the
        // refused recall, and not keep the 45 V refusal of the essentials page.
        ASSERT_TRUE(panelui::operator_select_tab(core_data.panel, core_data.tab_control, index_of(setups)));
        line();
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Status: ready",
                         "Voltage setpoint 12.50 V sent",
                         "Output switched on",
                         "Output switched off",
                         "Status: ready", // the setups page has no message yet: never the other page's
                         // setup 3 was never stored: the instrument's refusal, never "Recalled"
                         "Status: Instrument refused: recall setup 3 (-221 Settings conflict)",
                         "Output switched off", // back on the essentials page: its own last message
                         "45 V is above the maximum of 30.00 V: not sent",
                         "Status: Instrument refused: recall setup 3 (-221 Settings conflict)",
                     }));
    EXPECT_EQ(lamps_after_off, 0);                              // dark at once, before any refresh
    EXPECT_EQ(setpoint_after_refusal, setpoint_before_refusal); // the refused 45 went nowhere
    EXPECT_EQ(instrument_after_refusal, setpoint_before_refusal);
}

TEST_F(end_to_end, the_rated_maxima_come_from_the_instrument) {
    double volt_max = 0, protection_max = 0;
    // The steps only read. The maxima must be in place on the page before the operator does
    // anything.
    run([&] {
        const int page = page_of("essentials");
        get_ctrl_attribute(page, VOLT_SETPOINT, ATTR_MAX_VALUE, &volt_max);
        get_ctrl_attribute(page, VOLT_PROTECTION, ATTR_MAX_VALUE, &protection_max);
    });
    EXPECT_EQ(volt_max, 30.0);
    // The protection may be set above the 30 V rating: 37.5 is 1.25 times 30.
    EXPECT_EQ(protection_max, 37.5);
}

TEST_F(end_to_end, a_step_edited_on_the_sequence_page_is_stored_and_drawn) {
    step_record stored{};
    std::vector<double> drawn;
    run([&] {
        const int page = page_of("cadence");
        ASSERT_GT(page, 0);
        ASSERT_TRUE(panelui::operator_select_tab(core_data.panel, core_data.tab_control, 1));
        // First and last register are both 40, so the graph covers one step and the expected
        // drawing stays short.
        ASSERT_TRUE(panelui::operator_set_value(page, FIRST_REGISTER, 40));
        ASSERT_TRUE(panelui::operator_set_value(page, LAST_REGISTER, 40));
        ASSERT_TRUE(panelui::operator_set_value(page, STEP_REGISTER, 40));
        ASSERT_TRUE(panelui::operator_set_value(page, STEP_CURR, 0.5));
        ASSERT_TRUE(panelui::operator_set_value(page, STEP_VOLT, 6.25));
        // Ask the instrument directly, as the host core may.
        stored.reg = 40;
        // The record goes out with the register filled in and comes back with the step's values,
        // so reg must be set before the event is sent.
        send_event(GET_SEQ_STEP, CORE_ID, BROADCAST_ID, &stored);
        drawn = panelui::find_control(page, VOLT_GRAPH)->plots.at(0).y;
    });
    EXPECT_EQ(stored.volt, 6.25);
    EXPECT_EQ(stored.curr, 0.5);
    // One leading point and two for each step: a single step gives three points, all at its 6.25
    // V.
    EXPECT_EQ(drawn, (std::vector<double>{6.25, 6.25, 6.25}));
}

TEST_F(end_to_end, a_running_sequence_makes_the_lamp_blink) {
    std::vector<int> lamp;
    int32_t status_after = -1;
    run([&] {
        const int page = page_of("cadence");
        ASSERT_TRUE(panelui::operator_select_tab(core_data.panel, core_data.tab_control, 1));
        ASSERT_TRUE(panelui::operator_set_value(page, FIRST_REGISTER, 11));
        ASSERT_TRUE(panelui::operator_set_value(page, LAST_REGISTER, 12));
        ASSERT_TRUE(panelui::operator_set_value(page, DEFAULT_TIME, 1.0));
        ASSERT_TRUE(panelui::operator_set_value(page, SEQUENCE_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_set_value(page, COMMAND_TOGGLE, 1)); // run
        // Samples the lamp every 0.25 s. The expected 0, 0x80, 0, 0x80 means it changes between
        // each two looks, so another step of time here would need another expectation.
        for (int tick = 0; tick < 4; ++tick) {
            panelui::advance_time(0.25);
            int lit = -1;
            get_ctrl_val(page, ACTIVITY_LED, &lit);
            lamp.push_back(lit);
        }
        panelui::advance_time(8.0); // the fresh instrument's first two steps (2 s and 5 s) are over by now
        status_after = 2;
        send_event(GET_STATUS, CORE_ID, BROADCAST_ID, &status_after);
    });
    EXPECT_EQ(lamp, (std::vector<int>{0, 0x80, 0, 0x80}));
    // The bit the lamp showed while blinking, 0x80, is clear in the instrument's status once the
    // sequence has ended.
    EXPECT_EQ(status_after & 0x80, 0);
}

TEST_F(end_to_end, a_switch_from_another_module_is_passed_on_without_a_loop) {
    int shown = -1;
    // The event data is an untyped pointer, so the variable's width must match the event: this
    // query answers into 16 bits, while the set event below takes 32.
    int16_t instrument = -1;
    run([&] {
        int32_t on = 1;
        // The answers are read right after the call, with no time advanced. If the page sent the
        // switch on again for every one it received, the call would not come back.
        send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on); // the sequence page answers it
        get_ctrl_val(page_of("cadence"), SEQUENCE_SWITCH, &shown);
        send_event(GET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &instrument);
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(instrument, 1);
}

// The task page's buttons (its header shares control names with the sequence page's).
constexpr int TASK_UPLOAD_BUTTON = 2, TASK_LOAD_BUTTON = 3;

// Counts the GET_SEQ_STEP requests that reach the simulated instrument.
handle_event_fn instrument_handler = nullptr;
// Shared by the tests that install the counting handler, so each sets the counter it uses to 0
// just before the part it measures.
int instrument_step_requests = 0;
int instrument_step_sets = 0;
// Takes the place of the simulator's own handler: it counts step traffic and passes every event on
// unchanged, so the instrument behaves as it did. instrument_handler must hold the real handler
// before this one is installed.
event_result counting_instrument(int32_t event_id, int32_t source_id, void *data) {
    if (event_id == SET_SEQ_STEP)
        ++instrument_step_sets;
    if (event_id == GET_SEQ_STEP)
        ++instrument_step_requests;
    return instrument_handler(event_id, source_id, data);
}

TEST_F(end_to_end, an_uploaded_task_file_is_drawn_from_the_sequence_cache_and_run) {
    std::vector<double> task_drawing, sequence_drawing, measured;
    int step_requests = -1;
    step_record stored{};
    run([&] {
        const int tasks = page_of("routine_plugin"), sequence = page_of("cadence");
        ASSERT_GT(tasks, 0);
        for (int i = 0; i < core_data.plugin_count; ++i)
            if (std::string(core_data.plugins[i].name) == "simulator") {
                // The original is saved before it is replaced. Doing this twice on the same plugin
                // table would save the counting handler as its own target, and the next event
                // would recurse without end.
                instrument_handler = core_data.plugins[i].handle_event;
                core_data.plugins[i].handle_event = counting_instrument;
            }
        ASSERT_NE(instrument_handler, nullptr);

        // The answer is queued before the button is pressed, because the press is what opens the
        // file question and uses it up.
        panelui::queue_file_answer(PROJECT_DIR "/examples/tasks/staircase.task");
        ASSERT_TRUE(panelui::operator_press(tasks, TASK_LOAD_BUTTON));
        task_drawing = panelui::find_control(tasks, 5)->plots.at(0).y; // the voltage graph
        ASSERT_TRUE(panelui::operator_press(tasks, TASK_UPLOAD_BUTTON));

        // The sequence page draws registers 11..20 from the steps it saw go by.
        instrument_step_requests = 0;
        // Changing the axis makes the page draw again. The counter was cleared after the upload,
        // so it covers the requests of this redraw alone.
        ASSERT_TRUE(panelui::operator_set_value(sequence, TIME_AXIS_SWITCH, 0));
        step_requests = instrument_step_requests;
        sequence_drawing = panelui::find_control(sequence, VOLT_GRAPH)->plots.at(0).y;

        // And the instrument runs them: 3 s a step from 0 V, 5 V up to 25 V.
        ASSERT_TRUE(panelui::operator_set_value(sequence, SEQUENCE_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_set_value(sequence, COMMAND_TOGGLE, 1));
        // The waits add up to 1.5, 4.5, 7.5, 10.5, 13.5 and 16.5 s, the middle of each of the
        // first six 3 s steps, well away from the moments where the voltage changes.
        for (double at : {1.5, 3.0, 3.0, 3.0, 3.0, 3.0}) {
            panelui::advance_time(at);
            double volt = -1;
            send_event(MEASURE_VOLT, CORE_ID, BROADCAST_ID, &volt);
            measured.push_back(volt);
        }
        // Register 16 is the sixth step counted from 11, the top of the staircase at 25 V.
        stored.reg = 16;
        send_event(GET_SEQ_STEP, CORE_ID, BROADCAST_ID, &stored);
    });
    // Ten steps of two points each and one leading point make 21.
    EXPECT_EQ(task_drawing.size(), 21u);
    // No step was asked for during the redraw, so the page drew the uploaded steps from what it
    // had kept.
    EXPECT_EQ(step_requests, 0);
    // The leading 5 equals the voltage of the last step; after it each step gives its voltage
    // twice, at its start and at its end. The drawing runs up to 25 and down again.
    EXPECT_EQ(sequence_drawing, (std::vector<double>{5,  0,  0,  5,  5,  10, 10, 15, 15, 20, 20,
                                                     25, 25, 20, 20, 15, 15, 10, 10, 5,  5}));
    EXPECT_EQ(measured, (std::vector<double>{0, 5, 10, 15, 20, 25}));
    EXPECT_EQ(stored.volt, 25.0);
    EXPECT_EQ(stored.curr, 3.0);
    EXPECT_EQ(stored.time, 3.0);
}

// A step of time 0 runs for the default step time: the task page previews it so, as
// the sequence page draws the same steps once they are in the instrument.
TEST_F(end_to_end, time_0_steps_are_previewed_as_the_sequence_page_draws_them) {
    std::vector<double> task_x, sequence_x;
    run([&] {
        const int tasks = page_of("routine_plugin"), sequence = page_of("cadence");
        // Set before the file is loaded, since the preview needs it for the steps of time 0. 2.5 s
        // differs from the 1 s of the first step, so a mix-up of the two would show.
        ASSERT_TRUE(panelui::operator_set_value(sequence, DEFAULT_TIME, 2.5));
        panelui::queue_file_answer(
            dir.write("zero.task", "11 2 0.5 1\n12 4 1.5 0 RU\n13 3 1 0 CLR\n14 5 1 0\n"));
        ASSERT_TRUE(panelui::operator_press(tasks, TASK_LOAD_BUTTON));
        // The upload gives the sequence page the same four steps; without it the two graphs would
        // have nothing in common to compare.
        ASSERT_TRUE(panelui::operator_press(tasks, TASK_UPLOAD_BUTTON));
        task_x = panelui::find_control(tasks, 5)->plots.at(0).x; // the voltage graph, over time
        // Narrows the sequence page to the four registers of the file, so both graphs cover the
        // same steps.
        ASSERT_TRUE(panelui::operator_set_value(sequence, FIRST_REGISTER, 11));
        ASSERT_TRUE(panelui::operator_set_value(sequence, LAST_REGISTER, 14));
        ASSERT_TRUE(panelui::operator_set_value(sequence, TIME_AXIS_SWITCH, 1));
        sequence_x = panelui::find_control(sequence, VOLT_GRAPH)->plots.at(0).x;
    });
    // 11: 0..1; 12: 1..3.5 (0 s: 2.5 s); 13 CLR: none at 3.5; 14: 3.5..6 (0 s: 2.5 s).
    EXPECT_EQ(task_x, (std::vector<double>{0, 0, 1, 1, 3.5, 3.5, 3.5, 3.5, 6}));
    EXPECT_EQ(sequence_x, task_x);
}

TEST_F(end_to_end, an_integer_setting_set_on_the_finetune_page_is_what_the_instrument_answers) {
    int16_t setting_a = 0;
    int32_t setting_b = 0;
    int shown_after_refresh = 0;
    run([&] {
        const int page = page_of("finetune");
        ASSERT_GT(page, 0);
        ASSERT_TRUE(panelui::operator_set_value(page, INT_SETTING_A, -12));
        // Too large for 16 bits: cut to that width on the way, 70000 would come back as 4464. The
        // -12 above does the same for the sign.
        ASSERT_TRUE(panelui::operator_set_value(page, INT_SETTING_B, 70000));
        send_event(GET_INT_SETTING_A, CORE_ID, BROADCAST_ID, &setting_a);
        send_event(GET_INT_SETTING_B, CORE_ID, BROADCAST_ID, &setting_b);
        // A re-read asked for by another module shows what the instrument holds.
        set_ctrl_val(page, INT_SETTING_A, 0);
        // The field was set to 0 just before, so the -12 read afterwards can only come from the
        // instrument through this refresh.
        send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr);
        get_ctrl_val(page, INT_SETTING_A, &shown_after_refresh);
    });
    EXPECT_EQ(setting_a, -12);
    EXPECT_EQ(setting_b, 70000);
    EXPECT_EQ(shown_after_refresh, -12);
}

TEST_F(end_to_end, the_finetune_readings_follow_the_output) {
    std::vector<std::string> off, on;
    run([&] {
        const int settings = page_of("finetune");
        const int essentials = page_of("essentials");
        ASSERT_GT(settings, 0);
        // Collects the four reading texts in one vector, so the idle and the loaded state are each
        // compared in a single check.
        auto readings = [&] {
            return std::vector<std::string>{text(settings, READING_1_TEXT), text(settings, READING_2_TEXT),
                                            text(settings, READING_3_TEXT), text(settings, READING_4_TEXT)};
        };
        // A first reading with the output off gives the resting values: no voltage, current or
        // power, and the heat sink at 25.
        ASSERT_TRUE(panelui::operator_press(settings, READ_BUTTON));
        off = readings();
        ASSERT_TRUE(panelui::operator_set_value(essentials, CURR_SETPOINT, 1.0));
        ASSERT_TRUE(panelui::operator_set_value(essentials, VOLT_SETPOINT, 5.0));
        ASSERT_TRUE(panelui::operator_set_value(essentials, OUTPUT_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_press(settings, READ_BUTTON));
        on = readings();
    });
    EXPECT_EQ(off, (std::vector<std::string>{"0.00", "0.00", "0.000", "25.000"}));
    // 5 V into 10 ohms: 0.5 A, 2.5 W, and the heat sink 25 + 0.5 per watt.
    EXPECT_EQ(on, (std::vector<std::string>{"5.00", "0.50", "2.500", "26.250"}));
}

// A setup stored on the setups page brings the essentials page back to it when it is
// recalled, also after panelhost has been closed and started again.
TEST_F(end_to_end, a_recalled_setup_comes_back_on_the_pages_and_survives_a_restart) {
    // Stages the host a second time, now with a simulator that keeps its state under this test's
    // own directory. The file can then survive the restart below without reaching other tests.
    prepare_staged_host(dir, "e2e_setup_simulator");
    const std::filesystem::path state_file = dir.path() + "/state/veltra-panel/simulator_state.ini";
    std::filesystem::remove(state_file);

    auto volt_setpoint = [] {
        double volt = -1;
        get_ctrl_val(page_of("essentials"), VOLT_SETPOINT, &volt);
        return volt;
    };
    // Stores or recalls, depending on the button, always with setup number 7, so both halves of
    // the test speak of the same setup.
    auto store_or_recall = [](int button) {
        const int setups = page_of("preparer_plugin");
        ASSERT_GT(setups, 0);
        ASSERT_TRUE(panelui::operator_set_value(setups, SETUP_NUMBER, 7));
        ASSERT_TRUE(panelui::operator_press(setups, button));
    };
    std::string summary_after_change;
    double recalled = -1;
    run([&] {
        const int page = page_of("essentials");
        ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 4.5));
        store_or_recall(STORE_BUTTON);
        // Moves the setpoint away from the stored 4.5: a recall that did nothing would leave 9.25
        // on the page and fail the check.
        ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 9.25));
        // Taken before the recall: the setups page follows a setpoint made on another page without
        // a refresh being asked for.
        summary_after_change = text(page_of("preparer_plugin"), VOLT_SETPOINT_TEXT);
        store_or_recall(RECALL_BUTTON);
        recalled = volt_setpoint();
    });
    EXPECT_EQ(summary_after_change, "9.25");
    EXPECT_EQ(recalled, 4.5);

    std::ifstream saved(state_file);
    std::stringstream saved_text;
    saved_text << saved.rdbuf();
    // Checked between the two runs: the setup must already be on disk when the first host has
    // closed, since the second one has nothing else to read it from.
    EXPECT_NE(saved_text.str().find("[Setup 7]"), std::string::npos);

    // Started again (from the directory it was started in; loading moves it): the
    // instrument starts from its defaults, the setup is kept.
    std::filesystem::current_path(dir.path());
    prepare_staged_host(dir, "e2e_setup_simulator");
    double before_recall = -1, after_restart = -1;
    run([&] {
        double volt = -1;
        // Asked before the recall. An answer of 0 shows that the setpoint itself did not survive,
        // so the 4.5 afterwards comes from the stored setup.
        send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &volt);
        before_recall = volt;
        store_or_recall(RECALL_BUTTON);
        after_restart = volt_setpoint();
    });
    EXPECT_EQ(before_recall, 0.0);
    EXPECT_EQ(after_restart, 4.5);
}

TEST_F(end_to_end, every_page_shows_the_instruments_state_from_the_start) {
    // An instrument whose protection (1.1 x 20 V) differs from the panel file's 33 V.
    dir.write("instrument/simulator.ini",
              "[Simulator]\nVoltMax = 20\nCurrMax = 2\nNoise = 0\nClock = panel\n");
    // The directory holds the test's own simulator.ini beside a link to the built module, so the
    // same simulator runs with other ratings.
    std::filesystem::create_symlink(STAGE_DIR "/plugins/simulator/simulator.so",
                                    dir.path() + "/instrument/simulator.so");
    // Expressed relative to the project's plugins directory, from which the staged host is to find
    // the instrument.
    const std::string instrument =
        std::filesystem::relative(dir.path() + "/instrument", get_project_dir() + "/plugins").string();
    prepare_staged_host(dir, instrument.c_str());
    double protection = 0, limit = 0;
    run([&] {
        const int page = page_of("essentials");
        get_ctrl_val(page, VOLT_PROTECTION, &protection);
        get_ctrl_val(page, CURR_LIMIT, &limit);
    });
    // 1.1 times 20 V. The panel file's own 33 V would show here if the page had not asked the
    // instrument at the start. The product is a rounded floating-point value, hence the tolerant
    // comparison.
    EXPECT_DOUBLE_EQ(protection, 22.0);
    EXPECT_DOUBLE_EQ(limit, 2.0);
}

// With no device driver nothing answers: every reading and state shows as unknown,
// never as 0 or "off", and settings keep what they showed, marked as not confirmed.
TEST_F(end_to_end, with_no_driver_a_refresh_shows_every_reading_and_state_as_unknown) {
    // Lists four pages and no instrument module, so the requests the pages send find nobody to
    // answer them.
    dir.write("plugins/plugins.ini", "[essentials]\nDirectory = essentials\nModule = essentials.so\n"
                                     "[finetune]\nDirectory = finetune\nModule = finetune.so\n"
                                     "[preparer_plugin]\nDirectory = preparer_plugin\n"
                                     "Module = preparer_plugin.so\n"
                                     "[logger]\nDirectory = e2e_logger\nModule = logger.so\n");
    const std::string log = dir.path() + "/unanswered.csv";
    auto unknown = [](int page, int control) { return panelui::find_control(page, control)->unknown; };
    run([&] {
        const int essentials = page_of("essentials"), finetune = page_of("finetune");
        const int summary = page_of("preparer_plugin"), logger = page_of("logger");
        // One product checks four pages: a page without a panel has handle 0 and makes the whole
        // product 0.
        ASSERT_GT(essentials * finetune * summary * logger, 0);
        ASSERT_TRUE(panelui::operator_set_value(essentials, VOLT_SETPOINT, 5.0));
        ASSERT_TRUE(panelui::operator_press(summary, REFRESH_BUTTON)); // REFRESH_SETTINGS to every page

        for (int control : {VOLT_TEXT, CURR_TEXT, THIRD_TEXT})
            EXPECT_EQ(text(essentials, control), "----") << control;
        for (int control : {VOLT_GAUGE, CURR_GAUGE, THIRD_GAUGE, OUTPUT_SWITCH, MODE_LED_1, MODE_LED_2,
                            MODE_LED_3, VOLT_SETPOINT, VOLT_LIMIT, VOLT_PROTECTION, CURR_SETPOINT, CURR_LIMIT,
                            AUX_INT_SETTING, AUX_REAL_SETTING})
            EXPECT_TRUE(unknown(essentials, control)) << control;
        // Read as a value and a maximum: the setpoint the operator entered must stay visible
        // although it is marked unknown, and the maximum must stay usable.
        double setpoint = 0, limit_max = 0;
        get_ctrl_val(essentials, VOLT_SETPOINT, &setpoint);
        get_ctrl_attribute(essentials, VOLT_SETPOINT, ATTR_MAX_VALUE, &limit_max);
        EXPECT_EQ(setpoint, 5.0);  // kept, not confirmed
        EXPECT_GT(limit_max, 0.0); // no unanswered maximum of 0 locks the entry

        // The operator's own buttons too.
        ASSERT_TRUE(panelui::operator_press(essentials, READ_SETTINGS_BUTTON));
        EXPECT_TRUE(unknown(essentials, VOLT_LIMIT));
        // The finetune page reads on its own button, so its texts are checked after a press of it
        // and not just after the general refresh.
        ASSERT_TRUE(panelui::operator_press(finetune, READ_BUTTON));
        for (int control : {READING_1_TEXT, READING_2_TEXT, READING_3_TEXT, READING_4_TEXT})
            EXPECT_EQ(text(finetune, control), "----") << control;
        for (int control : {INT_SETTING_A, INT_SETTING_B, INT_SETTING_C, SIGNAL_OPTION, SIGNAL_1_SELECTOR,
                            SIGNAL_2_SELECTOR, INPUT_ACTION_SELECTOR})
            EXPECT_TRUE(unknown(finetune, control)) << control;

        // The summary follows set events: the operator's setpoint, and nothing else.
        EXPECT_EQ(text(summary, VOLT_SETPOINT_TEXT), "5.00");
        for (int control : {VOLT_LIMIT_TEXT, CURR_SETPOINT_TEXT, AUX_REAL_TEXT, SIGNAL_1_TEXT,
                            INPUT_ACTION_TEXT, FIRST_REGISTER_TEXT})
            EXPECT_EQ(text(summary, control), "----") << control;
        for (int control : {OUTPUT_VALUE, AUX_INT_VALUE, INT_SETTING_A_VALUE, SEQ_SWITCH_VALUE})
            EXPECT_TRUE(unknown(summary, control)) << control;

        // At 0.5 s per sample, the 1 s below gives two rows.
        ASSERT_TRUE(panelui::operator_set_value(logger, SAMPLE_INTERVAL, 0.5));
        panelui::queue_file_answer(log);
        ASSERT_TRUE(panelui::operator_press(logger, START_BUTTON));
        panelui::advance_time(1.0);
        ASSERT_TRUE(panelui::operator_press(logger, STOP_BUTTON));
        for (int control : {LAST_VOLT_TEXT, LAST_CURR_TEXT, LAST_POWER_TEXT, LAST_STATE_TEXT})
            EXPECT_EQ(text(logger, control), "----") << control;
    });
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Two heading lines and two samples: rows are written even when nothing answers.
    ASSERT_EQ(lines.size(), 2u + 2u);
    EXPECT_NE(lines[0].find("model unknown, firmware unknown"), std::string::npos) << lines[0];
    // A row has seven fields and so six commas. The part from the second comma on must be five
    // bare commas, which means that all five readings after the time and the seconds are empty,
    // not 0.
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(lines[i].find(',', lines[i].find(',') + 1)), ",,,,,") << lines[i];
}

TEST_F(end_to_end, ten_samples_logged_while_the_output_ramps_hold_rising_voltages) {
    const std::string log = dir.path() + "/ramp.csv";
    run([&] {
        const int page = page_of("logger");
        ASSERT_GT(page, 0);
        // A sequence of one step that ramps the output from 0 V to 10 V over 10 s.
        double zero = 0;
        // The ramp starts from this setpoint, so it is set to 0 to make the first half of the
        // expected voltages certain.
        send_event(SET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &zero);
        // 10 V over 10 s is 1 V per second, so samples 0.5 s apart rise by 0.5 V each.
        step_record ramp{11, 0, 10.0, 2.0, 10.0, 4, 0};
        send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &ramp);
        register_range range{11, 11};
        // First and last register are the same, so the sequence is this one step.
        send_event(SET_SEQ_RANGE, CORE_ID, BROADCAST_ID, &range);
        int32_t on = 1, run_command = 1;
        send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on);
        send_event(SEQ_COMMAND, CORE_ID, BROADCAST_ID, &run_command);

        ASSERT_TRUE(panelui::operator_set_value(page, SAMPLE_INTERVAL, 0.5));
        panelui::queue_file_answer(log);
        ASSERT_TRUE(panelui::operator_press(page, START_BUTTON));
        // Ten samples at 0.5 s. The ramp lasts 10 s, so it is still rising at the last one.
        panelui::advance_time(5.0);
        ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    });
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 10u);
    EXPECT_EQ(lines[1], "time_utc,seconds,voltage_V,current_A,power_W,output_state,output_mode");
    double previous = -1;
    // Skips the two heading lines. previous starts at -1 so that a first sample of 0 V would also
    // count as rising.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream row(lines[i]);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 7u) << lines[i];
        const double volt = std::stod(fields[2]);
        EXPECT_GT(volt, previous) << lines[i];
        EXPECT_EQ(fields[5], "3") << lines[i]; // the output follows the sequence
        previous = volt;
    }
    // After 5 s at 1 V per second the output is at 5 V; the 0.01 allows for 10 ms of ramp.
    EXPECT_NEAR(previous, 5.0, 0.01); // half way up the ramp
}

// The console page's command line, answered by the simulated instrument.
std::string console_reply(const char *command, int button = QUERY_BUTTON) {
    const int page = page_of("console_plugin");
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function that returns
    // a string cannot do.
    EXPECT_GT(page, 0);
    EXPECT_TRUE(panelui::operator_set_text(page, COMMAND_TEXT, command));
    EXPECT_TRUE(panelui::operator_press(page, button));
    // Sized for a full device text, since the reply is whatever the instrument answers.
    char buffer[DEVICE_TEXT_SIZE];
    get_ctrl_val(page, REPLY_TEXT, buffer, sizeof buffer);
    return buffer;
}

TEST_F(end_to_end, the_console_shows_the_instruments_identity) {
    std::string reply;
    run([&] { reply = console_reply("*IDN?"); });
    EXPECT_EQ(reply, "VELTRA,MODEL 7,SIM-0001,3.102 end-to-end");
}

TEST_F(end_to_end, a_voltage_written_on_the_console_is_read_back_by_the_essentials_page) {
    double setpoint = -1;
    std::string reply;
    run([&] {
        // A write has no answer, so the reply field must be empty after it.
        EXPECT_EQ(console_reply("VOLT 5", WRITE_BUTTON), "");
        const int essentials = page_of("essentials");
        ASSERT_TRUE(panelui::operator_press(essentials, READ_SETTINGS_BUTTON));
        get_ctrl_val(essentials, VOLT_SETPOINT, &setpoint);
        // Asks the instrument's error queue afterwards: "No error" shows that the write was
        // accepted and not just sent.
        reply = console_reply("SYST:ERR?");
    });
    EXPECT_EQ(setpoint, 5.0);
    EXPECT_EQ(reply, "0,\"No error\"");
}

// Started from the console while the sequence page is hidden, held, then run to its
// end: the page's switch, Run/Hold and lamp follow, a second at most behind.
TEST_F(end_to_end, a_sequence_started_from_the_console_is_followed_by_the_hidden_sequence_page) {
    // The three controls are compared together as one state. The defaulted comparison lets whole
    // vectors of states be checked at once.
    struct seen {
        int on, toggle, lamp;
        bool operator==(const seen &) const = default;
    };
    std::vector<seen> states;
    run([&] {
        const int page = page_of("cadence");
        auto look = [&] {
            seen s{};
            get_ctrl_val(page, SEQUENCE_SWITCH, &s.on);
            get_ctrl_val(page, COMMAND_TOGGLE, &s.toggle);
            get_ctrl_val(page, ACTIVITY_LED, &s.lamp);
            states.push_back(s);
        };
        // One line with several commands: step 11 at 5 V and 1 A with time 0, a range of that one
        // step, a default time of 5 s, the sequence switched on and then run. The step's time of 0
        // makes the default count.
        EXPECT_EQ(
            console_reply("SEQ:STEP 11,5,1,0,3;:SEQ:RANG 11,11;:SEQ:DTIM 5;:SEQ 1;:SEQ:COMM 1", WRITE_BUTTON),
            "");
        // Gives the hidden page the second it may take to notice a change it did not cause. Each
        // look below waits the same way.
        panelui::advance_time(1.0);
        look(); // running
        EXPECT_EQ(console_reply("SEQ:COMM 2", WRITE_BUTTON), "");
        panelui::advance_time(1.0);
        look(); // held: still on the output
        EXPECT_EQ(console_reply("SEQ:COMM 1", WRITE_BUTTON), "");
        panelui::advance_time(1.0);
        look(); // running again: the step of time 0 lasts the default 5 s
        // The step has run for about 2 s of its 5 s, held time not counted. 10 s more covers the
        // remaining 3 s and the page's delay.
        panelui::advance_time(10.0);
        look(); // ended on its own
    });
    // In the order switch, toggle, lamp. Held is toggle 0 with the lamp still at 0x80; ended has
    // both at 0, while the sequence switch stays on.
    EXPECT_EQ(states, (std::vector<seen>{{1, 1, 0x80}, {1, 0, 0x80}, {1, 1, 0x80}, {1, 0, 0}}));
}

// A command written on the console reaches every page with no operator action.
TEST_F(end_to_end, an_output_switched_on_from_the_console_shows_on_the_essentials_page) {
    int before = -1, after = -1, cv_lamp = -1;
    double setpoint = -1;
    run([&] {
        const int essentials = page_of("essentials");
        get_ctrl_val(essentials, OUTPUT_SWITCH, &before);
        // 6 V into the 10 ohm load draws 0.6 A, below this 1 A, so the voltage lamp is the one to
        // light.
        console_reply("CURR 1", WRITE_BUTTON);
        console_reply("VOLT 6", WRITE_BUTTON);
        console_reply("OUTP ON", WRITE_BUTTON);
        // Read with no time advanced and no button pressed on this page: the write itself must
        // have brought the page up to date.
        get_ctrl_val(essentials, OUTPUT_SWITCH, &after);
        get_ctrl_val(essentials, MODE_LED_1, &cv_lamp);
        get_ctrl_val(essentials, VOLT_SETPOINT, &setpoint);
    });
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(cv_lamp, 1);
    EXPECT_EQ(setpoint, 6.0);
}

TEST_F(end_to_end, an_out_of_range_value_written_on_the_console_shows_the_instruments_error) {
    std::string transcript;
    run([&] {
        console_reply("VOLT 99", WRITE_BUTTON);
        transcript = text(page_of("console_plugin"), TRANSCRIPT);
    });
    // The test sends just the write. The error line below it is the page's own doing, marked with
    // '!' where the sent command has '>'.
    EXPECT_EQ(transcript, "> VOLT 99\n! Error: -222,\"Data out of range\"\n");
}

TEST_F(end_to_end, enter_in_the_console_sends_a_write_and_a_query) {
    std::string reply, transcript;
    run([&] {
        const int page = page_of("console_plugin");
        ASSERT_TRUE(panelui::operator_enter_text(page, COMMAND_TEXT, "VOLT 3.5"));
        // A question mark makes Enter send a query, also with a blank typed after it. The
        // transcript keeps that blank as it was typed.
        ASSERT_TRUE(panelui::operator_enter_text(page, COMMAND_TEXT, "VOLT? "));
        reply = text(page, REPLY_TEXT);
        transcript = text(page, TRANSCRIPT);
    });
    EXPECT_EQ(reply, "3.5");
    EXPECT_EQ(transcript, "> VOLT 3.5\n> VOLT? \n3.5\n");
}

TEST_F(end_to_end, console_numbers_keep_the_decimal_point_in_a_comma_locale) {
    // Systems spell the locale's name differently, so both forms are tried. setlocale returns null
    // for one that is not installed, and the test is skipped when both fail.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale on this machine";
    std::string reply;
    run([&] {
        console_reply("VOLT 2.5", WRITE_BUTTON);
        reply = console_reply("VOLT?");
    });
    // The locale belongs to the whole process, so it is set back before later tests format
    // numbers. A failed check in the steps does not skip this line, because it leaves just the
    // lambda.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(reply, "2.5");
}

TEST_F(end_to_end, the_facility_page_shows_the_instruments_texts) {
    std::string info, version;
    run([&] {
        const int page = page_of("facility_plugin");
        ASSERT_GT(page, 0);
        // One press fills both the info and the version text, which are then read from the page
        // one after the other.
        ASSERT_TRUE(panelui::operator_press(page, INFO_BUTTON));
        char buffer[DEVICE_TEXT_SIZE];
        get_ctrl_val(page, INFO_TEXT, buffer, sizeof buffer);
        info = buffer;
        get_ctrl_val(page, VERSION_TEXT, buffer, sizeof buffer);
        version = buffer;
    });
    EXPECT_EQ(info, "VELTRA simulated power supply, 30 V / 5 A"); // the fixture's simulator.ini
    EXPECT_EQ(version, "3.102 end-to-end");
}

TEST_F(end_to_end, a_page_without_its_panel_file_is_reported_and_gets_no_tab) {
    // The facility page's directory has no panel file, while the console page is complete: the
    // failure of one must not keep the other from its tab.
    dir.write("plugins/plugins.ini",
              "[facility_plugin]\nDirectory = facility_no_page\n"
              "Module = facility_plugin.so\n"
              "[console_plugin]\nDirectory = console_plugin\nModule = console_plugin.so\n");
    std::vector<int> tabs;
    int facility_panel = -1;
    run([&] {
        tabs = panelui::find_control(core_data.panel, core_data.tab_control)->pages;
        facility_panel = page_of("facility_plugin");
    });
    // A page that could not be built has panel handle 0, the value the other tests check page_of()
    // against.
    EXPECT_EQ(facility_panel, 0);
    EXPECT_EQ(tabs, (std::vector<int>{page_of("console_plugin")}));
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Facility Plugin (id=0)");
    const std::string text = panelui::recorded_popups()[0].text;
    // Takes the last line of the message. Without a line break rfind gives npos, and npos + 1 is
    // 0, so the whole text would be compared.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "Status: -12");
}

TEST_F(end_to_end, what_the_simulator_refuses_shows_on_the_status_line_as_the_link_shows_it) {
    std::string recall, upload, accepted;
    run([&] {
        auto status = [] { return text(core_data.panel, STATUS_TEXT); };
        int32_t setup = 9; // never stored
        send_event(RECALL_SETUP, CORE_ID, BROADCAST_ID, &setup);
        recall = status();
        for (int32_t reg = 11; reg <= 20; ++reg) {
            // Ten steps, of which registers 14 and 17 carry -1.0 where the others have 1.0. The
            // simulator refuses these two, hence "2 of 10", and the message names the first of
            // them.
            step_record step{reg, 0, 5.0, 1.0, reg == 14 || reg == 17 ? -1.0 : 1.0, 3, 0};
            send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &step);
        }
        double measured = 0;
        send_event(MEASURE_VOLT, CORE_ID, BROADCAST_ID, &measured); // the upload has ended
        upload = status();
        double volt = 5;
        send_event(SET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &volt);
        // The accepted setpoint must not clear or replace the line, so it still shows the result
        // of the upload.
        accepted = status();
    });
    EXPECT_EQ(recall, "Status: Instrument refused: recall setup 9 (-221 Settings conflict)");
    EXPECT_EQ(upload, "Status: Upload: 2 of 10 steps refused (register 14: -222 Data out of range)");
    EXPECT_EQ(accepted, upload); // nothing refused: the status line is left alone
}

TEST_F(end_to_end, a_protection_trip_of_the_simulator_shows_on_the_indicator_and_beside_output) {
    std::string tripped_words, cleared_words;
    int tripped_lamp = -1, cleared_lamp = -1;
    run([&] {
        const int page = page_of("essentials");
        // The protection is set to 11 V and the setpoint to 12 V, with the limit at 20 V leaving
        // room for it, so the trip waits for the output to be switched on. The first pair names
        // the element type for the braced ones after it.
        for (auto [event_id, value] : {std::pair{SET_VOLT_LIMIT, 20.0},
                                       {SET_VOLT_PROTECTION, 11.0},
                                       {SET_CURR_SETPOINT, 1.0},
                                       {SET_VOLT_SETPOINT, 12.0}})
            send_event(event_id, CORE_ID, BROADCAST_ID, &value);
        ASSERT_TRUE(panelui::operator_set_value(page, OUTPUT_SWITCH, 1));
        // Read right after the switch with no time advanced: the trip must reach the main panel's
        // indicator and the page's lamp by itself.
        tripped_words = text(core_data.panel, INSTRUMENT_TEXT);
        get_ctrl_val(page, PROTECTION_LED, &tripped_lamp);
        // This event clears the trip; the words go back to the usual ones and the lamp goes dark,
        // again without waiting.
        send_event(FACILITY_ACTION, CORE_ID, BROADCAST_ID, nullptr);
        cleared_words = text(core_data.panel, INSTRUMENT_TEXT);
        get_ctrl_val(page, PROTECTION_LED, &cleared_lamp);
    });
    EXPECT_EQ(tripped_words, "Over-voltage protection tripped: output off");
    EXPECT_EQ(tripped_lamp, 1);
    EXPECT_EQ(cleared_words, "Simulated instrument");
    EXPECT_EQ(cleared_lamp, 0);
}

TEST_F(end_to_end, a_task_step_beyond_the_rating_is_named_at_load_and_the_upload_refused) {
    dir.write("over.task",
              "# register volt curr time\n11 5 1 1\n12 40 1 1\n13 5 -1 1\n14 5 1 -2\n15 6 1 1\n");
    std::string at_load, at_upload;
    int steps_sent = -1;
    run([&] {
        const int tasks = page_of("routine_plugin");
        ASSERT_GT(tasks, 0);
        panelui::queue_file_answer(dir.path() + "/over.task");
        char message[256] = "";
        ASSERT_TRUE(panelui::operator_press(tasks, TASK_LOAD_BUTTON));
        get_status_message(tasks, message, sizeof message); // the Tasks page's own status line
        at_load = message;
        for (int i = 0; i < core_data.plugin_count; ++i)
            if (std::string(core_data.plugins[i].name) == "simulator") {
                instrument_handler = core_data.plugins[i].handle_event;
                core_data.plugins[i].handle_event = counting_instrument;
            }
        // Cleared right before the upload, so the 0 expected below speaks of the upload alone.
        instrument_step_sets = 0;
        ASSERT_TRUE(panelui::operator_press(tasks, TASK_UPLOAD_BUTTON));
        steps_sent = instrument_step_sets;
        get_status_message(tasks, message, sizeof message);
        at_upload = message;
    });
    const std::string named = "Task file: lines 3, 4, 5 beyond the instrument's rating or negative; "
                              "not uploaded until the file "
                              "is fixed";
    EXPECT_EQ(at_load, named);
    // The press on upload repeats the same sentence, so the reason for the refusal is in view
    // again.
    EXPECT_EQ(at_upload, named);
    EXPECT_EQ(steps_sent, 0);
}

TEST_F(end_to_end,
       the_sequence_controls_follow_the_instrument_when_a_sequence_ends_or_is_switched_off_elsewhere) {
    int toggle_running = -1, toggle_ended = -1, switch_after = -1, dimmed_after = -1;
    run([&] {
        const int page = page_of("cadence");
        ASSERT_TRUE(panelui::operator_select_tab(core_data.panel, core_data.tab_control, 1));
        ASSERT_TRUE(panelui::operator_set_value(page, FIRST_REGISTER, 11));
        ASSERT_TRUE(panelui::operator_set_value(page, LAST_REGISTER, 11));
        ASSERT_TRUE(panelui::operator_set_value(page, DEFAULT_TIME, 1.0));
        ASSERT_TRUE(panelui::operator_set_value(page, SEQUENCE_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_set_value(page, COMMAND_TOGGLE, 1)); // run
        // One second into the sequence: long enough for the page to look at the instrument, while
        // the step is still running.
        panelui::advance_time(1.0);
        get_ctrl_val(page, COMMAND_TOGGLE, &toggle_running);
        panelui::advance_time(10.0); // the fresh instrument's first step is over by now
        get_ctrl_val(page, COMMAND_TOGGLE, &toggle_ended);

        char off[DEVICE_TEXT_SIZE] = "SEQ 0"; // from elsewhere: the console's command line
        send_event(WRITE_COMMAND, CORE_ID, BROADCAST_ID, off);
        // The command did not come from this page, so it gets a second to notice that the sequence
        // was switched off.
        panelui::advance_time(1.0);
        get_ctrl_val(page, SEQUENCE_SWITCH, &switch_after);
        get_ctrl_attribute(page, COMMAND_TOGGLE, ATTR_DIMMED, &dimmed_after);
    });
    EXPECT_EQ(toggle_running, 1);
    // The toggle goes back to 0 when the sequence ends. Left at 1, the operator's next press would
    // turn it off and not start the sequence.
    EXPECT_EQ(toggle_ended, 0); // the first press runs it again
    EXPECT_EQ(switch_after, 0);
    // With the sequence switched off there is nothing to run or hold, so the toggle is dimmed.
    EXPECT_EQ(dimmed_after, 1);
}

// Closing the window while the instrument keeps working: the operator's close asks
// first, a stop signal never does. The staged host turns the question off; these
// tests turn it back on, as a user who never checked its box.
class closing_the_window : public end_to_end {
protected:
    // The base must stage the host first, since that is what writes the settings with the question
    // turned off. Removing the file afterwards brings the question back.
    void SetUp() override {
        end_to_end::SetUp();
        std::filesystem::remove(settings_file());
    }
    std::string settings_file() const { return dir.path() + "/config/veltra-panel/panelhost.ini"; }
    static void output_on_at_5_v() {
        const int page = page_of("essentials");
        ASSERT_TRUE(panelui::operator_set_value(page, CURR_SETPOINT, 1.0));
        ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 5.0));
        ASSERT_TRUE(panelui::operator_set_value(page, OUTPUT_SWITCH, 1));
    }
    // Takes the code by value so that it has an address to send. As used here, 1 runs the
    // sequence, 2 holds it and 0 ends it.
    static void sequence_command(int32_t code) { send_event(SEQ_COMMAND, CORE_ID, BROADCAST_ID, &code); }
    static void sequence_running() {
        int32_t on = 1;
        send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on);
        sequence_command(1);
    }
    // Returns the texts of the questions asked so far and checks the title and the check box of
    // each on the way, so the tests compare the text alone.
    static std::vector<std::string> questions() {
        std::vector<std::string> texts;
        for (const auto &question : panelui::recorded_questions()) {
            EXPECT_EQ(question.title, "Close the panel");
            EXPECT_EQ(question.check, "Do not ask again when closing");
            texts.push_back(question.text);
        }
        return texts;
    }
};

const std::string goes_on = "When the panel closes, the instrument goes on by itself:\n";

TEST_F(closing_the_window, asks_first_on_a_live_output_and_no_keeps_the_window_open) {
    bool open_after_no = false;
    run([&] {
        output_on_at_5_v();
        // Answers are used up in the order they are queued: this one goes to the close two lines
        // down, the later Yes to the close that run() posts.
        panelui::queue_confirm_answer(false, true); // the box checked, but No: nothing kept
        ASSERT_TRUE(panelui::operator_close(core_data.panel));
        // Taken between the two closes. After the run quit_requested() is true through the second
        // close, so it could no longer show that No kept the window.
        open_after_no = !panelui::quit_requested();
        panelui::queue_confirm_answer(true); // the run's own close is answered Yes
    });
    EXPECT_TRUE(open_after_no);
    EXPECT_TRUE(panelui::quit_requested());
    const std::string question = goes_on + "- its output stays on at 5.00 V, 1.000 A\n\nClose the panel?";
    // Asked twice in the same words: the No must not silence the second close, even with the box
    // checked.
    EXPECT_EQ(questions(), (std::vector<std::string>{question, question}));
    // The box counted for nothing with No, and the Yes came without it, so no settings file may
    // exist.
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

// What goes on is named; with nothing on, the window closes at once.
TEST_F(closing_the_window, names_what_goes_on_and_asks_nothing_when_nothing_does) {
    // One row of the table: a label for failures, the steps that bring the instrument into the
    // state, and the line the question must hold for it.
    struct close_case {
        const char *what;
        std::function<void()> make;
        std::string named; // empty: no question
    };
    const close_case cases[] = {
        {"output off", [] {}, ""},
        {"output on", output_on_at_5_v, "- its output stays on at 5.00 V, 1.000 A\n"},
        {"sequence running", sequence_running, "- its sequence goes on running, driving the output\n"},
        {"sequence held",
         [] {
             sequence_running();
             // Holds a sequence that is already running, so the question has to tell held from
             // running although both leave the output on.
             sequence_command(2);
         },
         "- its sequence stays held, the output on where it stopped\n"},
        {"sequence ended",
         [] {
             sequence_running();
             sequence_command(0);
             int32_t off = 0;
             // Ending the sequence is not enough here: an output left on raises the question by
             // itself, as the "output on" row shows.
             send_event(SET_OUTPUT, CORE_ID, BROADCAST_ID, &off);
         },
         ""},
    };
    for (const close_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::current_path(dir.path()); // where the run started: loading moves it
        // Each row is a run of its own. SetUp prepared just the first staging, so the settings
        // file and the simulator's stored state are removed again after this one.
        prepare_staged_host(dir);
        std::filesystem::remove(settings_file());
        std::filesystem::remove(get_project_dir() + "/plugins/e2e_simulator/simulator_state.ini");
        run([&] {
            c.make();
            // Queued for the rows without a question too. The check on questions() below is what
            // proves that nothing was asked there.
            panelui::queue_confirm_answer(true);
        });
        EXPECT_TRUE(panelui::quit_requested());
        // A row with an empty name expects no question at all; the others expect one, made of the
        // common opening, the row's line and the closing words.
        EXPECT_EQ(questions(), c.named.empty()
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{goes_on + c.named + "\nClose the panel?"});
    }
}

TEST_F(closing_the_window, yes_with_the_box_checked_closes_without_the_question_from_then_on) {
    // A user's own comment and section that must survive: the choice has to be added to the file,
    // not written over it.
    dir.write("config/veltra-panel/panelhost.ini", "; kept as written\n[Window]\nOther = 1\n");
    run([&] {
        output_on_at_5_v();
        panelui::queue_confirm_answer(true, true);
    });
    EXPECT_TRUE(panelui::quit_requested());
    EXPECT_EQ(questions().size(), 1u);
    std::ifstream file(settings_file());
    std::stringstream kept;
    kept << file.rdbuf();
    // The old content stands unchanged, with the new section after a blank line.
    EXPECT_EQ(kept.str(), "; kept as written\n[Window]\nOther = 1\n\n[Close]\nAskWhileRunning = 0\n");
    EXPECT_FALSE(close_question_wanted());

    std::filesystem::current_path(dir.path()); // where the run started: loading moves it
    // The host is not staged again here, because staging turns the question off by itself and
    // would hide whether the kept choice works. The panel model and the core data are reset by
    // hand for the second run.
    panelui::reset_model();
    reset_core_data();
    run(output_on_at_5_v); // a later run: no question
    EXPECT_TRUE(panelui::quit_requested());
    EXPECT_TRUE(panelui::recorded_questions().empty());
}

TEST_F(closing_the_window, a_choice_that_cannot_be_kept_is_reported_and_the_window_still_closes) {
    // Puts a plain file where the settings directory belongs, so panelhost.ini cannot be created
    // under it whatever rights the tests run with.
    std::filesystem::remove_all(dir.path() + "/config/veltra-panel");
    dir.write("config/veltra-panel", "a file where the folder belongs\n");
    run([&] {
        output_on_at_5_v();
        panelui::queue_confirm_answer(true, true);
    });
    EXPECT_TRUE(panelui::quit_requested());
    EXPECT_EQ(questions().size(), 1u);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Error");
    const std::string &said = panelui::recorded_popups()[0].text;
    // rfind with position 0 can match just at the start, so this checks how the message begins;
    // the path and the closing sentence are looked for anywhere in it.
    EXPECT_EQ(said.rfind("Closing without the question could not be kept: ", 0), 0u) << said;
    EXPECT_NE(said.find(dir.path() + "/config/veltra-panel"), std::string::npos) << said;
    EXPECT_NE(said.find("The question comes again next time."), std::string::npos) << said;
}

TEST_F(closing_the_window, a_stop_signal_closes_without_a_question) {
    bool later_task_ran = false;
    run([&] {
        output_on_at_5_v();
        panelui::post_task([&] { later_task_ran = true; }); // never runs: the loop has ended
        // Ends the loop from inside the steps. The task posted above and the close that run()
        // queued both come later and are not reached. No answer is queued, since no question may
        // appear although the output is on.
        host_stop();
    });
    EXPECT_TRUE(panelui::quit_requested());
    EXPECT_FALSE(later_task_ran);
    EXPECT_TRUE(panelui::recorded_questions().empty());
}

// With nothing answering, the panel knows of nothing that goes on and cannot change
// it either: the window closes at once.
TEST_F(closing_the_window, with_no_instrument_answering_it_closes_at_once) {
    dir.write("plugins/plugins.ini", "[essentials]\nDirectory = essentials\nModule = essentials.so\n");
    // The page's switch is set to on, but no instrument has confirmed it. The question must go by
    // what the instrument answers and not by what the page shows.
    run([&] { ASSERT_TRUE(panelui::operator_set_value(page_of("essentials"), OUTPUT_SWITCH, 1)); });
    EXPECT_TRUE(panelui::quit_requested());
    EXPECT_TRUE(panelui::recorded_questions().empty());
}

} // namespace
