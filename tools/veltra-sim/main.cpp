// veltra-sim: the simulated instrument served as a bench supply is connected: over TCP
// (newline-terminated SCPI messages, one reply line per message with a query, at most
// --max-clients connections at once) and over a pseudo-terminal standing in for a
// serial line. SIGINT and SIGTERM stop it after saving its state.
#include "configuration_file.h"
#include "decimal.h"
#include "modules.h"
#include "scpi.h"
#include "state_file.h"
#include "user_dirs.h"

#include <asio.hpp>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

struct options {
    std::optional<asio::ip::tcp::endpoint> listen;
    bool pty = false;
    std::string config_file;
    std::string state_file;
    int max_clients = 16;
    bool state_in_user_dir = false; // no --state: the user's state folder
};

void usage() {
    std::fprintf(stderr, "usage: veltra-sim [--listen HOST:PORT] [--pty] [--config FILE] [--state FILE]\n"
                         "                  [--max-clients N]\n"
                         "  --listen HOST:PORT  serve SCPI over TCP (port 0: any free port)\n"
                         "  --max-clients N     TCP connections served at once, 1 to 1000 (default 16)\n"
                         "  --pty               serve SCPI over a pseudo-terminal (a serial line)\n"
                         "  --config FILE       the instrument (default plugins/simulator/simulator.ini)\n"
                         "  --state FILE        setups and registers (default\n"
                         "                      $XDG_STATE_HOME/veltra-panel/veltra-sim_state.ini)\n"
                         "Without --listen or --pty it listens on 127.0.0.1:5025.\n");
}

std::optional<asio::ip::tcp::endpoint> endpoint_of(const std::string &text) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::optional<int> port = parse_int_in(std::string_view(text).substr(colon + 1), 0, 65535);
    asio::error_code error;
    asio::ip::address address = asio::ip::make_address(host, error);
    if (!port || error)
        return std::nullopt;
    return asio::ip::tcp::endpoint(address, static_cast<unsigned short>(*port));
}

bool parse_options(int argc, char **argv, options &out) {
    const std::string dir = get_project_dir() + "/";
    out.config_file = dir + "plugins/simulator/simulator.ini";
    // The state lives in the user's state folder (the program's may be read-only).
    out.state_file = user_state_dir() + "/veltra-sim_state.ini";
    out.state_in_user_dir = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--pty") {
            out.pty = true;
        } else if (arg == "--listen") {
            const char *text = value();
            out.listen = text ? endpoint_of(text) : std::nullopt;
            if (!out.listen) {
                std::fprintf(stderr, "veltra-sim: --listen needs HOST:PORT with a numeric address\n");
                return false;
            }
        } else if (arg == "--max-clients") {
            const char *text = value();
            std::optional<int> count = text ? parse_int_in(text, 1, 1000) : std::nullopt;
            if (!count) {
                std::fprintf(stderr, "veltra-sim: --max-clients needs a whole number from 1 to 1000\n");
                return false;
            }
            out.max_clients = *count;
        } else if (arg == "--config" || arg == "--state") {
            const char *text = value();
            if (!text) {
                std::fprintf(stderr, "veltra-sim: %s needs a file\n", arg.c_str());
                return false;
            }
            (arg == "--config" ? out.config_file : out.state_file) = text;
            out.state_in_user_dir = out.state_in_user_dir && arg != "--state";
        } else {
            if (arg != "--help")
                std::fprintf(stderr, "veltra-sim: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    if (!out.listen && !out.pty)
        out.listen = endpoint_of("127.0.0.1:5025");
    return true;
}

// Every setting a client can change, and every sequence step, as numbers: two
// snapshots differ when a command changed any of them.
std::vector<double> settings_snapshot(const sim::supply &model) {
    const sim::settings &s = model.set();
    std::vector<double> v{s.volt_setpoint,
                          s.volt_limit,
                          s.volt_protection,
                          s.curr_setpoint,
                          s.curr_limit,
                          double(s.output),
                          double(s.aux_int),
                          s.aux_real,
                          double(s.int_a),
                          double(s.int_b),
                          double(s.int_c),
                          double(s.int_d),
                          double(s.signals.signal_1),
                          double(s.signals.signal_2),
                          double(s.signals.option),
                          double(s.input_action),
                          double(s.seq_switch),
                          double(s.seq_parameter),
                          double(s.range.first),
                          double(s.range.last),
                          s.default_time};
    for (int reg = sim::FIRST_REGISTER; reg <= sim::LAST_REGISTER; ++reg) {
        const sim::step &step = model.register_at(reg);
        v.insert(v.end(), {step.volt, step.curr, step.time, double(step.mode)});
    }
    return v;
}

// "SYST:CHAN?" (SYSTem:CHANged?), any case: the query of the per-connection condition.
bool is_changed_query(std::string line) {
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; }),
               line.end());
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::toupper(c); });
    return line == "SYST:CHAN?" || line == "SYSTEM:CHANGED?" || line == "SYST:CHANGED?" ||
           line == "SYSTEM:CHAN?";
}

