/*
 * start launches the program with its standard output on a pipe and reads that pipe up to the
 * first line end; port and device_path then pick their value out of the line. The pipe stays open
 * until stop, which start also calls first, so one object can run several children in turn.
 */
#include "veltra_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char **environ;

bool veltra_sim_process::start(const std::vector<std::string> &args, int max_files) {
    stop();
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string program = std::string(STAGE_DIR) + "/veltra-sim";
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    // The child inherits the limit; this process has its own back at once.
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    if (max_files > 0) {
        rlimit limited = own;
        limited.rlim_cur = static_cast<rlim_t>(max_files);
        setrlimit(RLIMIT_NOFILE, &limited);
    }
    int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    if (max_files > 0)
        setrlimit(RLIMIT_NOFILE, &own);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end left open, a child that exits without a line would never show as
    // end of file, and the loop below would wait out its bound.
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    if (result != 0) {
        pid_ = -1;
        return false;
    }
    // The first line, within a bound generous for a sanitizer build on a loaded machine.
    line_.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out_, POLLIN, 0};
        // Slices of 100 ms let the deadline be checked while the child is silent.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        // End of file means the child's output closed before a full line; the child is left for
        // stop to collect its status.
        if (read(out_, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line_ += c;
    }
    return false;
}

bool veltra_sim_process::listen(int port, const std::string &config, const std::string &state) {
    return start({"--listen", "127.0.0.1:" + std::to_string(port), "--config", config, "--state", state});
}

bool veltra_sim_process::pty(const std::string &config, const std::string &state) {
    return start({"--pty", "--config", config, "--state", state});
}

// The result is the raw wait status, to be read with WIFEXITED and WEXITSTATUS, or -1 when there
// was no child to wait for.
int veltra_sim_process::stop(int signal) {
    int status = -1;
    if (pid_ > 0) {
        kill(pid_, signal);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return status;
}

int veltra_sim_process::port() const {
    size_t colon = line_.rfind(':');
    return colon == std::string::npos ? -1 : std::stoi(line_.substr(colon + 1));
}

std::string veltra_sim_process::device_path() const {
    return line_.rfind("pty ", 0) == 0 ? line_.substr(4) : "";
}
