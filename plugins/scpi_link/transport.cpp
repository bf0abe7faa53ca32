#include "transport.h"

#include "decimal.h"

#include <asio.hpp>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <optional>

std::optional<link_address> parse_address(std::string_view text) {
    // One plain line: it is written back into scpi_link.ini, whose reader decodes
    // backslash escapes, so neither control characters nor backslashes are taken.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
            return std::nullopt;
    link_address address;
    if (text.substr(0, 4) == "tcp:") {
        address.kind = link_address::tcp;
        text.remove_prefix(4);
    } else if (text.substr(0, 7) == "serial:") {
        address.kind = link_address::serial;
        text.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (address.kind == link_address::tcp && host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const int max = address.kind == link_address::tcp ? 65535 : 4000000;
    std::optional<int> number = parse_int_in(text.substr(colon + 1), 1, max);
    if (!number || host.find_first_of(" \t") != std::string_view::npos)
        return std::nullopt;
    address.host_or_device = std::string(host);
    address.port_or_baud = *number;
    return address;
}

namespace {
std::string describe(const asio::error_code &error);
}

struct transport::impl {
    asio::io_context io;
    std::optional<asio::ip::tcp::socket> socket;
    // A serial line is opened and set up as a serial port, then read and written
    // through a non-blocking descriptor on the same device, so that a write waits
    // at most its deadline as on a socket.
    std::optional<asio::posix::stream_descriptor> serial;
    std::string input; // received bytes not yet taken as a line

    // The opening in progress. A host name is resolved by Asio's resolver thread;
    // a handler of an earlier opening (its generation passed) changes nothing.
    std::optional<asio::ip::tcp::resolver> resolver;
    unsigned generation = 0;
    bool opening = false;
    bool open_done = false;
    asio::error_code open_error;
    std::string open_failure;
    std::chrono::steady_clock::time_point open_deadline;
    // The link's timeout, as start_open() was given it: what a read or write that
    // runs out names, whatever part of it was left for that call.
    std::chrono::steady_clock::duration timeout{};

    void close_streams() {
        asio::error_code ignored;
        if (socket) {
            socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
        }
        if (serial)
            serial->close(ignored);
    }

    int descriptor() { return socket ? socket->native_handle() : serial->native_handle(); }

    template <typename Work> auto with_stream(Work work) {
        if (socket)
            return work(*socket);
        return work(*serial);
    }

    // Takes one line from the input received so far: 1 a line, 0 none yet, -1 a line
    // longer than MAX_REPLY (`reason` says so).
    int take_line(std::string &line, std::string &reason) {
        const size_t end = input.find('\n');
        if ((end == std::string::npos ? input.size() : end) > MAX_REPLY) {
            reason = "an answer longer than " + std::to_string(MAX_REPLY) + " characters";
            return -1;
        }
        if (end == std::string::npos)
            return 0;
        line.assign(input, 0, end);
        input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return 1;
    }

    // Appends what the instrument has sent, without waiting; false with `reason`
    // when the stream failed or was closed.
    bool receive(std::string &reason) {
        std::array<char, 4096> chunk;
        asio::error_code error;
        const size_t n =
            with_stream([&](auto &stream) { return stream.read_some(asio::buffer(chunk), error); });
        if (error && error != asio::error::would_block && error != asio::error::try_again) {
            reason = describe(error);
            return false;
        }
        input.append(chunk.data(), n);
        return true;
    }
};

// "0.2 s", "1 s": to the hundredth, without trailing zeros.
std::string seconds_text(transport::duration d) {
    std::string text = format_fixed(std::chrono::duration<double>(d).count(), 2);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text + " s";
}

namespace {

// Waits until `fd` is ready for `events` (or has an error to report), at most until
// `deadline`. With a hook, the hook is called whenever WAIT_SLICE has passed since its
// last call, the first time as the wait begins: a run of short waits (an instrument
// that takes a few milliseconds per reply) keeps the window alive as one long wait
// does. The stream's own read or write then tells what happened.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline,
                const std::function<void()> &hook, std::chrono::steady_clock::time_point &last_hook_call) {
    using std::chrono::steady_clock;
    for (;;) {
        const auto now = steady_clock::now();
        if (deadline <= now)
            return false;
        auto wait = deadline - now;
        if (hook) {
            const auto due = last_hook_call + WAIT_SLICE;
            if (due <= now) {
                pollfd p{fd, events, 0};
                if (::poll(&p, 1, 0) != 0)
                    return true;
                hook();
                last_hook_call = steady_clock::now();
                continue;
            }
            wait = std::min<transport::duration>(wait, due - now);
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(ms));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

std::string describe(const asio::error_code &error) {
    if (error == asio::error::eof || error == asio::error::connection_reset ||
        error == asio::error::broken_pipe)
        return "the instrument closed the connection";
    return error.message();
}

} // namespace

// Nothing that can throw is built with the transport: it may be a global of a module
// being loaded. Its Asio context comes with the first opening.
transport::transport() noexcept = default;
transport::~transport() { close(); }

void transport::set_waiting_hook(std::function<void()> hook) { waiting_hook_ = std::move(hook); }

bool transport::is_open() const { return impl_ && !impl_->opening && (impl_->socket || impl_->serial); }

void transport::start_open(const link_address &address, duration timeout) {
    close();
    if (!impl_)
        impl_ = std::make_unique<impl>();
    impl &d = *impl_;
    d.opening = true;
    d.open_done = false;
    d.open_error = {};
    d.open_failure.clear();
    d.open_deadline = std::chrono::steady_clock::now() + timeout;
    d.timeout = timeout;
    if (address.kind == link_address::serial) {
        asio::serial_port port(d.io);
        asio::error_code error;
        port.open(address.host_or_device, error);
        // Each option on its own: a later success must not hide an earlier refusal, and
        // the first option the line refuses is reported by name.
        auto option = [&](const std::string &name, const auto &value) {
            if (error)
                return;
            port.set_option(value, error);
            if (error)
                d.open_failure = "the serial line refused " + name + ": " + describe(error);
        };
        option("the baud rate " + std::to_string(address.port_or_baud),
               asio::serial_port::baud_rate(static_cast<unsigned>(address.port_or_baud)));
        option("8 data bits", asio::serial_port::character_size(8));
        option("no parity", asio::serial_port::parity(asio::serial_port::parity::none));
        option("one stop bit", asio::serial_port::stop_bits(asio::serial_port::stop_bits::one));
        option("no flow control", asio::serial_port::flow_control(asio::serial_port::flow_control::none));
        if (!error)
            tcflush(port.native_handle(), TCIOFLUSH); // nothing left from an earlier session
        if (!error) {
            const int fd = ::dup(port.native_handle());
            if (fd < 0)
                error = asio::error_code(errno, asio::error::get_system_category());
            else
                d.serial.emplace(d.io, fd);
        }
        if (d.serial)
            d.serial->non_blocking(true, error); // writes and reads wait in wait_ready(), bounded
        d.open_done = true;
        d.open_error = error;
        return;
    }
    const unsigned generation = d.generation;
    auto connected = [&d, generation](asio::error_code e) {
        if (generation != d.generation)
            return;
        d.open_done = true;
        d.open_error = e;
    };
    d.socket.emplace(d.io);
    asio::error_code error;
    asio::ip::address ip = asio::ip::make_address(address.host_or_device, error);
    if (!error) {
        d.socket->async_connect({ip, static_cast<unsigned short>(address.port_or_baud)}, connected);
        return;
    }
    // A host name: resolved without waiting here, then each of its addresses is tried.
    d.resolver.emplace(d.io);
    d.resolver->async_resolve(
        address.host_or_device, std::to_string(address.port_or_baud),
        [&d, generation, connected,
         host = address.host_or_device](asio::error_code e, asio::ip::tcp::resolver::results_type results) {
            if (generation != d.generation || !d.socket)
                return;
            if (e || results.empty()) {
                d.open_done = true;
                d.open_failure = "unknown host " + host;
                return;
            }
            asio::async_connect(
                *d.socket, results,
                [connected](asio::error_code e, const asio::ip::tcp::endpoint &) { connected(e); });
        });
}

transport::progress transport::poll_open(std::string &reason) {
    if (!impl_ || !impl_->opening)
        return is_open() ? progress::open : progress::failed;
    impl &d = *impl_;
    d.io.restart();
    d.io.poll();
    if (!d.open_done) {
        if (std::chrono::steady_clock::now() < d.open_deadline)
            return progress::pending;
        d.open_failure = "no connection within the timeout";
    }
    d.opening = false;
    if (!d.open_failure.empty() || d.open_error) {
        reason = !d.open_failure.empty() ? d.open_failure : describe(d.open_error);
        if (d.open_error == asio::error::operation_aborted)
            reason = "no connection within the timeout";
        close();
        return progress::failed;
    }
    if (d.socket) {
        asio::error_code ignored;
        d.socket->set_option(asio::ip::tcp::no_delay(true), ignored);
        d.socket->non_blocking(true, ignored); // reads and writes wait in wait_ready(), bounded
    }
    return progress::open;
}

transport::progress transport::wait_open(std::string &reason) {
    if (!impl_)
        return poll_open(reason);
    impl &d = *impl_;
    // One handler at a time: a resolution left over from an earlier opening may
    // still be outstanding, and must not keep this wait going.
    while (d.opening && !d.open_done) {
        auto left = d.open_deadline - std::chrono::steady_clock::now();
        if (left <= duration::zero())
            break;
        d.io.restart();
        if (!waiting_hook_) {
            d.io.run_one_for(left);
            continue;
        }
        if (d.io.run_one_for(std::min<duration>(left, WAIT_SLICE)) == 0) {
            waiting_hook_();
            last_hook_call_ = std::chrono::steady_clock::now();
        }
    }
    return poll_open(reason);
}

bool transport::write_line(std::string_view line, duration allowed, std::string &reason) {
    if (!is_open()) {
        reason = "not connected";
        return false;
    }
    impl &d = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    std::string out(line);
    out += '\n';
    // Written at once when the descriptor takes it (the usual case); otherwise
    // waited for, up to the deadline.
    for (size_t sent = 0; sent < out.size();) {
        asio::error_code error;
        sent += d.with_stream([&](auto &stream) {
            return stream.write_some(asio::buffer(out.data() + sent, out.size() - sent), error);
        });
        const bool again = error == asio::error::would_block || error == asio::error::try_again;
        if (error && !again) {
            reason = describe(error);
            close();
            return false;
        }
        if (sent < out.size() &&
            !wait_ready(d.descriptor(), POLLOUT, deadline, waiting_hook_, last_hook_call_)) {
            reason = "the instrument took no command within " + seconds_text(d.timeout);
            close();
            return false;
        }
    }
    return true;
}

bool transport::read_line(std::string &line, duration allowed, std::string &reason) {
    if (!is_open()) {
        reason = "not connected";
        return false;
    }
    impl &d = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    for (;;) {
        const int taken = d.take_line(line, reason);
        if (taken != 0) {
            if (taken < 0)
                close();
            return taken > 0;
        }
        if (!wait_ready(d.descriptor(), POLLIN, deadline, waiting_hook_, last_hook_call_)) {
            reason = d.input.empty() ? "no answer within " + seconds_text(d.timeout)
                                     : "an answer without its end of line within " + seconds_text(d.timeout);
            close();
            return false;
        }
        if (!d.receive(reason)) {
            close();
            return false;
        }
    }
}

transport::progress transport::poll_line(std::string &line, std::string &reason) {
    if (!is_open()) {
        reason = "not connected";
        return progress::failed;
    }
    impl &d = *impl_;
    int taken = d.take_line(line, reason);
    if (taken == 0) {
        if (!d.receive(reason)) {
            close();
            return progress::failed;
        }
        taken = d.take_line(line, reason);
    }
    if (taken < 0)
        close();
    return taken > 0 ? progress::open : taken == 0 ? progress::pending : progress::failed;
}

void transport::discard_input() {
    if (!is_open())
        return;
    impl &d = *impl_;
    d.input.clear();
    std::string ignored;
    // Whatever is waiting now, up to a bound, so that an instrument that never stops
    // sending cannot hold the window; a failure shows in the next write or read.
    constexpr std::size_t most_discarded = 1 << 20;
    std::size_t discarded = 0;
    while (discarded < most_discarded && d.receive(ignored) && !d.input.empty()) {
        discarded += d.input.size();
        d.input.clear();
    }
    d.input.clear();
}

void transport::close() {
    if (!impl_)
        return;
    impl &d = *impl_;
    ++d.generation; // the handlers of this opening now change nothing
    d.close_streams();
    if (d.resolver)
        d.resolver->cancel();
    d.io.restart();
    d.io.poll(); // what the closing cancelled; a resolution in progress is not waited for
    d.socket.reset();
    d.serial.reset();
    d.resolver.reset();
    d.input.clear();
    d.opening = false;
}
