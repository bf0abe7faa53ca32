// The SCPI link as its own host: against veltra-sim over loopback TCP and over a
// pseudo-terminal (every device event set and read back at its declared width), and
// against small fake servers for the faults a real link meets.
#include "core_events.h"
#include "device_events.h"
#include "fake_instrument.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "real_time_ticks.h"
#include "temp_dir.h"
#include "user_dirs.h"
#include "veltra_sim_process.h"
#include "waiting_window.h"

#include "../../plugins/scpi_link/scpi_link.h"
#include "../../plugins/scpi_link/transport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

template <typename T> bytes bytes_of(T value) {
    bytes out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

const char *sim_config =
    "[Simulator]\nModel = 7\nFirmware = \"3.102 link test\"\nInfoText = info, \"quoted\"\n"
    "AuxText = aux\nVoltMax = 20\nCurrMax = 2\nLoadOhms = 10\nNoise = 0\n";

// Polls `done` until it holds, for at most 30 s of real time (a loaded machine).
bool eventually(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class scpi_link : public ::testing::Test {
protected:
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        for (const char *file : {"scpi_linkp.uir", "veltra.map"})
            std::filesystem::copy_file(module.staged_dir() + file, dir.path() + "/" + file);
        config = dir.write("sim.ini", sim_config);
        state = dir.path() + "/sim_state.ini";
        path = dir.path() + "/";
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/page.uir", 1);
    }
    static recording_router &router() { return recording_router::instance(); }
    std::string user_file() const { return dir.path() + "/config/veltra-panel/scpi_link.ini"; }

    // Starts the link to `address` (it connects at once) and creates its page. The
    // timeout is long enough for a slow, loaded machine; a test that waits it out or
    // names it gives its own.
    void init(const std::string &address, const std::string &timeout = "5") {
        dir.write("scpi_link.ini", "[Link]\nAddress = " + address + "\nTimeout = " + timeout +
                                       "\nCommandMap = veltra.map\nClock = panel\n" + more_settings);
        module.init(9, path.c_str());
    }
    std::string more_settings; // further lines of scpi_link.ini
    void start(const std::string &address, const std::string &timeout = "5") {
        init(address, timeout);
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        ASSERT_GT(page, 0) << panel_load_error();
    }
    // A request at its declared width inside a larger buffer preset with 0xAA: the
    // answer's bytes, and a check that nothing past them was written.
    bytes request(int32_t event, size_t width, const bytes &in = {}) {
        bytes buffer(width + 8, 0xAA);
        std::copy(in.begin(), in.end(), buffer.begin());
        module.handle(event, 0, buffer.data());
        for (size_t i = width; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xAA) << "event 0x" << std::hex << event << " wrote past its width";
        buffer.resize(width);
        return buffer;
    }
    template <typename T> void set(int32_t event, T value) { module.handle(event, 0, &value); }
    template <typename T> T get(int32_t event, T preset = T{}) {
        module.handle(event, 0, &preset);
        return preset;
    }
    std::string text(int32_t event, const char *preset = "") {
        char buffer[DEVICE_TEXT_SIZE];
        std::snprintf(buffer, sizeof buffer, "%s", preset);
        module.handle(event, 0, buffer);
        return buffer;
    }
    int lamp() {
        int lit = -1;
        get_ctrl_val(page, LINK_LAMP, &lit);
        return lit;
    }
    std::string shown(int control) {
        char buffer[DEVICE_TEXT_SIZE];
        get_ctrl_val(page, control, buffer, sizeof buffer);
        return buffer;
    }
    std::vector<std::string> status_lines() {
        std::vector<std::string> out;
        for (const sent_event &e : router().of(CORE_SET_STATUS))
            out.push_back(e.text);
        return out;
    }
    // Ticks the page's timer until the link is up, bounded by real time.
    bool wait_until_up() {
        return advance_until([&] { return lamp() == 1; });
    }

    temp_dir dir;
    std::string config, state, path;
    int parent = 0, page = 0;
    plugin_module module = plugin_module::fresh_copy("scpi_link");
};

// ---- every device event against the simulated instrument ----

struct round_trip {
    int32_t set_event;
    bytes value; // the set event's payload
    int32_t get_event;
    bytes query;    // what the request carries in (in/out), may be empty
    bytes expected; // the answer, at the declared width
};

std::vector<round_trip> round_trips() {
    const step_record step{13, 0x11111111, 2.5, 0.5, 1.5, 4, 0x22222222};
    const step_record step_query{13, 0x33333333, -1, -1, -1, -1, 0x44444444};
    const step_record step_answer{13, 0x33333333, 2.5, 0.5, 1.5, 4, 0x44444444};
    return {
        {SET_VOLT_SETPOINT, bytes_of(12.5), GET_VOLT_SETPOINT, {}, bytes_of(12.5)},
        {SET_VOLT_LIMIT, bytes_of(18.25), GET_VOLT_LIMIT, {}, bytes_of(18.25)},
        {SET_VOLT_PROTECTION, bytes_of(19.5), GET_VOLT_PROTECTION, {}, bytes_of(19.5)},
        {SET_CURR_SETPOINT, bytes_of(1.5), GET_CURR_SETPOINT, {}, bytes_of(1.5)},
        {SET_CURR_LIMIT, bytes_of(1.75), GET_CURR_LIMIT, {}, bytes_of(1.75)},
        {SET_OUTPUT, bytes_of(int32_t{1}), GET_OUTPUT, {}, bytes_of(int16_t{1})},
        {SET_AUX_INT, bytes_of(int32_t{-1}), GET_AUX_INT, {}, bytes_of(int16_t{-1})},
        {SET_AUX_REAL, bytes_of(0.1), GET_AUX_REAL, {}, bytes_of(0.1)},
        {SET_INT_SETTING_A, bytes_of(int32_t{-32767}), GET_INT_SETTING_A, {}, bytes_of(int16_t{-32767})},
        {SET_INT_SETTING_B, bytes_of(int32_t{-100000}), GET_INT_SETTING_B, {}, bytes_of(int32_t{-100000})},
        {SET_INT_SETTING_C, bytes_of(int32_t{-2}), GET_INT_SETTING_C, {}, bytes_of(int16_t{-2})},
        {SET_SIGNAL_SELECTION, bytes_of(signal_selection{3, 9, -2, 0x5555}), GET_SIGNAL_SELECTION,
         bytes_of(signal_selection{0, 0, 0, 0x6666}), bytes_of(signal_selection{3, 9, -2, 0x6666})},
        {SET_INPUT_ACTION, bytes_of(int32_t{4}), GET_INPUT_ACTION, {}, bytes_of(int32_t{4})},
        {SET_SEQ_STEP, bytes_of(step), GET_SEQ_STEP, bytes_of(step_query), bytes_of(step_answer)},
        {SET_SEQ_SWITCH, bytes_of(int32_t{5}), GET_SEQ_SWITCH, {}, bytes_of(int16_t{1})},
        {SET_SEQ_PARAMETER, bytes_of(int32_t{77}), GET_SEQ_PARAMETER, {}, bytes_of(int32_t{77})},
        {SET_SEQ_RANGE,
         bytes_of(register_range{12, 40}),
         GET_SEQ_RANGE,
         {},
         bytes_of(register_range{12, 40})},
        {SET_SEQ_DEFAULT_TIME, bytes_of(0.25), GET_SEQ_DEFAULT_TIME, {}, bytes_of(0.25)},
    };
}

// Requests whose answer follows from the settings above: 12.5 V into 10 ohms within
// the 1.5 A setpoint, constant voltage.
struct answer_case {
    int32_t event;
    bytes query;
    bytes expected;
};

std::vector<answer_case> answers() {
    return {
        {GET_VOLT_MAX, {}, bytes_of(20.0)},
        {GET_CURR_MAX, {}, bytes_of(2.0)},
        {GET_THIRD_MAX, {}, bytes_of(40.0)},
        {MEASURE_VOLT, {}, bytes_of(12.5)},
        {MEASURE_CURR, {}, bytes_of(1.25)},
        {MEASURE_THIRD, {}, bytes_of(15.625)},
        {GET_OUTPUT_STATE, {}, bytes_of(int32_t{1})},
        {READ_READINGS, {}, bytes_of(readings{12.5, 1.25, 15.625, 25 + 0.5 * 15.625})},
        {GET_INT_SETTING_D, {}, bytes_of(int16_t{0})},
        {GET_STATUS, bytes_of(int32_t{2}), bytes_of(int32_t{0x02})},
        {GET_MODEL, {}, bytes_of(int32_t{7})},
    };
}

class every_event : public scpi_link, public ::testing::WithParamInterface<const char *> {
protected:
    // The instrument over TCP or over a pseudo-terminal.
    std::string start_instrument() {
        if (std::string(GetParam()) == "pty") {
            EXPECT_TRUE(sim.pty(config, state)) << sim.line();
            return "serial:" + sim.device_path() + ":115200";
        }
        EXPECT_TRUE(sim.listen(0, config, state)) << sim.line();
        return "tcp:127.0.0.1:" + std::to_string(sim.port());
    }
    veltra_sim_process sim;
};

TEST_P(every_event, is_set_and_read_back_at_its_declared_width) {
    start(start_instrument());
    ASSERT_EQ(lamp(), 1) << shown(LINK_STATE);
    EXPECT_EQ(shown(IDENTITY), "VELTRA,MODEL 7,SIM-0001,3.102 link test");

    for (const round_trip &r : round_trips()) {
        bytes value = r.value;
        module.handle(r.set_event, 0, value.data());
        EXPECT_EQ(value, r.value) << "event 0x" << std::hex << r.set_event << " changed its payload";
        EXPECT_EQ(request(r.get_event, r.expected.size(), r.query), r.expected)
            << "event 0x" << std::hex << r.get_event;
    }
    for (const answer_case &a : answers())
        EXPECT_EQ(request(a.event, a.expected.size(), a.query), a.expected)
            << "event 0x" << std::hex << a.event;

    // Texts, quotes and all.
    EXPECT_EQ(text(GET_INFO_TEXT), "info, \"quoted\"");
    EXPECT_EQ(text(GET_AUX_TEXT), "aux");
    EXPECT_EQ(text(GET_FIRMWARE_VERSION, "earlier text"), "3.102 link test");

    // Setups, the sequence and the actions.
    set(STORE_SETUP, int32_t{3});
    set(SET_VOLT_SETPOINT, 2.0);
    set(RECALL_SETUP, int32_t{3});
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 12.5);
    set(SET_SEQ_SWITCH, int32_t{1});
    set(SEQ_COMMAND, int32_t{1}); // run
    EXPECT_EQ(get<int32_t>(GET_STATUS, 2) & 0x80, 0x80);
    set(SEQ_COMMAND, int32_t{0});  // abort
    set(SET_VOLT_PROTECTION, 5.0); // below the setpoint: trips
    EXPECT_EQ(get<int32_t>(GET_STATUS, 2) & 0x01, 0x01);
    module.handle(ACTION_COMMAND, 0, nullptr);
    EXPECT_EQ(get<int32_t>(GET_STATUS, 2) & 0x01, 0);
    set(SET_VOLT_PROTECTION, 19.5);
    set(SET_OUTPUT, int32_t{1});
    set(SET_VOLT_PROTECTION, 5.0); // trips again
    EXPECT_EQ(get<int32_t>(GET_STATUS, 2) & 0x01, 0x01);
    module.handle(FACILITY_ACTION, 0, nullptr);
    EXPECT_EQ(get<int32_t>(GET_STATUS, 2) & 0x01, 0);
    set(SET_VOLT_PROTECTION, 19.5);
    set(SET_OUTPUT, int32_t{1});
    EXPECT_EQ(get<int16_t>(GET_OUTPUT), 1);

    // The command line passes through, one line only.
    EXPECT_EQ(text(QUERY_COMMAND, "*IDN?"), "VELTRA,MODEL 7,SIM-0001,3.102 link test");
    EXPECT_EQ(text(QUERY_COMMAND, "VOLT 500"), "-222,\"Data out of range\"");
    EXPECT_EQ(text(QUERY_COMMAND, "VOLT 3"), "");
    EXPECT_EQ(text(WRITE_COMMAND, "VOLT 4\nOUTP OFF"), "VOLT 4\nOUTP OFF"); // a write leaves its text
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT), 4.0);
    EXPECT_EQ(get<int16_t>(GET_OUTPUT), 1); // the second line never went out
    EXPECT_EQ(lamp(), 1);
}

