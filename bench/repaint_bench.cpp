// The window while the instrument is slow: the real host core with the essentials page
// and the SCPI link, shown by the Qt view (offscreen), against veltra-sim behind a proxy
// that holds every reply line 50 ms. An event-loop probe asks the window to repaint
// every 5 ms and records when each paint happens; the figure is the longest time between
// two paints while a full refresh (every request of the page, each waiting 50 ms) runs,
// the longest over several refreshes.
#include "core_data.h"
#include "core_events.h"
#include "device_events.h"
#include "modules.h"
#include "panelui.h"
#include "qt_view.h"
#include "table_row.h"
#include "veltra_sim_process.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto REPLY_TIME = std::chrono::milliseconds(50);
constexpr int REFRESHES = 10;

// A TCP proxy on 127.0.0.1 in front of veltra-sim: commands pass at once, each reply line
// is held REPLY_TIME after it arrived. One connection, served by two threads.
class slow_proxy {
public:
    bool start(int upstream_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        upstream_port_ = upstream_port;
        accepting_ = std::thread([this] { serve(); });
        return true;
    }
    ~slow_proxy() { stop(); }
    int port() const { return port_; }
    void stop() {
        if (listener_ < 0)
            return;
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        for (int fd : {client_.load(), server_.load()})
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        // The connection's threads end with their sockets; the accepting thread joins them.
        if (accepting_.joinable())
            accepting_.join();
        ::close(listener_);
        listener_ = -1;
    }

private:
    static int connect_to(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    static bool write_all(int fd, const std::string &bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void serve() {
        // One client at a time: the link, and again after it reconnects.
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = connect_to(upstream_port_);
            if (server < 0) {
                ::close(client);
                continue;
            }
            client_ = client;
            server_ = server;
            to_server_ = std::thread([client, server] {
                char chunk[4096];
                for (ssize_t n; (n = ::read(client, chunk, sizeof chunk)) > 0;)
                    if (!write_all(server, std::string(chunk, static_cast<std::size_t>(n))))
                        break;
                ::shutdown(server, SHUT_RDWR);
            });
            to_client_ = std::thread([client, server] {
                char chunk[4096];
                std::string input;
                for (ssize_t n; (n = ::read(server, chunk, sizeof chunk)) > 0;) {
                    input.append(chunk, static_cast<std::size_t>(n));
                    for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                        std::this_thread::sleep_for(REPLY_TIME); // the slow instrument
                        if (!write_all(client, input.substr(0, end + 1)))
                            return;
                        input.erase(0, end + 1);
                    }
                }
                ::shutdown(client, SHUT_RDWR);
            });
            to_server_.join();
            to_client_.join();
            ::close(client);
            ::close(server);
            client_ = server_ = -1;
        }
    }

    int listener_ = -1, port_ = 0, upstream_port_ = 0;
    std::atomic<int> client_{-1}, server_{-1};
    std::atomic<bool> stopping_{false};
    std::thread accepting_, to_server_, to_client_;
};

// The event-loop probe: every paint of the main window, timed.
class paint_probe final : public QObject {
public:
    std::vector<clock_type::time_point> paints;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            paints.push_back(clock_type::now());
        return false;
    }
};

// The longest time between two paints from `from` to `to`, counting from the last paint
// before `from` and up to the first paint after `to`.
double longest_gap_ms(const std::vector<clock_type::time_point> &paints, clock_type::time_point from,
                      clock_type::time_point to) {
    auto first = std::upper_bound(paints.begin(), paints.end(), from);
    if (first != paints.begin())
        --first;
    auto last = std::lower_bound(paints.begin(), paints.end(), to);
    if (last == paints.end())
        return std::chrono::duration<double, std::milli>(to - from).count(); // no paint after it
    double longest = 0;
    for (auto p = first; p != last; ++p)
        longest = std::max(longest, std::chrono::duration<double, std::milli>(*(p + 1) - *p).count());
    return longest;
}

std::string host_dir; // the host's temporary folder, its working directory

