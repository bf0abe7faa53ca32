// End to end over the network: the real host core with the essentials page and the
// SCPI link, driving veltra-sim on a loopback port. What the operator sets reaches the
// served instrument, and what it measures comes back to the page.
#include "core_data.h"
#include "panelui.h"
#include "panelui_model.h"
#include "real_time_ticks.h"
#include "staged_host.h"
#include "temp_dir.h"
#include "veltra_sim_process.h"

#include "../../plugins/cadence/cadence.h"
#include "../../plugins/essentials/essentials.h"
#include "../../plugins/scpi_link/scpi_link.h"
#include "core_events.h"
#include "device_events.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One exchange with the served instrument from outside the panel.
std::string ask(int port, const std::string &lines) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    asio::write(socket, asio::buffer(lines));
    std::string reply;
    asio::read_until(socket, asio::dynamic_buffer(reply), '\n');
    return reply.substr(0, reply.find('\n'));
}

class link_end_to_end : public ::testing::Test {
protected:
    void SetUp() override {
        prepare_staged_host(dir);
        dir.write("plugins/plugins.ini", "[essentials]\nDirectory = essentials\nModule = essentials.so\n"
                                         "[scpi_link]\nDirectory = e2e_link\nModule = scpi_link.so\n");
        ASSERT_TRUE(sim.listen(0, FIXTURE_DIR "/e2e/simulator.ini", dir.path() + "/state.ini")) << sim.line();
        // The user's copy, in this test's own configuration folder: tests run side by side
        // and each must reach its own instrument.
        dir.write("config/veltra-panel/scpi_link.ini",
                  "[Link]\nAddress = tcp:127.0.0.1:" + std::to_string(sim.port()) +
                      "\nTimeout = 5\nCommandMap = veltra.map\nClock = panel\n");
    }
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
    veltra_sim_process sim;
};

TEST_F(link_end_to_end, the_page_drives_the_served_instrument_and_shows_its_readings) {
    // Set before the panel starts: the first connection brings the page up to date.
    ASSERT_EQ(ask(sim.port(), "VOLT:LIM 25\n*OPC?\n"), "1");
    double limit_shown = 0;
    std::string volt, curr, measured_by_server, status;
    run([&] {
        const int page = page_of("essentials");
        ASSERT_GT(page, 0);
        get_ctrl_val(page, VOLT_LIMIT, &limit_shown);
        ASSERT_TRUE(panelui::operator_set_value(page, CURR_SETPOINT, 1.0));
        ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 5.0));
        ASSERT_TRUE(panelui::operator_set_value(page, OUTPUT_SWITCH, 1));
        ASSERT_TRUE(panelui::operator_press(page, MEASURE_BUTTON));
        volt = text(page, VOLT_TEXT);
        curr = text(page, CURR_TEXT);
        measured_by_server = ask(sim.port(), "MEAS:VOLT?\n");
        // The link's message is the window's own: the status line shows it whenever the
        // page on screen has no newer message of its own (here the page's "Output switched on").
        char window_status[256] = "";
        get_status_message(core_data.panel, window_status, sizeof window_status);
        status = window_status;
    });
    EXPECT_EQ(limit_shown, 25.0);
    EXPECT_EQ(measured_by_server, "5");
    EXPECT_EQ(volt, "5.00");
    EXPECT_EQ(curr, "0.500"); // 10 ohms
    EXPECT_EQ(ask(sim.port(), "OUTP?\n"), "1");
    EXPECT_NE(status.find("Instrument link up: tcp:127.0.0.1:"), std::string::npos) << status;
}

// What the status bar's instrument indicator says, and whether its lamp is lit.
std::string indicator() {
    char buffer[DEVICE_TEXT_SIZE];
    get_ctrl_val(core_data.panel, INSTRUMENT_TEXT, buffer, sizeof buffer);
    return buffer;
}
bool indicator_lit() { return panelui::find_control(core_data.panel, INSTRUMENT_LAMP)->value != 0; }

bool shows_unknown(int page) {
    auto unknown = [&](int control) { return panelui::find_control(page, control)->unknown; };
    char volt[64];
    get_ctrl_val(page, VOLT_TEXT, volt, sizeof volt);
    return std::string(volt) == "----" && unknown(VOLT_GAUGE) && unknown(CURR_GAUGE) &&
           unknown(OUTPUT_SWITCH) && unknown(MODE_LED_1) && unknown(VOLT_SETPOINT);
}