INSTANTIATE_TEST_SUITE_P(link, every_event, ::testing::Values("tcp", "pty"));

// ---- connecting and the Connection page ----

TEST_F(scpi_link, the_first_connection_refreshes_every_page_and_says_so) {
    veltra_sim_process sim;
    ASSERT_TRUE(sim.listen(0, config, state));
    init("tcp:127.0.0.1:" + std::to_string(sim.port()));
    EXPECT_TRUE(router().of(REFRESH_SETTINGS).empty()); // no page exists yet
    page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    ASSERT_GT(page, 0) << panel_load_error();
    EXPECT_EQ(lamp(), 1);
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 1u);
    ASSERT_FALSE(status_lines().empty());
    EXPECT_EQ(status_lines().back(), "Instrument link up: tcp:127.0.0.1:" + std::to_string(sim.port()) +
                                         ": VELTRA,MODEL 7,SIM-0001,3.102 link test");
}

// A settings file an editor saved with a byte-order mark: the address is replaced in
// its one [Link] section, never added as a second section the reader would not read.
TEST_F(scpi_link, a_new_address_replaces_the_one_in_a_file_with_a_byte_order_mark) {
    veltra_sim_process sim;
    ASSERT_TRUE(sim.listen(0, config, state));
    init("tcp:127.0.0.1:1");
    dir.write("config/veltra-panel/scpi_link.ini", "\xEF\xBB\xBF[Link]\nAddress = tcp:127.0.0.1:1\n");
    page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    ASSERT_GT(page, 0);
    const std::string address = "tcp:127.0.0.1:" + std::to_string(sim.port());
    ASSERT_TRUE(panelui::operator_set_text(page, ADDRESS, address));
    const std::string saved = read_text(user_file());
    EXPECT_EQ(saved.find("[Link]"), saved.rfind("[Link]")) << saved;
    EXPECT_NE(saved.find("Address = " + address + "\n"), std::string::npos) << saved; // its own alignment
    EXPECT_EQ(saved.find("tcp:127.0.0.1:1\n"), std::string::npos) << saved;
}