bool write_host_tree(int port) {
    char pattern[] = "/tmp/panelrepaintbenchXXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0)
        return false;
    host_dir = pattern;
    const std::string dir = std::string(pattern) + "/";
    setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "state").c_str(), 1);
    const std::string link_dir = get_project_dir() + "/plugins/bench_link/";
    // The settings poll and the idle check stay out of the measured refreshes.
    std::ofstream(link_dir + "scpi_link.ini") << "[Link]\nAddress = tcp:127.0.0.1:" << port
                                              << "\nTimeout = 5\nCommandMap = veltra.map\nSettingsPoll = 0\n";
    std::filesystem::create_directories("plugins");
    std::ofstream("plugins/plugins.ini") << "[essentials]\nDirectory = essentials\nModule = essentials.so\n"
                                            "[scpi_link]\nDirectory = bench_link\nModule = scpi_link.so\n";
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv); // first: without a display it ends here, with nothing started
    char dir_pattern[] = "/tmp/panelrepaintsimXXXXXX";
    if (!mkdtemp(dir_pattern))
        return 1;
    const std::string sim_dir = std::string(dir_pattern) + "/";
    std::ofstream(sim_dir + "sim.ini") << "[Simulator]\nNoise = 0\n";
    veltra_sim_process sim;
    slow_proxy proxy;
    if (!sim.listen(0, sim_dir + "sim.ini", sim_dir + "state.ini") || !proxy.start(sim.port()) ||
        !write_host_tree(proxy.port())) {
        std::fprintf(stderr, "repaint_bench: veltra-sim or the proxy did not start\n");
        return 1;
    }
    qt_view view;
    const std::string main_panel = get_project_dir() + "/corep.uir";
    if (host_start(main_panel.c_str()) != 0) {
        std::fprintf(stderr, "repaint_bench: the host did not start\n");
        return 1;
    }
    QWidget *window = view.panel_widget(core_data.panel);
    paint_probe probe;
    window->installEventFilter(&probe);
    QTimer ask_for_paint;
    QObject::connect(&ask_for_paint, &QTimer::timeout, window, [window] { window->update(); });
    ask_for_paint.start(5);

    // Each refresh starts from the loop, as an operator's press would, once the
    // previous one has been measured (the loop runs on within a wait, so a repeating
    // timer could start a refresh inside another).
    std::vector<double> gaps, durations;
    std::function<void()> next_refresh = [&] {
        QTimer::singleShot(300, [&] {
            const auto from = clock_type::now();
            send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr);
            const auto to = clock_type::now();
            durations.push_back(std::chrono::duration<double, std::milli>(to - from).count());
            // The first paint after the refresh comes once the loop runs on.
            QTimer::singleShot(100, [&, from, to] {
                gaps.push_back(longest_gap_ms(probe.paints, from, to));
                if (gaps.size() == REFRESHES)
                    quit_user_interface(0);
                else
                    next_refresh();
            });
        });
    };
    next_refresh();
    run_user_interface();
    ask_for_paint.stop();
    window->removeEventFilter(&probe);
    send_event(CORE_SHUTDOWN, CORE_ID, BROADCAST_ID, nullptr);
    proxy.stop();
    sim.stop();
    // The two temporary folders: the host's (the working directory) and the instrument's.
    std::error_code ignored;
    if (chdir("/") == 0)
        std::filesystem::remove_all(host_dir, ignored);
    std::filesystem::remove_all(sim_dir, ignored);

    // The longest gap of all the refreshes, and each refresh's in the notes.
    const double longest = *std::max_element(gaps.begin(), gaps.end());
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.0f ms", median(durations));
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.1f ms", longest);
    table_row("Longest time the window goes without repainting during an essentials full refresh against "
              "an instrument that takes 50 ms per reply (the longest over " +
                  std::to_string(REFRESHES) + " refreshes of " + duration + " each) vs the goal",
              figure, "100 ms", longest / 100.0, 1.0);
    std::string each;
    for (double gap : gaps) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.0f", each.empty() ? "" : ", ", gap);
        each += text;
    }
    bench_note("- Repaints during a slow full refresh: the longest gap of each of the " +
               std::to_string(REFRESHES) + " refreshes " + each + " ms; a refresh takes " + duration +
               " (every request waits 50 ms for its reply).");
    return 0;
}
