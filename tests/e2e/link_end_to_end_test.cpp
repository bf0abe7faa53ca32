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

#include <fstream>
#include <functional>
#include <string>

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
            << "[Link]\nAddress = tcp:127.0.0.1:" << sim.port() << "\nTimeout = 2\nCommandMap = veltra.map\n"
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

} // namespace