TEST_F(scpi_link, a_new_address_is_saved_and_connected) {
    veltra_sim_process sim;
    ASSERT_TRUE(sim.listen(0, config, state));
    fake_instrument nobody([](const std::string &) { return std::nullopt; });
    start("tcp:127.0.0.1:1", "4"); // nothing listens on port 1
    EXPECT_EQ(lamp(), 0);
    const std::string address = "tcp:127.0.0.1:" + std::to_string(sim.port());

    ASSERT_TRUE(panelui::operator_set_text(page, ADDRESS, "tcp:127.0.0.1:not-a-port"));
    EXPECT_NE(shown(LAST_ERROR).find("not an address"), std::string::npos);
    ASSERT_TRUE(panelui::operator_set_text(page, ADDRESS, address));
    EXPECT_EQ(lamp(), 1);
    // Saved in the user's settings; the installed file is never written.
    const std::string installed = read_text(dir.path() + "/scpi_link.ini");
    EXPECT_NE(installed.find("Address = tcp:127.0.0.1:1\n"), std::string::npos) << installed;
    const std::string saved = read_text(user_file());
    EXPECT_NE(saved.find("Address = " + address + "\n"), std::string::npos) << saved;
    // The next start takes the saved address, and the rest from the installed file.
    module.handle(CORE_SHUTDOWN, CORE_ID, nullptr);
    module.init(9, path.c_str());
    EXPECT_EQ(get<double>(GET_VOLT_MAX, -1.0), 20.0);

    ASSERT_TRUE(panelui::operator_press(page, DISCONNECT_BUTTON));
    EXPECT_EQ(lamp(), 0);
    EXPECT_EQ(get<double>(GET_VOLT_MAX, -1.0), -1.0); // closed: unanswered
    panelui::advance_time(5);
    EXPECT_EQ(lamp(), 0); // and not reopened by itself
    ASSERT_TRUE(panelui::operator_press(page, CONNECT_BUTTON));
    EXPECT_EQ(lamp(), 1);
    EXPECT_EQ(get<double>(GET_VOLT_MAX, -1.0), 20.0);
}

TEST_F(scpi_link, an_address_that_is_none_is_refused_and_not_saved) {
    start("tcp:127.0.0.1:1", "0.3");
    const std::string before = read_text(dir.path() + "/scpi_link.ini");
    const std::string user_before = read_text(user_file());
    const char *bad[] = {
        "tcp:127.0.0.1",           // no port
        "udp:127.0.0.1:5025",      // no such transport
        "tcp::5025",               // no host
        "tcp:127.0.0.1:0",         // port out of range
        "tcp:127.0.0.1:70000",     //
        "serial:/dev/ttyS0:fast",  // baud not a number
        "tcp:a b:5025",            // a blank in the host
        "tcp:a\nTimeout = 9:5025", // a second line for the settings file
        "serial:C:\\dev:9600",     // a backslash the settings file would decode
        "",
    };
    for (const char *address : bad) {
        ASSERT_TRUE(panelui::operator_set_text(page, ADDRESS, address)) << address;
        EXPECT_NE(shown(LAST_ERROR).find("not an address"), std::string::npos) << address;
    }
    EXPECT_EQ(read_text(dir.path() + "/scpi_link.ini"), before);
    EXPECT_EQ(read_text(user_file()), user_before);
}

