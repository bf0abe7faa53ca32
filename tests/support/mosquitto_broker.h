// A real mosquitto broker for one test, as a child process: a configuration generated
// in the test's folder, listening on a free port of 127.0.0.1 only, with no
// persistence (a restart forgets every retained message). Start waits (bounded) for
// the broker's own word that it runs; nothing sleeps.
#pragma once

#include <string>

class mosquitto_broker {
public:
    ~mosquitto_broker() { stop(); }
    // Starts mosquitto with its files in `dir`. `port` 0 picks a free port; a given
    // port (a restart) is used again. With `user` set, only that user with `password`
    // may connect; otherwise anyone may.
    bool start(const std::string &dir, int port = 0, const std::string &user = "",
               const std::string &password = "");
    // Ends the broker (SIGTERM) and waits for it.
    void stop();
    int port() const { return port_; }
    // The broker's log so far (for a failing test's message).
    std::string log() const;

private:
    int pid_ = -1;
    int port_ = 0;
    std::string log_file_;
};

// A port of 127.0.0.1 free now (bound and released).
int free_loopback_port();