TEST_F(link_end_to_end, a_killed_instrument_shows_unknown_within_3_s_and_its_values_when_back) {
    ASSERT_EQ(ask(sim.port(), "CURR 1\nVOLT 7\nOUTP ON\n*OPC?\n"), "1");
    const int port = sim.port();
    const std::string address = "tcp:127.0.0.1:" + std::to_string(port);
    run([&] {
        const int page = page_of("essentials");
        ASSERT_GT(page, 0);
        ASSERT_TRUE(panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 1));
        panelui::advance_time(1.0);
        EXPECT_EQ(text(page, VOLT_TEXT), "7.00");
        EXPECT_EQ(indicator(), "VELTRA MODEL 7 at " + address);
        EXPECT_TRUE(indicator_lit());

        sim.stop(9); // killed while the output is on at 7 V
        panelui::advance_time(3.0);
        EXPECT_TRUE(shows_unknown(page));
        EXPECT_TRUE(panelui::find_control(page, PROTECTION_LED)->unknown); // tripped or not: not known
        double setpoint = 0;
        get_ctrl_val(page, VOLT_SETPOINT, &setpoint);
        EXPECT_EQ(setpoint, 7.0); // kept, marked as not confirmed
        EXPECT_EQ(indicator().rfind("Not answering since ", 0), 0u) << indicator();
        EXPECT_NE(indicator().find(", retrying"), std::string::npos) << indicator();

        // Back, holding other values: the page shows them with no operator action.
        ASSERT_TRUE(sim.listen(port, FIXTURE_DIR "/e2e/simulator.ini", dir.path() + "/state.ini"))
            << sim.line();
        ASSERT_EQ(ask(port, "CURR 1\nVOLT 4\nOUTP ON\n*OPC?\n"), "1");
        ASSERT_TRUE(advance_until([&] { return indicator() == "VELTRA MODEL 7 at " + address; }))
            << indicator();
        EXPECT_FALSE(shows_unknown(page));
        EXPECT_FALSE(panelui::find_control(page, PROTECTION_LED)->unknown);
        EXPECT_EQ(text(page, VOLT_TEXT), "4.00");
        double volt_setpoint = 0;
        int output = -1;
        get_ctrl_val(page, VOLT_SETPOINT, &volt_setpoint);
        get_ctrl_val(page, OUTPUT_SWITCH, &output);
        EXPECT_EQ(volt_setpoint, 4.0);
        EXPECT_EQ(output, 1);
        EXPECT_FALSE(panelui::find_control(page, OUTPUT_SWITCH)->unknown);
        // The page module stays loaded for the next test of this process: as it found it.
        ASSERT_TRUE(panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 0));
    });
}

TEST_F(link_end_to_end, with_nothing_polling_a_dead_instrument_still_shows_within_3_s) {
    ASSERT_EQ(ask(sim.port(), "CURR 1\nVOLT 7\nOUTP ON\n*OPC?\n"), "1");
    run([&] {
        const int page = page_of("essentials");
        ASSERT_GT(page, 0);
        EXPECT_EQ(text(page, VOLT_TEXT), "7.00"); // from the first connection's refresh
        sim.stop(9);
        panelui::advance_time(1.5); // nothing asked the instrument yet
        EXPECT_EQ(text(page, VOLT_TEXT), "7.00");
        panelui::advance_time(1.5); // the idle check found it dead
        EXPECT_TRUE(shows_unknown(page));
        EXPECT_EQ(indicator().rfind("Not answering since ", 0), 0u) << indicator();
    });
}

// The sequence page beside Essentials, driven over the link.
class link_follows_instrument : public link_end_to_end {
protected:
    void SetUp() override {
        link_end_to_end::SetUp();
        dir.write("plugins/plugins.ini", "[essentials]\nDirectory = essentials\nModule = essentials.so\n"
                                         "[cadence]\nDirectory = cadence\nModule = cadence.so\n"
                                         "[scpi_link]\nDirectory = e2e_link\nModule = scpi_link.so\n");
    }
    // An event from outside every page, as another module sends it.
    static void send(int32_t event_id, void *data) {
        send_event(event_id, core_data.plugin_count, BROADCAST_ID, data);
    }
    static std::string status() { return text(core_data.panel, STATUS_TEXT); }
    // Steps 11.. of the given voltages, 1 s each, or of time `times[i]` when given.
    static void upload(const std::vector<double> &volts, const std::vector<double> &times = {}) {
        for (size_t i = 0; i < volts.size(); ++i) {
            step_record step{};
            step.reg = 11 + static_cast<int32_t>(i);
            step.volt = volts[i];
            step.curr = 1;
            step.time = i < times.size() ? times[i] : 1;
            step.mode = 3;
            send(SET_SEQ_STEP, &step);
        }
    }
};