// panelhost --instrument tcp:... hands the address over for one run: it wins over the
// saved one, and no settings file changes.
TEST_F(scpi_link, the_address_chosen_at_start_is_used_and_not_saved) {
    veltra_sim_process sim;
    ASSERT_TRUE(sim.listen(0, config, state));
    dir.write("config/veltra-panel/scpi_link.ini", "[Link]\nAddress = tcp:127.0.0.1:2\n");
    const std::string chosen = "tcp:127.0.0.1:" + std::to_string(sim.port());
    setenv(INSTRUMENT_ADDRESS_VARIABLE, chosen.c_str(), 1);
    start("tcp:127.0.0.1:1", "0.3");
    unsetenv(INSTRUMENT_ADDRESS_VARIABLE);
    EXPECT_EQ(lamp(), 1);
    EXPECT_EQ(get<double>(GET_VOLT_MAX, -1.0), 20.0);
    EXPECT_EQ(shown(ADDRESS), chosen);
    EXPECT_EQ(read_text(user_file()), "[Link]\nAddress = tcp:127.0.0.1:2\n");
}

TEST_F(scpi_link, the_page_shows_the_errors_the_instrument_queued) {
    veltra_sim_process sim;
    ASSERT_TRUE(sim.listen(0, config, state));
    start("tcp:127.0.0.1:" + std::to_string(sim.port()));
    set(SET_VOLT_SETPOINT, 500.0); // out of range: the instrument refuses it
    panelui::find_panel(page)->callback(page, EVENT_TAB_CHANGED, nullptr, page, 0); // the page is shown
    panelui::advance_time(1.0);
    EXPECT_EQ(shown(LAST_ERROR), "-222,\"Data out of range\"");
}

// ---- faults ----

// A serial instrument (a pseudo-terminal) that answers the identity query and then
// reads nothing: its line fills up and the link's writes must give up at the
// timeout. After 10 s it reads again, so that a link stuck in a write is freed and
// its test fails instead of hanging.
class stalled_serial {
public:
    stalled_serial() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || pipe(stop_) != 0)
            return;
        path_ = ptsname(master_);
        thread_ = std::thread([this] { serve(); });
    }
    ~stalled_serial() {
        if (thread_.joinable()) {
            [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {master_, stop_[0], stop_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    const std::string &path() const { return path_; }

private:
    // Waits for the line or the stop, at most `ms`; true when the line has data.
    bool readable(int ms) {
        pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return ::poll(p, 2, ms) > 0 && !(p[1].revents & POLLIN) && (p[0].revents & POLLIN);
    }
    bool stopped() {
        pollfd p{stop_[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    void serve() {
        std::string input;
        char chunk[256];
        while (input.find("*IDN?\n") == std::string::npos && readable(10000)) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0)
                return;
            input.append(chunk, static_cast<size_t>(n));
        }
        [[maybe_unused]] ssize_t n = ::write(master_, "FAKE,1\n", 7);
        pollfd p{stop_[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) > 0)
            return; // the test ended in time
        while (!stopped())
            if (readable(100) && ::read(master_, chunk, sizeof chunk) < 0)
                return;
    }

    int master_ = -1;
    int stop_[2] = {-1, -1};
    std::string path_;
    std::thread thread_;
};

TEST_F(scpi_link, a_serial_line_that_takes_nothing_more_fails_a_write_at_the_timeout) {
    stalled_serial line;
    ASSERT_FALSE(line.path().empty());
    start("serial:" + line.path() + ":115200", "1");
    ASSERT_EQ(lamp(), 1) << shown(LINK_STATE);
    const auto before = std::chrono::steady_clock::now();
    const std::string command = "AUX:INT " + std::string(240, '1');
    for (int i = 0; i < 20000 && lamp() == 1; ++i)
        text(WRITE_COMMAND, command.c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(lamp(), 0);
    EXPECT_EQ(shown(LINK_STATE), "Instrument link down: serial:" + line.path() +
                                     ":115200: the instrument took no command within 1 s");
}

// Every serial option is set and checked on its own: a baud rate the line refuses is
// reported by name, even though the options after it would be taken.
TEST_F(scpi_link, a_refused_serial_option_is_reported_by_name) {
    stalled_serial line;
    ASSERT_FALSE(line.path().empty());
    start("serial:" + line.path() + ":12345", "0.2"); // no such rate
    EXPECT_EQ(lamp(), 0);
    EXPECT_EQ(shown(LINK_STATE), "Instrument link down: serial:" + line.path() +
                                     ":12345: the serial line refused the baud rate 12345: Invalid argument");
}

std::optional<std::string> answering(const std::string &line) {
    if (line == "*IDN?")
        return "FAKE,1\n";
    if (line == "VOLT?")
        return "1.5\n";
    if (line == "SYST:ERR?")
        return "0,\"No error\"\n"; // read after every command the link sends
    if (line == "*OPC?")
        return "1\n"; // the idle check
    if (line == "SYST:CHAN?")
        return "0\n"; // no other client changed a setting
    if (line == "STAT:OPER:COND?")
        return "0\n"; // the status word: read after a command and at the idle check
    return std::nullopt;
}

std::optional<std::string> mute(const std::string &) { return std::nullopt; }

TEST_F(scpi_link, a_silent_instrument_takes_the_link_down_until_it_answers_again) {
    fake_instrument server(answering);
    const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port());
    start(address, "1");
    ASSERT_EQ(lamp(), 1);
    router().clear();

    // The failing request waits the timeout, not longer (real time bounds it from above,
    // with room for a loaded machine).
    server.set_reply(mute);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 99.0); // left as preset
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::milliseconds(1000 + 1500));
    EXPECT_EQ(lamp(), 0);
    ASSERT_EQ(status_lines().size(), 1u);
    EXPECT_EQ(status_lines()[0], "Instrument link down: " + address + ": no answer within 1 s");

    // Later requests fail at once: no connection and no line reaches the instrument.
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 98.0), 98.0);
    set(SET_VOLT_SETPOINT, 3.0);
    EXPECT_EQ(server.connections_before_probe(), 1);
    EXPECT_EQ(server.lines(), 2); // *IDN? and VOLT?, on the connection now closed

    // While it is away: no attempt at +1.5 s, one at +2 s, at most one per 2 s after.
    panelui::advance_time(1.5);
    EXPECT_EQ(server.connections_before_probe(), 1);
    panelui::advance_time(0.5);
    EXPECT_EQ(server.connections_before_probe(), 2);
    const double away = 20;
    panelui::advance_time(away);
    EXPECT_LE(server.connections_before_probe() - 2, away / 2);
    EXPECT_EQ(lamp(), 0);

    // It answers again: the link comes up and the pages are brought up to date.
    server.set_reply(answering);
    ASSERT_TRUE(wait_until_up());
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);
    // One refresh when it went down (every page shows unknown), one now it is back.
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 2u);
    EXPECT_EQ(status_lines().back(), "Instrument link up: " + address + ": FAKE,1");
}

