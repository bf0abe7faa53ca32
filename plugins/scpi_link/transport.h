// The line transport to the instrument, over TCP or a serial line (standalone Asio).
// Every operation is bounded by a deadline; nothing here blocks longer than the
// timeout it was given. A host name is resolved on Asio's resolver thread; only
// destroying the transport waits for a resolution still in progress. A TCP connection opens in the background
// (Asio's reactor); reads and writes wait for their descriptor with poll() up to the deadline, then read or
// write at once, which keeps a round trip as short as a blocking one; a serial line too. poll_open() and
// poll_line() never wait. One thread uses it: the UI thread. While an operation waits,
// it calls the waiting hook every WAIT_SLICE, so that the window stays alive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// "tcp:HOST:PORT" or "serial:DEVICE:BAUD".
struct link_address {
    enum kind_t { tcp, serial } kind = tcp;
    std::string host_or_device;
    int port_or_baud = 0;
};
std::optional<link_address> parse_address(std::string_view text);

// A duration as the status line shows it: "0.2 s", "1 s".
std::string seconds_text(std::chrono::steady_clock::duration d);

// How often a waiting operation calls the waiting hook.
constexpr std::chrono::milliseconds WAIT_SLICE{10};

// Longest reply line taken, newline excluded; a longer reply is a failure.
constexpr std::size_t MAX_REPLY = 4096;

class transport {
public:
    transport() noexcept; // builds nothing: the first start_open() does
    ~transport();
    transport(const transport &) = delete;
    transport &operator=(const transport &) = delete;

    using duration = std::chrono::steady_clock::duration;

    // Called while wait_open(), write_line() or read_line() waits for the instrument (the
    // link lets the window repaint): whenever WAIT_SLICE has passed since its last call,
    // counted across waits, so that a run of short waits calls it as one long wait does.
    // It must not use the transport. None by default: the operations wait in one go.
    void set_waiting_hook(std::function<void()> hook);

    // Starts opening the connection; poll_open() or wait_open() tells how it ends.
    // A serial line opens at once; a TCP connection runs in the background.
    // `timeout` is the link's timeout: the opening's bound, and the time a read or
    // write that runs out names, however little of it that call was allowed.
    void start_open(const link_address &address, duration timeout);
    enum class progress { pending, open, failed };
    // Looks at the opening without waiting. On failure `reason` says why.
    progress poll_open(std::string &reason);
    // Waits for the opening to end, at most until its deadline.
    progress wait_open(std::string &reason);

    bool is_open() const;
    // Writes `line` and a newline, waiting at most `allowed`; false with `reason` on
    // failure or timeout.
    bool write_line(std::string_view line, duration allowed, std::string &reason);
    // Reads one line (newline and a CR before it removed), waiting at most `allowed`;
    // false with `reason` on failure, timeout, or a line longer than MAX_REPLY.
    bool read_line(std::string &line, duration allowed, std::string &reason);
    // Takes one line if it has arrived, without waiting: open when `line` is set,
    // pending when none is complete yet, failed (with `reason`) as read_line fails.
    progress poll_line(std::string &line, std::string &reason);
    // Drops every byte received and not yet taken, waiting for none: what comes
    // next belongs to the next command.
    void discard_input();
    void close();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
    std::function<void()> waiting_hook_;
    std::chrono::steady_clock::time_point last_hook_call_{};
};
