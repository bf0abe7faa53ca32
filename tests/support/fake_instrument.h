// A small TCP server on 127.0.0.1 (a free port) for fault tests of the SCPI link: it
// answers each received line with whatever the test's reply function returns, on a
// thread of its own. nullopt sends nothing; a reply is sent as given (the test adds
// the newline, or leaves it out).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class fake_instrument {
public:
    using reply_fn = std::function<std::optional<std::string>(const std::string &line)>;

    explicit fake_instrument(reply_fn reply);
    ~fake_instrument();

    int port() const { return port_; }
    void set_reply(reply_fn reply);
    // Lines received, replies written whole and connections accepted so far.
    int lines() const { return lines_; }
    int replies() const { return replies_; }
    int connections() const { return connections_; }
    // The connections accepted before now, exactly: a probe connection is made and,
    // once it has been accepted (connections are accepted in order; bounded 30 s),
    // the others accepted before it are counted. Probes are not counted.
    int connections_before_probe();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
    int port_ = 0;
    std::atomic<int> lines_{0}, replies_{0}, connections_{0};
};
