// veltra-sim as a program: several clients, a pseudo-terminal reopened, lines it must
// refuse, bad options, and a clean stop that saves the state.
#include "temp_dir.h"
#include "veltra_sim_process.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace {

const char *config_text =
    "[Simulator]\nModel = 7\nFirmware = \"3.102 server test\"\nVoltMax = 20\nCurrMax = 2\n";

// A client of the served instrument whose every wait is bounded (10 s, room for a
// sanitizer build on a loaded machine; only a missing reply waits it out).
template <typename Stream> class line_client {
public:
    explicit line_client(Stream stream) : stream_(std::move(stream)) {}
    void send(const std::string &text) { asio::write(stream_, asio::buffer(text)); }
    // One reply line, or "(no reply)" when none came in time.
    std::string reply() {
        bool done = false;
        size_t length = 0;
        asio::async_read_until(stream_, asio::dynamic_buffer(input_), '\n',
                               [&](asio::error_code e, size_t n) {
                                   done = !e;
                                   length = n;
                               });
        io().restart();
        io().run_for(std::chrono::seconds(10));
        if (!done) {
            stream_.cancel();
            io().restart();
            io().run();
            return "(no reply)";
        }
        std::string line = input_.substr(0, length - 1);
        input_.erase(0, length);
        return line;
    }
    std::string ask(const std::string &line) {
        send(line + "\n");
        return reply();
    }
    // Whether the server closed the connection (within 2 s).
    bool closed_by_server() {
        bool eof = false;
        stream_.async_read_some(asio::buffer(byte_),
                                [&](asio::error_code e, size_t) { eof = e == asio::error::eof; });
        io().restart();
        io().run_for(std::chrono::seconds(2));
        if (!io().stopped()) {
            stream_.cancel();
            io().restart();
            io().run();
        }
        return eof;
    }

private:
    asio::io_context &io() { return static_cast<asio::io_context &>(stream_.get_executor().context()); }
    Stream stream_;
    std::string input_;
    std::array<char, 1> byte_{};
};

class veltra_sim : public ::testing::Test {
protected:
    void SetUp() override {
        config = dir.write("sim.ini", config_text);
        state = dir.path() + "/state.ini";
    }
    line_client<asio::ip::tcp::socket> client() {
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(sim.port())});
        return line_client<asio::ip::tcp::socket>(std::move(socket));
    }
    temp_dir dir;
    std::string config, state;
    asio::io_context io;
    veltra_sim_process sim;
};

TEST_F(veltra_sim, clients_one_after_another_and_at_once_share_one_instrument) {
    ASSERT_TRUE(sim.listen(0, config, state)) << sim.line();
    {
        auto first = client();
        first.send("VOLT 3.5\n");
        EXPECT_EQ(first.ask("*IDN?"), "VELTRA,MODEL 7,SIM-0001,3.102 server test");
    }
    auto second = client();
    auto third = client();
    EXPECT_EQ(second.ask("VOLT?"), "3.5");
    third.send("CURR 0.5\r\n"); // CR LF ends a line too
    EXPECT_EQ(third.ask("*OPC?"), "1");
    EXPECT_EQ(second.ask("CURR?"), "0.5");
}

// The "settings changed by another client" condition: set for every other connection by a
// change, never for the connection that made it, and not for one that came after it.
TEST_F(veltra_sim, a_change_is_flagged_to_the_other_connections_only) {
    ASSERT_TRUE(sim.listen(0, config, state)) << sim.line();
    auto first = client();
    EXPECT_EQ(first.ask("VOLT 2;*OPC?"), "1"); // while it is alone
    EXPECT_EQ(first.ask("SYST:CHAN?"), "0");
    auto second = client();
    EXPECT_EQ(second.ask("SYST:CHAN?"), "0"); // changed before it came: no news to it
    EXPECT_EQ(first.ask("VOLT 3;*OPC?"), "1");
    EXPECT_EQ(first.ask("SYST:CHAN?"), "0"); // its own change
    EXPECT_EQ(second.ask("SYST:CHAN?"), "1");
    EXPECT_EQ(second.ask("SYST:CHAN?"), "0");    // read, and cleared
    EXPECT_EQ(second.ask("VOLT?;*OPC?"), "3;1"); // queries change nothing
    EXPECT_EQ(first.ask("SYST:CHAN?"), "0");
    {
        auto third = client();
        EXPECT_EQ(third.ask("CURR 0.5;*OPC?"), "1");
    }
    EXPECT_EQ(first.ask("SYST:CHAN?"), "1");
    EXPECT_EQ(second.ask("SYST:CHAN?"), "1");
}

TEST_F(veltra_sim, refused_lines_keep_the_conversation_in_step) {
    ASSERT_TRUE(sim.listen(0, config, state)) << sim.line();
    auto c = client();
    EXPECT_EQ(c.ask("VOLT 1" + std::string(5000, '0') + "?"), "-223,\"Too much data\"");
    c.send(std::string("\x01\xff garbage\n", 11));
    EXPECT_EQ(c.ask("NOPE?"), "-113,\"Undefined header\"");
    EXPECT_EQ(c.ask("VOLT?"), "0");
    EXPECT_EQ(c.ask("SYST:ERR?"), "-223,\"Too much data\"");
    EXPECT_EQ(c.ask("SYST:ERR?"), "-113,\"Undefined header\""); // the garbage line
}