TEST_F(scpi_link, the_background_reconnection_never_waits_on_the_window) {
    fake_instrument server(answering);
    const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port());
    start(address, "5"); // a tick that waited for the instrument would take seconds
    ASSERT_EQ(lamp(), 1);
    // An overlong reply takes the link down without waiting; then the instrument is mute.
    server.set_reply([](const std::string &line) -> std::optional<std::string> {
        return line == "VOLT?" ? std::optional(std::string(5000, '7') + "\n") : std::nullopt;
    });
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 99.0);
    ASSERT_EQ(lamp(), 0);

    std::chrono::steady_clock::duration longest{};
    for (int tick = 0; tick < 24; ++tick) { // 12 s on the panel's clock
        const auto before = std::chrono::steady_clock::now();
        panelui::advance_time(0.5);
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
    }
    EXPECT_LT(longest, std::chrono::seconds(1));
    // An attempt at +2 s asked *IDN? and gave up at +7 s on the panel's clock; the
    // next one began at +9 s.
    EXPECT_EQ(server.connections_before_probe(), 3);
    EXPECT_EQ(shown(LINK_STATE), "Instrument link down: " + address + ": no answer within 5 s");

    server.set_reply(answering);
    ASSERT_TRUE(wait_until_up());
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);
}

TEST_F(scpi_link, an_instrument_that_accepts_and_never_answers_is_not_connected) {
    fake_instrument server([](const std::string &) { return std::nullopt; });
    start("tcp:127.0.0.1:" + std::to_string(server.port()), "0.2");
    EXPECT_EQ(lamp(), 0);
    EXPECT_EQ(shown(LINK_STATE), "Instrument link down: tcp:127.0.0.1:" + std::to_string(server.port()) +
                                     ": no answer within 0.2 s");
    // One refresh as the pages are created: each shows unknown, not its panel file's values.
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 1u);
    EXPECT_EQ(get<double>(GET_VOLT_MAX, -1.0), -1.0);
    EXPECT_TRUE(eventually([&] { return server.lines() >= 1; }));
    EXPECT_EQ(server.lines(), 1); // only the identity query went out
}

// ---- the window while the instrument is slow ----

class scpi_link_waiting : public scpi_link {
protected:
    void SetUp() override {
        scpi_link::SetUp();
        panelui::set_loop_driver(&window);
    }
    void TearDown() override { panelui::set_loop_driver(nullptr); }
    static instrument_state_report state_of(const sent_event &e) {
        instrument_state_report report{};
        std::memcpy(&report, e.payload.data(), std::min(e.payload.size(), sizeof report));
        return report;
    }
    waiting_window window;
};

// The first connection waits for a mute instrument until the timeout, and meanwhile the
// window is kept alive, already showing that the link is connecting.
TEST_F(scpi_link_waiting, a_mute_instrument_at_start_shows_the_link_connecting_while_the_window_waits) {
    fake_instrument server(mute);
    const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port());
    std::vector<sent_event> shown_while_waiting;
    window.each_wait = [&] {
        if (shown_while_waiting.empty())
            shown_while_waiting = router().of(INSTRUMENT_STATE);
    };
    start(address, "0.3");
    ASSERT_GE(window.waits, 1);
    ASSERT_FALSE(shown_while_waiting.empty());
    const instrument_state_report connecting = state_of(shown_while_waiting.back());
    EXPECT_EQ(connecting.state, INSTRUMENT_CONNECTING);
    EXPECT_STREQ(connecting.text, ("Connecting to " + address).c_str());
    // Then the timeout ends the attempt, as before.
    EXPECT_EQ(lamp(), 0);
    EXPECT_EQ(state_of(router().of(INSTRUMENT_STATE).back()).state, INSTRUMENT_NOT_ANSWERING);
    EXPECT_EQ(shown(LINK_STATE), "Instrument link down: " + address + ": no answer within 0.3 s");
}

