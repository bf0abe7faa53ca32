// veltra-sim from the staged tree as a child process of a test: started with its
// arguments, its first line read with a bounded wait (the bound port or the device
// path), stopped by a signal. Only loopback addresses are used.
#pragma once

#include <string>
#include <vector>

class veltra_sim_process {
public:
    ~veltra_sim_process() { stop(); }
    // Starts veltra-sim and waits (at most 30 s: a loaded machine) for its first line;
    // false if it printed none. `line()` is that line. `max_files` > 0 limits the
    // descriptors it may open (RLIMIT_NOFILE).
    bool start(const std::vector<std::string> &args, int max_files = 0);
    // TCP on 127.0.0.1: port 0 picks a free port.
    bool listen(int port, const std::string &config, const std::string &state);
    bool pty(const std::string &config, const std::string &state);
    // Ends the process with `signal` and waits for it; its exit status.
    int stop(int signal = 15);

    const std::string &line() const { return line_; }
    int port() const;                // from "listening on HOST:PORT"
    std::string device_path() const; // from "pty PATH"

private:
    int pid_ = -1;
    int out_ = -1;
    std::string line_;
};