TEST_F(link_follows_instrument, what_the_instrument_refuses_shows_on_the_status_line_with_its_action) {
    std::string recall, upload_report;
    run([&] {
        int32_t setup = 9; // never stored
        send(RECALL_SETUP, &setup);
        recall = status();
        upload({5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {1, 1, 1, -1, 1, 1, -2, 1, 1, 1}); // no negative times
        panelui::advance_time(0.5); // the upload is reported once, when it has ended
        upload_report = status();
    });
    EXPECT_EQ(recall, "Status: Instrument refused: recall setup 9 (-221 Settings conflict)");
    EXPECT_EQ(upload_report, "Status: Upload: 2 of 10 steps refused (register 14: -222 Data out of range)");
    EXPECT_NE(ask(sim.port(), "SEQ:STEP? 14\n").substr(0, 2), "8,"); // refused: not stored
    EXPECT_EQ(ask(sim.port(), "SEQ:STEP? 15\n").substr(0, 2), "9,");
}

TEST_F(link_follows_instrument, an_upload_while_the_link_is_down_is_not_drawn_once_it_is_back) {
    ASSERT_EQ(ask(sim.port(), "SEQ:STEP 11,25,1,1,3\nSEQ:STEP 12,20,1,1,3\nSEQ:RANG 11,12\n*OPC?\n"), "1");
    std::vector<double> drawn;
    std::string status_while_down;
    run([&] {
        const int link = page_of("scpi_link"), sequence = page_of("cadence");
        ASSERT_GT(link, 0);
        ASSERT_TRUE(panelui::operator_press(link, DISCONNECT_BUTTON));
        upload({18, 18});
        status_while_down = status();
        panelui::advance_time(0.5);
        ASSERT_TRUE(panelui::operator_press(link, CONNECT_BUTTON));
        drawn = panelui::find_control(sequence, VOLT_GRAPH)->plots.at(0).y;
    });
    EXPECT_EQ(status_while_down, "Status: Not sent: instrument not connected");
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(*std::max_element(drawn.begin(), drawn.end()), 25.0);
}

TEST_F(link_follows_instrument, output_off_to_an_instrument_that_died_is_not_shown_as_applied) {
    ASSERT_EQ(ask(sim.port(), "CURR 1\nVOLT 7\nOUTP ON\n*OPC?\n"), "1");
    std::string status_line;
    bool unknown_after = false;
    run([&] {
        const int page = page_of("essentials");
        sim.stop(9); // killed while the output is on; the panel has not noticed yet
        ASSERT_TRUE(panelui::operator_set_value(page, OUTPUT_SWITCH, 0));
        char window_message[256] = "";
        get_status_message(core_data.panel, window_message, sizeof window_message);
        status_line = window_message; // the link's word, shown at once on every page
        panelui::advance_time(0.5);   // the link's next tick: every page re-reads
        unknown_after = panelui::find_control(page, OUTPUT_SWITCH)->unknown;
    });
    EXPECT_EQ(status_line, "Status: Not sent: instrument not connected");
    EXPECT_TRUE(unknown_after);
}

TEST_F(link_follows_instrument, a_protection_trip_shows_on_the_indicator_and_beside_output_until_cleared) {
    ASSERT_EQ(ask(sim.port(), "VOLT:LIM 20\nVOLT:PROT 11\nCURR 1\nVOLT 12\n*OPC?\n"), "1");
    std::string tripped_words, cleared_words;
    int tripped_lamp = -1, tripped_switch = -1, cleared_lamp = -1;
    run([&] {
        const int page = page_of("essentials");
        ASSERT_TRUE(panelui::operator_set_value(page, OUTPUT_SWITCH, 1));
        tripped_words = indicator();
        get_ctrl_val(page, PROTECTION_LED, &tripped_lamp);
        get_ctrl_val(page, OUTPUT_SWITCH, &tripped_switch);
        send(FACILITY_ACTION, nullptr);
        cleared_words = indicator();
        get_ctrl_val(page, PROTECTION_LED, &cleared_lamp);
    });
    EXPECT_EQ(tripped_words, "Over-voltage protection tripped: output off");
    EXPECT_EQ(tripped_lamp, 1);
    EXPECT_EQ(tripped_switch, 0);
    EXPECT_EQ(cleared_words.rfind("VELTRA MODEL 7 at ", 0), 0u) << cleared_words;
    EXPECT_EQ(cleared_lamp, 0);
    EXPECT_EQ(ask(sim.port(), "OUTP?\n"), "0");
}

TEST_F(link_follows_instrument, a_limit_set_by_another_client_shows_within_5_s_and_its_range_follows) {
    ASSERT_EQ(ask(sim.port(), "VOLT:PROT 30\nVOLT:LIM 9\nVOLT:PROT 11\nCURR 1\nVOLT 5\n*OPC?\n"), "1");
    double limit_after_5_s = 0, setpoint = 0, protection = 0;
    run([&] {
        const int page = page_of("essentials");
        ASSERT_TRUE(panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 1));
        ASSERT_EQ(ask(sim.port(), "VOLT:PROT 10\nVOLT:LIM 8\n*OPC?\n"), "1"); // another client
        panelui::advance_time(5.0);
        get_ctrl_val(page, VOLT_LIMIT, &limit_after_5_s);
        get_ctrl_val(page, VOLT_PROTECTION, &protection);

        // Raised from outside and read back: a setpoint up to the new limit is taken.
        ASSERT_EQ(ask(sim.port(), "VOLT:PROT 25\nVOLT:LIM 20\n*OPC?\n"), "1");
        ASSERT_TRUE(panelui::operator_press(page, READ_SETTINGS_BUTTON));
        ASSERT_TRUE(panelui::operator_set_value(page, VOLT_SETPOINT, 18.0));
        get_ctrl_val(page, VOLT_SETPOINT, &setpoint);
        ASSERT_TRUE(panelui::operator_set_value(page, AUTO_REFRESH_SWITCH, 0));
    });
    EXPECT_EQ(limit_after_5_s, 8.0);
    EXPECT_EQ(protection, 10.0);
    EXPECT_EQ(setpoint, 18.0);
    EXPECT_EQ(ask(sim.port(), "VOLT?\n"), "18");
}