// While a request waits for its reply, the operator disconnects and types another address:
// neither runs inside the wait (which would close the connection under the request), the
// request gets its whole answer, and both run once the loop goes on, in order.
TEST_F(scpi_link_waiting, operator_input_during_a_request_runs_after_it_in_order) {
    std::atomic<bool> kept_alive{false};
    fake_instrument server([&](const std::string &line) {
        if (line == "VOLT?") // answered once the link has let the window repaint
            eventually([&] { return kept_alive.load(); });
        return answering(line);
    });
    fake_instrument other(answering);
    const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port());
    const std::string other_address = "tcp:127.0.0.1:" + std::to_string(other.port());
    start(address);
    ASSERT_EQ(lamp(), 1);
    router().clear();
    window.each_wait = [&] {
        if (kept_alive.exchange(true))
            return;
        EXPECT_TRUE(panelui::operator_press(page, DISCONNECT_BUTTON));
        EXPECT_TRUE(panelui::operator_enter_text(page, ADDRESS, other_address));
        EXPECT_EQ(lamp(), 1) << "the operator's input ran inside the wait";
    };
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);
    EXPECT_TRUE(kept_alive);
    EXPECT_EQ(shown(LINK_STATE), "Instrument link up: " + address + ": FAKE,1");

    run_user_interface(); // the loop goes on: what the operator did, in order
    EXPECT_EQ(lamp(), 1);
    EXPECT_EQ(shown(LINK_STATE), "Instrument link up: " + other_address + ": FAKE,1");
    const std::vector<std::string> lines = status_lines();
    const auto closed = std::find(lines.begin(), lines.end(), "Instrument link closed: " + address);
    const auto up =
        std::find(lines.begin(), lines.end(), "Instrument link up: " + other_address + ": FAKE,1");
    EXPECT_NE(closed, lines.end());
    EXPECT_LT(closed, up);
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);
    EXPECT_EQ(other.connections_before_probe(), 1);
}

TEST_F(scpi_link, an_instrument_killed_and_restarted_is_found_again) {
    veltra_sim_process sim;
    ASSERT_TRUE(sim.listen(0, config, state));
    const int port = sim.port();
    start("tcp:127.0.0.1:" + std::to_string(port));
    set(SET_SEQ_STEP, step_record{20, 0, 7.5, 0.5, 2, 3, 0}); // kept in the state file at once
    set(SET_VOLT_SETPOINT, 6.0);
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, -1.0), 6.0); // the instrument has taken both

    sim.stop(9); // killed: no chance to say goodbye
    router().clear();
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, -1.0), -1.0);
    EXPECT_EQ(lamp(), 0);
    EXPECT_TRUE(router().of(REFRESH_SETTINGS).empty()); // not inside the request that failed
    panelui::advance_time(0.5);                         // the pages learn it at the next tick
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 1u);

    ASSERT_TRUE(sim.listen(port, config, state)) << sim.line();
    router().clear();
    ASSERT_TRUE(wait_until_up()) << shown(LINK_STATE);
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 1u);
    step_record step{20, 0, 0, 0, 0, 0, 0};
    module.handle(GET_SEQ_STEP, 0, &step);
    EXPECT_EQ(step.volt, 7.5);
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, -1.0), 0.0); // a fresh start: settings are not kept
}

// The instrument's state as the link last reported it (INSTRUMENT_STATE).
instrument_state_report last_state_report() {
    const std::vector<sent_event> reports = recording_router::instance().of(INSTRUMENT_STATE);
    instrument_state_report report{0, 0, ""};
    if (!reports.empty())
        std::memcpy(&report, reports.back().payload.data(),
                    std::min(sizeof report, reports.back().payload.size()));
    return report;
}

// While no request reaches the instrument for 2 s, the link asks *OPC?, which changes
// nothing and leaves the error queue alone; a dead instrument is found by it.
// The map without its Changed query: an instrument that keeps no such condition.
void without_changed_query(const temp_dir &dir) {
    std::ifstream in(dir.path() + "/veltra.map");
    std::stringstream whole;
    whole << in.rdbuf();
    std::string map = whole.str();
    if (const std::size_t line = map.find("Changed   = SYST:CHAN?"); line != std::string::npos)
        map.erase(line, std::string("Changed   = SYST:CHAN?").size());
    dir.write("veltra.map", map);
}

TEST_F(scpi_link, an_idle_link_checks_the_instrument_every_2_s_without_reading_its_errors) {
    std::mutex lock;
    std::vector<std::string> received;
    fake_instrument server([&](const std::string &line) -> std::optional<std::string> {
        std::lock_guard<std::mutex> hold(lock);
        received.push_back(line);
        if (line == "*IDN?")
            return "VELTRA,MODEL 7,SN1,3.1\n";
        if (line == "*OPC?")
            return "1\n";
        return "0\n";
    });
    const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port());
    more_settings = "SettingsPoll = 0\n"; // the idle check alone, without the settings' re-reads
    without_changed_query(dir);
    start(address, "2"); // the mute instrument below is waited for
    ASSERT_EQ(lamp(), 1);
    EXPECT_EQ(last_state_report().state, INSTRUMENT_CONNECTED);
    EXPECT_STREQ(last_state_report().text, ("VELTRA MODEL 7 at " + address).c_str());
    auto lines = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return received;
    };

    panelui::advance_time(1.5);
    EXPECT_EQ(lines(), (std::vector<std::string>{"*IDN?"}));
    get<double>(GET_VOLT_SETPOINT); // a request: the instrument answered, no check due
    panelui::advance_time(1.5);
    EXPECT_EQ(lines(), (std::vector<std::string>{"*IDN?", "VOLT?"}));
    panelui::advance_time(0.5); // 2 s since the request
    EXPECT_EQ(lines(), (std::vector<std::string>{"*IDN?", "VOLT?", "*OPC?"}));
    panelui::advance_time(4.0);
    for (const std::string &line : lines())
        EXPECT_NE(line, "SYST:ERR?");
    EXPECT_EQ(lamp(), 1);
    EXPECT_TRUE(router().of(REFRESH_SETTINGS).size() == 1u); // only the first connection's

    // Mute: the next check finds it, the pages re-read and the status bar says so.
    server.set_reply([](const std::string &) { return std::nullopt; });
    panelui::advance_time(2.0);
    EXPECT_EQ(lamp(), 0);
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 2u);
    EXPECT_EQ(last_state_report().state, INSTRUMENT_NOT_ANSWERING);
    const std::string words = last_state_report().text;
    EXPECT_EQ(words.rfind("Not answering since ", 0), 0u) << words;
    EXPECT_EQ(words.size(), std::string("Not answering since 12:03:04, retrying").size()) << words;
    EXPECT_NE(words.find(", retrying"), std::string::npos) << words;

    // Disconnect: no more retries, and the pages re-read once more only if it was up.
    ASSERT_TRUE(panelui::operator_press(page, DISCONNECT_BUTTON));
    EXPECT_EQ(last_state_report().state, INSTRUMENT_DISCONNECTED);
    EXPECT_STREQ(last_state_report().text, "Disconnected");
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 2u);
}

