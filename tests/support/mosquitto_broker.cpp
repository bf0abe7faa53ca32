#include "mosquitto_broker.h"

#include "temp_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

extern char **environ;

namespace {

// Waits (bounded, 30 s, for a loaded machine) until the broker's log, from `log_start`
// on, says it runs with its listener open: woken by every write to the log and by the
// broker's end. False when it ended or never got there.
bool wait_until_running(pid_t pid, const std::string &log_file, off_t log_start) {
    const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (changes < 0 || ended < 0 || inotify_add_watch(changes, log_file.c_str(), IN_MODIFY) < 0) {
        if (changes >= 0)
            close(changes);
        if (ended >= 0)
            close(ended);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool running = false;
    for (;;) {
        const std::string log = read_text(log_file);
        if (log.size() > static_cast<std::size_t>(log_start) &&
            log.find(" running", static_cast<std::size_t>(log_start)) != std::string::npos) {
            running = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds[] = {{changes, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 || (fds[1].revents & POLLIN))
            break; // the broker ended (a bad configuration, a port taken)
        char events[4096];
        while (read(changes, events, sizeof events) > 0) {
        }
    }
    close(changes);
    close(ended);
    return running;
}

// Runs a program to its end, its output dropped; its exit status.
int run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool make_test_certificates(const std::string &dir) {
    const std::string ca_key = dir + "/ca.key", ca = dir + "/ca.crt";
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                         "-nodes"};
    auto request = [&](const std::string &name, const std::string &subject, std::vector<std::string> extra) {
        std::vector<std::string> args = {"/usr/bin/openssl", "req"};
        args.insert(args.end(), ec.begin(), ec.end());
        args.insert(args.end(), {"-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr",
                                 "-subj", subject});
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args) == 0 &&
               run({"/usr/bin/openssl", "x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", ca, "-CAkey",
                    ca_key, "-CAcreateserial", "-out", dir + "/" + name + ".crt", "-days", "2",
                    "-copy_extensions", "copy"}) == 0;
    };
    std::vector<std::string> ca_args = {"/usr/bin/openssl", "req", "-x509"};
    ca_args.insert(ca_args.end(), ec.begin(), ec.end());
    ca_args.insert(ca_args.end(),
                   {"-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=panel test CA"});
    return run(ca_args) == 0 &&
           request("server", "/CN=127.0.0.1", {"-addext", "subjectAltName=IP:127.0.0.1"}) &&
           request("client", "/CN=bench3", {});
}

bool mosquitto_broker::start(const std::string &dir, int port, const std::string &user,
                             const std::string &password, const broker_tls *tls) {
    // A free port may be taken by another test between the look and the broker's
    // bind: a few other ports are tried then.
    for (int attempt = 0; attempt < (port ? 1 : 5); ++attempt)
        if (start_on(dir, port ? port : free_loopback_port(), user, password, tls))
            return true;
    return false;
}

bool mosquitto_broker::start_on(const std::string &dir, int port, const std::string &user,
                                const std::string &password, const broker_tls *tls) {
    stop();
    port_ = port;
    const std::string config = dir + "/mosquitto.conf";
    log_file_ = dir + "/mosquitto.log";
    std::ofstream out(config);
    // The broker writes its log file line by line (its standard output is buffered), so
    // a test can follow what it did.
    out << "listener " << port_ << " 127.0.0.1\npersistence false\nlog_dest file " << log_file_
        << "\nlog_type all\n";
    if (tls)
        out << "cafile " << tls->ca_file << "\ncertfile " << tls->cert_file << "\nkeyfile " << tls->key_file
            << "\nrequire_certificate true\n";
    // Started as root, the broker would become the user "mosquitto", who cannot read
    // the test's folder: it stays the user who runs the test.
    if (const passwd *me = getpwuid(getuid()))
        out << "user " << me->pw_name << "\n";
    if (user.empty()) {
        out << "allow_anonymous true\n";
    } else {
        const std::string passwords = dir + "/mosquitto.passwd";
        std::ofstream(passwords).close();
        chmod(passwords.c_str(), 0600);
        if (run({"/usr/bin/mosquitto_passwd", "-b", passwords, user, password}) != 0)
            return false;
        out << "allow_anonymous false\npassword_file " << passwords << "\n";
    }
    out.close();
    // What it says before its log file is open goes to the same file. Only what it
    // writes from here on tells whether this run is up (a restart appends).
    struct stat before {};
    const off_t log_start = stat(log_file_.c_str(), &before) == 0 ? before.st_size : 0;
    const int log_fd = ::open(log_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
    std::string program = "/usr/sbin/mosquitto", flag = "-c", config_arg = config;
    char *argv[] = {program.data(), flag.data(), config_arg.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(log_fd);
    if (spawned != 0) {
        pid_ = -1;
        return false;
    }
    if (wait_until_running(pid_, log_file_, log_start))
        return true;
    stop();
    return false;
}

void mosquitto_broker::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string mosquitto_broker::log() const { return read_text(log_file_); }