// Started by another client while the sequence page is hidden, and ended on its own:
// the page's switch, Run/Hold and lamp agree with the instrument throughout.
TEST_F(link_follows_instrument, a_sequence_that_ends_leaves_run_hold_agreeing_with_the_instrument) {
    ASSERT_EQ(ask(sim.port(), "SEQ:STEP 11,5,1,4,3\nSEQ:RANG 11,11\n*OPC?\n"), "1");
    bool seen_running = false, seen_ended = false;
    int switch_after = -1;
    std::string running_on_instrument, ended_on_instrument;
    run([&] {
        const int page = page_of("cadence");
        auto value = [&](int control) {
            int v = -1;
            get_ctrl_val(page, control, &v);
            return v;
        };
        ASSERT_EQ(ask(sim.port(), "SEQ 1\nSEQ:COMM 1\n*OPC?\n"), "1"); // another client runs it
        seen_running = advance_until([&] { return value(COMMAND_TOGGLE) == 1 && value(ACTIVITY_LED) != 0; });
        running_on_instrument = ask(sim.port(), "OUTP:MODE?\n");
        seen_ended = advance_until([&] { return value(COMMAND_TOGGLE) == 0 && value(ACTIVITY_LED) == 0; });
        ended_on_instrument = ask(sim.port(), "OUTP:MODE?\n");
        switch_after = value(SEQUENCE_SWITCH);
    });
    EXPECT_TRUE(seen_running);
    EXPECT_EQ(running_on_instrument, "3");
    EXPECT_TRUE(seen_ended);
    EXPECT_NE(ended_on_instrument, "3");
    EXPECT_EQ(switch_after, 1); // the switch stays on: the next press of Run/Hold runs it again
}

// Closing on an instrument the link drives: the question names what the instrument
// goes on doing; with the link down nothing is known and nothing asked.
TEST_F(link_follows_instrument, closing_asks_what_the_served_instrument_goes_on_doing) {
    std::filesystem::remove(dir.path() + "/config/veltra-panel/panelhost.ini"); // asked, as by default
    ASSERT_EQ(ask(sim.port(), "CURR 1\nVOLT 7\nOUTP ON\n*OPC?\n"), "1");
    run([] { panelui::queue_confirm_answer(true); });
    ASSERT_EQ(panelui::recorded_questions().size(), 1u);
    EXPECT_EQ(panelui::recorded_questions()[0].text,
              "When the panel closes, the instrument goes on by itself:\n"
              "- its output stays on at 7.00 V, 1.000 A\n\nClose the panel?");
    EXPECT_EQ(ask(sim.port(), "OUTP?\n"), "1"); // closing the panel changed nothing

    std::filesystem::current_path(dir.path()); // where the run started: loading moves it
    reset_core_data();
    panelui::reset_model();
    run([] { ASSERT_TRUE(panelui::operator_press(page_of("scpi_link"), DISCONNECT_BUTTON)); });
    EXPECT_TRUE(panelui::recorded_questions().empty());
    EXPECT_TRUE(panelui::quit_requested());
}

} // namespace