// The one instrument every connection talks to.
struct instrument {
    explicit instrument(const options &opts, const sim::configuration &config)
        : model(config), state_file(opts.state_file), state_in_user_dir(opts.state_in_user_dir),
          command_line(model, [this] { save(); }), max_clients(opts.max_clients) {}
    ~instrument() {
        if (spare_descriptor >= 0)
            ::close(spare_descriptor);
    }

    // The state is saved even when every other descriptor is taken: a spare one is
    // given up for the write and taken again after it.
    void save() {
        if (spare_descriptor >= 0)
            ::close(spare_descriptor);
        write_state();
        spare_descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    void write_state() {
        if (state_file_kept) {
            std::fprintf(stderr, "veltra-sim: not saved: %s could not be read and is kept as it is\n",
                         state_file.c_str());
            return;
        }
        std::string error;
        if ((state_in_user_dir && !make_user_dir(user_state_dir(), error)) ||
            !sim::save_state(state_file, model, &error))
            std::fprintf(stderr, "veltra-sim: %s\n", error.c_str());
    }
    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    sim::supply model;
    std::string state_file;
    bool state_in_user_dir;
    bool state_file_kept = false; // unreadable and not renamed aside: never written over
    sim::scpi_interpreter command_line;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    unsigned long changes = 0; // how many commands, from any connection, changed a setting
    int max_clients;
    int clients = 0;            // TCP connections being served
    int sessions = 0;           // connections being served, the pseudo-terminal's included
    bool accept_paused = false; // accepting failed for want of descriptors or memory
    int spare_descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
};

// One served TCP connection, counted for as long as its session lives.
class client_slot {
public:
    explicit client_slot(instrument &device) : device_(&device) { ++device_->clients; }
    client_slot(client_slot &&other) noexcept : device_(std::exchange(other.device_, nullptr)) {}
    client_slot &operator=(client_slot &&) = delete;
    ~client_slot() {
        if (device_)
            --device_->clients;
    }

private:
    instrument *device_;
};

// One connection: reads lines, runs them, writes one reply line per query. A line
// longer than the instrument takes is cut and refused; the rest of it is skipped.
template <typename Stream> class session : public std::enable_shared_from_this<session<Stream>> {
public:
    session(Stream stream, instrument &device, std::optional<client_slot> slot = std::nullopt)
        : stream_(std::move(stream)), device_(device), changes_seen_(device.changes), slot_(std::move(slot)) {
        ++device_.sessions;
    }
    ~session() { --device_.sessions; }
    session(const session &) = delete;
    session &operator=(const session &) = delete;
    void start() { read(); }

private:
    void read() {
        auto self = this->shared_from_this();
        stream_.async_read_some(asio::buffer(chunk_), [self](asio::error_code error, size_t n) {
            if (error)
                return; // the client went away
            self->take(n);
        });
    }

    void take(size_t n) {
        std::string replies;
        for (size_t i = 0; i < n; ++i) {
            char c = chunk_[i];
            if (c == '\r')
                continue; // CR LF ends a line as LF does
            if (c == '\n') {
                replies += run_line();
                line_.clear();
            } else if (line_.size() <= sim::MAX_LINE) {
                line_ += c; // one character past the limit marks the line as too long
            } else {
                line_.back() = c; // a cut line keeps its last character: a query ends in '?'
            }
        }
        if (replies.empty())
            return read();
        auto self = this->shared_from_this();
        pending_ = std::move(replies);
        asio::async_write(stream_, asio::buffer(pending_), [self](asio::error_code error, size_t) {
            if (!error)
                self->read();
        });
    }

    // One line, and its reply line if it has one. The "settings changed by another
    // client" condition of this connection: set when another connection's command
    // changes a setting or a step; SYST:CHAN? answers it (1 or 0) and clears it.
    std::string run_line() {
        if (is_changed_query(line_)) {
            const bool changed = changes_seen_ != device_.changes;
            changes_seen_ = device_.changes;
            return changed ? "1\n" : "0\n";
        }
        // Alone, a connection has no other to tell of its changes (one that connects later
        // starts from the changes made so far): the settings are not compared.
        if (device_.sessions == 1) {
            sim::scpi_reply reply = device_.command_line.execute(line_, device_.now());
            return reply.query ? reply.text + "\n" : std::string();
        }
        const std::vector<double> before = settings_snapshot(device_.model);
        sim::scpi_reply reply = device_.command_line.execute(line_, device_.now());
        if (settings_snapshot(device_.model) != before) {
            const bool up_to_date = changes_seen_ == device_.changes;
            ++device_.changes;
            if (up_to_date)
                changes_seen_ = device_.changes; // its own change; another's stays flagged
        }
        return reply.query ? reply.text + "\n" : std::string();
    }

    Stream stream_;
    instrument &device_;
    unsigned long changes_seen_; // device_.changes when this connection last knew them all
    std::array<char, 4096> chunk_{};
    std::string line_, pending_;
    std::optional<client_slot> slot_; // a TCP connection's place among the clients
};

// Without a free descriptor (or memory) accepting fails until a connection closes:
// it is tried again after a pause instead of at once, which would spin.
constexpr auto ACCEPT_BACK_OFF = std::chrono::milliseconds(100);

bool out_of_resources(const asio::error_code &error) {
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == std::errc::too_many_files_open_in_system;
}

void accept(asio::ip::tcp::acceptor &acceptor, instrument &device) {
    acceptor.async_accept([&acceptor, &device](asio::error_code error, asio::ip::tcp::socket socket) {
        if (!acceptor.is_open())
            return;
        if (out_of_resources(error)) {
            if (!device.accept_paused)
                std::fprintf(stderr,
                             "veltra-sim: cannot accept connections: %s; trying again every %lld ms\n",
                             error.message().c_str(), static_cast<long long>(ACCEPT_BACK_OFF.count()));
            device.accept_paused = true;
            auto pause = std::make_shared<asio::steady_timer>(acceptor.get_executor(), ACCEPT_BACK_OFF);
            pause->async_wait([pause, &acceptor, &device](asio::error_code) { accept(acceptor, device); });
            return;
        }
        if (!error && device.accept_paused) {
            std::fprintf(stderr, "veltra-sim: accepting connections again\n");
            device.accept_paused = false;
        }
        if (!error && device.clients >= device.max_clients) {
            asio::error_code ignored;
            const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ignored);
            std::fprintf(stderr,
                         "veltra-sim: connection from %s:%u closed: %d clients are connected already\n",
                         peer.address().to_string().c_str(), peer.port(), device.clients);
            socket.close(ignored);
        } else if (!error) {
            asio::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            std::make_shared<session<asio::ip::tcp::socket>>(std::move(socket), device, client_slot(device))
                ->start();
        }
        accept(acceptor, device);
    });
}