// A map's Check must be a query, and never the error queue's: such a line is reported
// and *OPC? is used instead.
TEST_F(scpi_link, a_check_that_reads_the_error_queue_is_refused) {
    std::mutex lock;
    std::vector<std::string> received;
    fake_instrument server([&](const std::string &line) -> std::optional<std::string> {
        std::lock_guard<std::mutex> hold(lock);
        received.push_back(line);
        return line == "*IDN?" ? "FAKE,1\n" : "1\n";
    });
    without_changed_query(dir); // the idle check alone
    std::string map;
    {
        std::ifstream in(dir.path() + "/veltra.map");
        std::stringstream whole;
        whole << in.rdbuf();
        map = whole.str();
    }
    map.replace(map.find("Check     = *OPC?"), std::string("Check     = *OPC?").size(), "Check = SYST:ERR?");
    dir.write("veltra.map", map);
    start("tcp:127.0.0.1:" + std::to_string(server.port()));
    EXPECT_NE(shown(LAST_ERROR).find("Check"), std::string::npos) << shown(LAST_ERROR);
    panelui::advance_time(2.0);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(received, (std::vector<std::string>{"*IDN?", "*OPC?"}));
}

struct bad_reply {
    const char *name;
    std::string reply;
    double answer; // the payload afterwards (preset 99)
    bool link_stays_up;
    const char *reason; // part of what the status line says, if anything
};

TEST_F(scpi_link, bad_replies_leave_the_payload_and_crash_nothing) {
    const bad_reply cases[] = {
        {"garbled", "abc\n", 99, true, "unreadable reply to VOLT?: abc"},
        {"decimal comma", "1,5\n", 99, true, "unreadable reply to VOLT?: 1,5"},
        {"two values", "1.5,2\n", 99, true, "unreadable reply"},
        {"not finite", "nan\n", 99, true, "unreadable reply"},
        {"two lines", "2.5\n3.5\n", 2.5, true, nullptr}, // the second must not answer the next
        {"no newline", "1.5", 99, false, "an answer without its end of line within 2 s"},
        {"overlong", std::string(10000, '7') + "\n", 99, false, "an answer longer than 4096 characters"},
    };
    for (const bad_reply &c : cases) {
        SCOPED_TRACE(c.name);
        fake_instrument server(answering);
        // Long enough that the part of a reply without its end of line has surely
        // arrived when the timeout runs out (it is waited for once).
        start("tcp:127.0.0.1:" + std::to_string(server.port()), "2");
        ASSERT_EQ(lamp(), 1);
        server.set_reply([&](const std::string &line) -> std::optional<std::string> {
            return line == "VOLT?" ? std::optional(c.reply) : answering(line);
        });
        router().clear();
        EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), c.answer);
        EXPECT_EQ(lamp(), c.link_stays_up ? 1 : 0);
        if (c.reason) {
            ASSERT_FALSE(status_lines().empty());
            EXPECT_NE(status_lines().back().find(c.reason), std::string::npos) << status_lines().back();
        }
        if (c.link_stays_up) {
            server.set_reply(answering);
            EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5); // still in step
        }
    }
}

TEST_F(scpi_link, a_broken_command_map_line_is_reported_and_the_rest_is_used) {
    dir.write("veltra.map", "[Commands]\nGET_VOLT_SETPOINT = VOLT?\nSET_VOLT_LIMIT = VOLT:LIM {nope}\n"
                            "GET_CURR_LIMIT = CURR:LIM\nNOT_AN_EVENT = X\n");
    fake_instrument server(answering);
    start("tcp:127.0.0.1:" + std::to_string(server.port()));
    EXPECT_NE(shown(LAST_ERROR).find("SET_VOLT_LIMIT"), std::string::npos) << shown(LAST_ERROR);
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);
    const int lines = server.lines();
    set(SET_VOLT_LIMIT, 1.0);
    EXPECT_EQ(get<double>(GET_CURR_LIMIT, 99.0), 99.0);
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5); // a round trip: all sent lines are in
    EXPECT_EQ(server.lines(), lines + 1);                 // neither was sent
}

TEST_F(scpi_link, a_written_query_or_an_unasked_reply_leaves_later_answers_in_step) {
    fake_instrument server([](const std::string &line) -> std::optional<std::string> {
        if (line == "VOLT 3")
            return "unasked\n"; // an instrument that answers a command
        return answering(line);
    });
    start("tcp:127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(lamp(), 1);
    EXPECT_EQ(text(WRITE_COMMAND, "*IDN?"), "*IDN?"); // its reply is not the next one's
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);

    set(SET_VOLT_SETPOINT, 3.0);
    // Written whole, so waiting here: two identities, VOLT?, the unasked line and the
    // replies to the error queue's and the status word's reads that follow the command.
    ASSERT_TRUE(eventually([&] { return server.replies() == 6; }));
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);
    EXPECT_EQ(lamp(), 1);
}

