// End to end over the network: the real host core with the essentials page and the
// SCPI link, driving veltra-sim on a loopback port. What the operator sets reaches the
// served instrument, and what it measures comes back to the page.
#include "core_data.h"
#include "panelui.h"
#include "panelui_model.h"
#include "staged_host.h"
#include "temp_dir.h"
#include "veltra_sim_process.h"

#include "../../plugins/essentials/essentials.h"
#include "core_events.h"
#include "device_events.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

// The link's own directory beside the test programs (see tests/CMakeLists.txt).
const std::string link_dir = std::string(TEST_BIN_DIR) + "/plugins/e2e_link/";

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
        std::ofstream(link_dir + "scpi_link.ini")
            << "[Link]\nAddress = tcp:127.0.0.1:" << sim.port() << "\nTimeout = 5\nCommandMap = veltra.map\n"
            << "Clock = panel\n";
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

// Advances the panel's clock until `done`, bounded by real time. The clock first moves
// on to when a reconnection is due, then follows real time: the restarted server
// answers in its own time, which a clock run ahead of it would time out at once.
bool ticks_until(const std::function<bool()> &done) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(30);
    panelui::advance_time(2.0);
    for (auto last = clock::now(); !done();) {
        const auto now = clock::now();
        if (now > deadline)
            return false;
        panelui::advance_time(std::chrono::duration<double>(now - last).count());
        last = now;
        std::this_thread::yield();
    }
    return true;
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
        double setpoint = 0;
        get_ctrl_val(page, VOLT_SETPOINT, &setpoint);
        EXPECT_EQ(setpoint, 7.0); // kept, marked as not confirmed
        EXPECT_EQ(indicator().rfind("Not answering since ", 0), 0u) << indicator();
        EXPECT_NE(indicator().find(", retrying"), std::string::npos) << indicator();

        // Back, holding other values: the page shows them with no operator action.
        ASSERT_TRUE(sim.listen(port, FIXTURE_DIR "/e2e/simulator.ini", dir.path() + "/state.ini"))
            << sim.line();
        ASSERT_EQ(ask(port, "CURR 1\nVOLT 4\nOUTP ON\n*OPC?\n"), "1");
        ASSERT_TRUE(ticks_until([&] { return indicator() == "VELTRA MODEL 7 at " + address; }))
            << indicator();
        EXPECT_FALSE(shows_unknown(page));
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

} // namespace