// A pseudo-terminal in raw mode; the far end's device path is returned in `name`. The
// far end stays open here too, so that clients may close and reopen it.
int open_pty(std::string &name, int &far_end) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    const char *path = ptsname(master);
    if (!path)
        return -1;
    name = path;
    far_end = ::open(path, O_RDWR | O_NOCTTY);
    if (far_end < 0)
        return -1;
    termios raw{};
    if (tcgetattr(far_end, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(far_end, TCSANOW, &raw);
    }
    return master;
}

} // namespace

int main(int argc, char **argv) {
    options opts;
    if (!parse_options(argc, argv, opts)) {
        usage();
        return 2;
    }
    sim::configuration config;
    sim::read_configuration(opts.config_file, config, "veltra-sim");
    instrument device(opts, config);
    if (opts.state_in_user_dir) {
        // A state file beside the program (the build-tree layout) is carried over once.
        const std::string old_state = get_project_dir() + "/veltra-sim_state.ini";
        std::string error;
        switch (carry_over_file(old_state, opts.state_file, error)) {
        case carry_over_result::carried_over:
            std::fprintf(stderr, "veltra-sim: carried %s over to %s\n", old_state.c_str(),
                         opts.state_file.c_str());
            break;
        case carry_over_result::failed:
            std::fprintf(stderr,
                         "veltra-sim: could not carry %s over (%s); it is kept and nothing is saved\n",
                         old_state.c_str(), error.c_str());
            device.state_file_kept = true;
            break;
        case carry_over_result::nothing_to_do: break;
        }
    }
    std::string kept_aside;
    if (!device.state_file_kept && !sim::load_state(opts.state_file, device.model, kept_aside)) {
        device.state_file_kept = kept_aside.empty();
        if (device.state_file_kept)
            std::fprintf(stderr,
                         "veltra-sim: %s could not be read nor renamed; it is kept as it is and not "
                         "written, starting from defaults\n",
                         opts.state_file.c_str());
        else
            std::fprintf(stderr, "veltra-sim: %s could not be read; kept as %s, starting from defaults\n",
                         opts.state_file.c_str(), kept_aside.c_str());
    }

    asio::io_context io;
    // The signal handling is in place before the server says it is listening, so a
    // stop that comes right after that still saves the state.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](asio::error_code error, int) {
        if (error)
            return;
        device.save();
        io.stop();
    });
    asio::ip::tcp::acceptor acceptor(io);
    if (opts.listen) {
        asio::error_code error;
        acceptor.open(opts.listen->protocol(), error);
        if (!error)
            acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor.bind(*opts.listen, error);
        if (!error)
            acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            std::fprintf(stderr, "veltra-sim: cannot listen on %s:%u: %s\n",
                         opts.listen->address().to_string().c_str(), opts.listen->port(),
                         error.message().c_str());
            return 1;
        }
        asio::ip::tcp::endpoint bound = acceptor.local_endpoint();
        std::printf("listening on %s:%u\n", bound.address().to_string().c_str(), bound.port());
        accept(acceptor, device);
    }
    int far_end = -1;
    if (opts.pty) {
        std::string name;
        int master = open_pty(name, far_end);
        if (master < 0) {
            std::fprintf(stderr, "veltra-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("pty %s\n", name.c_str());
        std::make_shared<session<asio::posix::stream_descriptor>>(asio::posix::stream_descriptor(io, master),
                                                                  device)
            ->start();
    }
    std::fflush(stdout);
    io.run();
    if (far_end >= 0)
        ::close(far_end);
    return 0;
}