TEST_F(scpi_link, the_background_reconnection_to_a_mute_serial_line_never_waits) {
    // A serial port always opens: a switched-off instrument is a line that never answers.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string address = std::string("serial:") + ptsname(master) + ":115200";
    start(address, "1"); // the first connection waits the timeout, as Connect does
    ASSERT_EQ(lamp(), 0);

    std::chrono::steady_clock::duration longest{};
    for (int tick = 0; tick < 24; ++tick) { // attempts at +2, +5, +8 and +11 s
        const auto before = std::chrono::steady_clock::now();
        panelui::advance_time(0.5);
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
    }
    EXPECT_LT(longest, std::chrono::seconds(1)); // a tick that waited would take the 1 s timeout
    EXPECT_EQ(shown(LINK_STATE), "Instrument link down: " + address + ": no answer within 1 s");
    ::close(master);
}

TEST_F(scpi_link, a_host_name_connects_at_once_and_in_the_background) {
    fake_instrument server(answering);
    start("tcp:localhost:" + std::to_string(server.port()));
    EXPECT_EQ(lamp(), 1) << shown(LINK_STATE); // each address of the name is tried: 127.0.0.1 answers
    server.set_reply([](const std::string &line) -> std::optional<std::string> {
        return line == "VOLT?" ? std::optional(std::string(5000, '7') + "\n") : answering(line);
    });
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 99.0); // overlong: the link is down
    ASSERT_EQ(lamp(), 0);
    server.set_reply(answering);
    ASSERT_TRUE(wait_until_up()) << shown(LINK_STATE);
    EXPECT_EQ(get<double>(GET_VOLT_SETPOINT, 99.0), 1.5);
}

TEST_F(scpi_link, a_text_answer_is_cut_and_ended_within_its_256_bytes) {
    for (size_t length : {size_t{255}, size_t{300}}) {
        SCOPED_TRACE(length);
        fake_instrument server([&](const std::string &line) -> std::optional<std::string> {
            return line == "SYST:INF?" ? std::optional(std::string(length, 'x') + "\n") : answering(line);
        });
        start("tcp:127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(lamp(), 1);
        // request() presets guard bytes after the 256 and checks they stay.
        const bytes answer = request(GET_INFO_TEXT, DEVICE_TEXT_SIZE);
        EXPECT_EQ(std::string(answer.begin(), answer.begin() + 255), std::string(255, 'x'));
        EXPECT_EQ(answer[255], 0);
    }
}

TEST_F(scpi_link, every_settings_poll_seconds_the_pages_re_read_every_setting) {
    struct poll_case {
        const char *setting; // the SettingsPoll line, or none for the default
        int refreshes_in_11_s;
    };
    for (const poll_case &c : {poll_case{nullptr, 2}, poll_case{"SettingsPoll = 2", 5},
                               poll_case{"SettingsPoll = 0", 0}, poll_case{"SettingsPoll = -1", 2}}) {
        SCOPED_TRACE(c.setting ? c.setting : "default");
        without_changed_query(dir);
        fake_instrument server(answering);
        more_settings = c.setting ? std::string(c.setting) + "\n" : "";
        start("tcp:127.0.0.1:" + std::to_string(server.port()));
        ASSERT_EQ(lamp(), 1);
        router().clear();
        for (int i = 0; i < 22; ++i)
            panelui::advance_time(0.5);
        EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), static_cast<size_t>(c.refreshes_in_11_s));
        EXPECT_EQ(lamp(), 1);
    }
}

TEST_F(scpi_link, an_instrument_that_flags_changes_by_another_client_is_re_read_only_then) {
    std::atomic<int> changed{0};
    fake_instrument server([&](const std::string &line) -> std::optional<std::string> {
        if (line == "SYST:CHAN?")
            return changed.exchange(0) ? "1\n" : "0\n";
        return answering(line);
    });
    start("tcp:127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(lamp(), 1);
    router().clear();
    for (int i = 0; i < 22; ++i)
        panelui::advance_time(0.5);
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 0u); // no poll: the instrument tells
    changed = 1;
    for (int i = 0; i < 4; ++i)
        panelui::advance_time(0.5);
    EXPECT_EQ(router().of(REFRESH_SETTINGS).size(), 1u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(lamp(), 1);
}

// A request may wait the link's timeout in all, over several reads and writes: one that
// runs out names the link's timeout, not what was left of it for that read.
TEST(link_transport, a_read_that_runs_out_names_the_link_timeout_not_the_time_left) {
    fake_instrument server([](const std::string &line) -> std::optional<std::string> {
        if (line == "VOLT?")
            return "1.5"; // no end of line
        return std::nullopt;
    });
    const struct {
        const char *command;
        int replies; // written whole by the server before the read
        const char *reason;
    } cases[] = {
        {"*IDN?", 0, "no answer within 5 s"},
        {"VOLT?", 1, "an answer without its end of line within 5 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const int replies_before = server.replies();
        transport link;
        std::string reason;
        link.start_open(*parse_address("tcp:127.0.0.1:" + std::to_string(server.port())),
                        std::chrono::seconds(5));
        ASSERT_EQ(link.wait_open(reason), transport::progress::open) << reason;
        ASSERT_TRUE(link.write_line(c.command, std::chrono::seconds(5), reason)) << reason;
        ASSERT_TRUE(eventually([&] { return server.replies() == replies_before + c.replies; }));
        std::string line;
        EXPECT_FALSE(link.read_line(line, std::chrono::milliseconds(50), reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(link.is_open());
    }
}

} // namespace
