// The real host core, the pages and the simulated instrument, headless: what the
// operator does on a page reaches the instrument, and what it measures comes back.
#include "core_data.h"
#include "panelui.h"
#include "panelui_model.h"
#include "staged_host.h"
#include "temp_dir.h"

#include "../../plugins/cadence/cadence.h"
#include "../../plugins/essentials/essentials.h"
#include "../../plugins/logger/logger.h"
#include "core_events.h"
#include "device_events.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

class end_to_end : public ::testing::Test {
protected:
    void SetUp() override { prepare_staged_host(dir); }
    // Starts panelhost's core, runs `operator_steps` inside its loop, then closes.
    void run(std::function<void()> operator_steps) {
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
    EXPECT_EQ(curr, "0.500"); // 10 ohms
    EXPECT_EQ(third, "2.50");
    EXPECT_EQ(switch_state, 1);
    EXPECT_EQ(cv_lamp, 1);
}

TEST_F(end_to_end, the_rated_maxima_come_from_the_instrument) {
    double volt_max = 0, protection_max = 0;
    run([&] {
        const int page = page_of("essentials");
        get_ctrl_attribute(page, VOLT_SETPOINT, ATTR_MAX_VALUE, &volt_max);
        get_ctrl_attribute(page, VOLT_PROTECTION, ATTR_MAX_VALUE, &protection_max);
    });
    EXPECT_EQ(volt_max, 30.0);
    EXPECT_EQ(protection_max, 37.5);
}

TEST_F(end_to_end, a_step_edited_on_the_sequence_page_is_stored_and_drawn) {
    step_record stored{};
    std::vector<double> drawn;
    run([&] {
        const int page = page_of("cadence");
        ASSERT_GT(page, 0);
        ASSERT_TRUE(panelui::operator_select_tab(core_data.panel, core_data.tab_control, 1));
        ASSERT_TRUE(panelui::operator_set_value(page, FIRST_REGISTER, 40));
        ASSERT_TRUE(panelui::operator_set_value(page, LAST_REGISTER, 40));
        ASSERT_TRUE(panelui::operator_set_value(page, STEP_REGISTER, 40));
        ASSERT_TRUE(panelui::operator_set_value(page, STEP_CURR, 0.5));
        ASSERT_TRUE(panelui::operator_set_value(page, STEP_VOLT, 6.25));
        // Ask the instrument directly, as the host core may.
        stored.reg = 40;
        send_event(GET_SEQ_STEP, CORE_ID, BROADCAST_ID, &stored);
        drawn = panelui::find_control(page, VOLT_GRAPH)->plots.at(0).y;
    });
    EXPECT_EQ(stored.volt, 6.25);
    EXPECT_EQ(stored.curr, 0.5);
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
        for (int tick = 0; tick < 4; ++tick) {
            panelui::advance_time(0.25);
            int lit = -1;
            get_ctrl_val(page, ACTIVITY_LED, &lit);
            lamp.push_back(lit);
        }
        panelui::advance_time(5.0); // two steps of at most 3 s each are over by now
        status_after = 2;
        send_event(GET_STATUS, CORE_ID, BROADCAST_ID, &status_after);
    });
    EXPECT_EQ(lamp, (std::vector<int>{0, 0x80, 0, 0x80}));
    EXPECT_EQ(status_after & 0x80, 0);
}

TEST_F(end_to_end, a_switch_from_another_module_is_passed_on_without_a_loop) {
    int shown = -1;
    int16_t instrument = -1;
    run([&] {
        int32_t on = 1;
        send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on); // the sequence page answers it
        get_ctrl_val(page_of("cadence"), SEQUENCE_SWITCH, &shown);
        send_event(GET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &instrument);
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(instrument, 1);
}

TEST_F(end_to_end, ten_samples_logged_while_the_output_ramps_hold_rising_voltages) {
    dir.write("plugins/plugins.ini", "[logger]\nDirectory = e2e_logger\nModule = logger.so\n"
                                     "[simulator]\nDirectory = e2e_simulator\nModule = simulator.so\n");
    const std::string log = dir.path() + "/ramp.csv";
    run([&] {
        const int page = page_of("logger");
        ASSERT_GT(page, 0);
        // A sequence of one step that ramps the output from 0 V to 10 V over 10 s.
        double zero = 0;
        send_event(SET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &zero);
        step_record ramp{11, 0, 10.0, 2.0, 10.0, 4, 0};
        send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &ramp);
        register_range range{11, 11};
        send_event(SET_SEQ_RANGE, CORE_ID, BROADCAST_ID, &range);
        int32_t on = 1, run_command = 1;
        send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on);
        send_event(SEQ_COMMAND, CORE_ID, BROADCAST_ID, &run_command);

        ASSERT_TRUE(panelui::operator_set_value(page, SAMPLE_INTERVAL, 0.5));
        panelui::queue_file_answer(log);
        ASSERT_TRUE(panelui::operator_press(page, START_BUTTON));
        panelui::advance_time(5.0);
        ASSERT_TRUE(panelui::operator_press(page, STOP_BUTTON));
    });
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 10u);
    EXPECT_EQ(lines[1], "time_utc,seconds,voltage_V,current_A,power_W,output_state");
    double previous = -1;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream row(lines[i]);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << lines[i];
        const double volt = std::stod(fields[2]);
        EXPECT_GT(volt, previous) << lines[i];
        EXPECT_EQ(fields[5], "3") << lines[i]; // the output follows the sequence
        previous = volt;
    }
    EXPECT_NEAR(previous, 5.0, 0.01); // half way up the ramp
}

} // namespace