TEST_F(veltra_sim, a_pseudo_terminal_may_be_closed_and_opened_again) {
    ASSERT_TRUE(sim.pty(config, state)) << sim.line();
    ASSERT_FALSE(sim.device_path().empty()) << sim.line();
    for (const char *volt : {"2", "4.25"}) {
        asio::serial_port port(io, sim.device_path());
        line_client<asio::serial_port> c(std::move(port));
        c.send(std::string("VOLT ") + volt + "\n");
        EXPECT_EQ(c.ask("VOLT?"), volt);
    }
}

// A stop that comes as soon as the server says it is listening still saves the state:
// the signal handling is in place before the announcement.
TEST_F(veltra_sim, a_stop_right_after_the_announcement_saves_the_state) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(state);
        ASSERT_TRUE(sim.listen(0, config, state)) << sim.line();
        const int status = sim.stop(signal);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of stopping";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(std::filesystem::exists(state));
    }
}

TEST_F(veltra_sim, a_clean_stop_keeps_setups_and_registers) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(sim.listen(0, config, state)) << sim.line();
        {
            auto c = client();
            c.send("VOLT 7\n*SAV 2\nSEQ:STEP 30,1.5,0.5,2,3\n");
            EXPECT_EQ(c.ask("*OPC?"), "1");
        }
        // Written at once; removed here, so that only the save at the stop brings them back.
        ASSERT_TRUE(std::filesystem::remove(state));
        const int status = sim.stop(signal);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);

        ASSERT_TRUE(sim.listen(0, config, state)) << sim.line();
        auto c = client();
        EXPECT_EQ(c.ask("VOLT?"), "0");
        c.send("*RCL 2\n");
        EXPECT_EQ(c.ask("VOLT?"), "7");
        EXPECT_EQ(c.ask("SEQ:STEP? 30"), "1.5,0.5,2,3");
        sim.stop();
    }
}

TEST_F(veltra_sim, a_connection_beyond_max_clients_is_closed_at_once) {
    ASSERT_TRUE(
        sim.start({"--listen", "127.0.0.1:0", "--max-clients", "2", "--config", config, "--state", state}))
        << sim.line();
    auto first = client();
    auto second = client();
    EXPECT_EQ(first.ask("*OPC?"), "1");
    EXPECT_EQ(second.ask("*OPC?"), "1");
    auto third = client();
    EXPECT_TRUE(third.closed_by_server());
    EXPECT_EQ(second.ask("VOLT 2;VOLT?"), "2"); // the others are served on
    { auto leaving = std::move(first); }        // closed: its place is free again
    EXPECT_EQ(second.ask("*OPC?"), "1");
    auto fourth = client();
    EXPECT_EQ(fourth.ask("VOLT?"), "2");
}

// With every descriptor taken, a waiting connection is accepted once another closes,
// and the state is still saved.
TEST_F(veltra_sim, without_free_descriptors_it_waits_and_still_saves) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' dynamic type check reads memory through a pipe, which cannot be
    // opened while the server's descriptors are exhausted: it would report an error
    // that is not there. The plain build runs this test.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    ASSERT_TRUE(sim.start(
        {"--listen", "127.0.0.1:0", "--max-clients", "100", "--config", config, "--state", state}, 24))
        << sim.line();
    std::vector<line_client<asio::ip::tcp::socket>> clients;
    std::string answer = "1";
    while (answer == "1" && clients.size() < 30) {
        clients.push_back(client());
        answer = clients.back().ask("*OPC?");
    }
    ASSERT_EQ(answer, "(no reply)") << "the descriptors never ran out";
    ASSERT_GE(clients.size(), 3u);
    auto waiting = std::move(clients.back());
    clients.pop_back();
    auto &served = clients.front();
    served.send("VOLT 6;*SAV 4\n");
    EXPECT_EQ(served.ask("*OPC?"), "1");
    ASSERT_TRUE(std::filesystem::exists(state)); // written with the spare descriptor

    clients.pop_back(); // one leaves: the waiting one gets its place
    EXPECT_EQ(waiting.reply(), "1");
    EXPECT_EQ(waiting.ask("VOLT?"), "6");

    ASSERT_TRUE(std::filesystem::remove(state));
    const int status = sim.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(state));
}

TEST_F(veltra_sim, bad_options_are_refused_with_the_usage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "localhost:5025"}, // numeric addresses only
        {"--listen", "127.0.0.1:70000"},
        {"--listen"},
        {"--config"},
        {"--frobnicate"},
        {"--max-clients", "0"},
        {"--max-clients", "many"},
        {"--max-clients"},
    };
    for (const auto &args : bad) {
        EXPECT_FALSE(sim.start(args)) << args[0];
        const int status = sim.stop();
        ASSERT_TRUE(WIFEXITED(status)) << args[0];
        EXPECT_EQ(WEXITSTATUS(status), 2) << args[0];
    }
}

} // namespace

namespace {

// Without --state the state lives in the user's state folder ($XDG_STATE_HOME points
// into the test's folder), made at the first save.
TEST_F(veltra_sim, without_state_the_state_goes_to_the_user_state_folder) {
    const std::string user_state = dir.path() + "/state/veltra-panel/veltra-sim_state.ini";
    ASSERT_TRUE(sim.start({"--listen", "127.0.0.1:0", "--config", config})) << sim.line();
    {
        auto c = client();
        c.send("VOLT 4\n*SAV 3\n");
        EXPECT_EQ(c.ask("*OPC?"), "1");
    }
    const int status = sim.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(read_text(user_state).find("[Setup 3]"), std::string::npos);
}

} // namespace
