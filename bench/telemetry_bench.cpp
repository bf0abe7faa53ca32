// The telemetry publisher with every page and the simulator, against a real mosquitto
// on loopback: the processor time of publishing readings at 10 Hz against the same panel
// with the publisher's timers stopped (alternate runs of 5 s), and the longest stall of the panel's
// clock (every page's timers, the publisher's included) while the broker is gone, and
// while a broker accepts the connection and never answers.
#include "bench_host.h"
#include "mosquitto_broker.h"
#include "panelui.h"
#include "panelui_model.h"
#include "table_row.h"

#include "../plugins/telemetry/telemetry.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

double process_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the panel's clock along real time for `seconds`, in steps of about 5 ms.
// Returns the processor time used; `longest` is the longest single step's work.
double run_panel(double seconds, double &longest) {
    longest = 0;
    const double before = process_seconds();
    const auto end = steady::now() + std::chrono::duration<double>(seconds);
    auto last = steady::now();
    while (steady::now() < end) {
        poll(nullptr, 0, 5); // the rest of each step: the panel's loop would wait for events
        const auto start = steady::now();
        panelui::advance_time(std::chrono::duration<double>(start - last).count());
        last = start;
        longest = std::max(longest, std::chrono::duration<double>(steady::now() - start).count());
    }
    return process_seconds() - before;
}

int count_of(int page, int control) {
    int value = 0;
    get_ctrl_val(page, control, &value);
    return value;
}

void publishing(int page, bool on) {
    set_ctrl_attribute(page, POLL_TIMER, ATTR_ENABLED, on ? 1 : 0);
    set_ctrl_attribute(page, SAMPLE_TIMER, ATTR_ENABLED, on ? 1 : 0);
}

// Listens on 127.0.0.1:`port` and never accepts nor reads: the kernel completes a
// connection, and no answer ever comes. -1 when the port cannot be had.
int silent_listener(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main() {
    char pattern[] = "/tmp/telemetrybenchXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    mosquitto_broker broker;
    if (!broker.start(pattern)) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    const bool started = start_bench_host([&](const std::string &dir) {
        mkdir((dir + "/config").c_str(), 0700);
        mkdir((dir + "/config/veltra-panel").c_str(), 0700);
        std::ofstream(dir + "/config/veltra-panel/telemetry.ini")
            << "[Broker]\nHost = 127.0.0.1\nPort = " << broker.port() << "\nInterval = 0.1\n";
    });
    const int page = page_of("telemetry");
    if (!started || page <= 0)
        return 1;
    double longest = 0;
    const auto deadline = steady::now() + std::chrono::seconds(30);
    while (count_of(page, STATE_LAMP) != 1 && steady::now() < deadline)
        run_panel(0.1, longest);
    if (count_of(page, STATE_LAMP) != 1) {
        std::fprintf(stderr, "the panel did not connect\n");
        return 1;
    }

    // Alternate runs with and without the publisher, so that a busy neighbour on the
    // machine weighs on both alike; the figure is the median of the differences.
    const double seconds = 10, run_seconds = 5;
    const int runs = 3;
    std::vector<double> extras;
    double with_publisher = 0, without = 0;
    int published = 0;
    for (int i = 0; i < runs; ++i) {
        publishing(page, true);
        const int published_before = count_of(page, PUBLISHED_COUNT);
        const double with_run = run_panel(run_seconds, longest);
        published += count_of(page, PUBLISHED_COUNT) - published_before;
        publishing(page, false);
        const double without_run = run_panel(run_seconds, longest);
        extras.push_back(std::max(0.0, with_run - without_run) / run_seconds);
        with_publisher += with_run;
        without += without_run;
    }
    const double extra = median(extras);

    publishing(page, true);
    broker.stop();
    double stall = 0;
    run_panel(seconds, stall);
    const int dropped = count_of(page, DROPPED_COUNT);

    // Then a "broker" on the same port that takes the connection and never answers: the
    // panel's attempt waits on it (until its keep-alive gives up) on the network thread.
    const int silent = silent_listener(broker.port());
    double silent_stall = 0;
    if (silent >= 0) {
        run_panel(2 * seconds, silent_stall);
        close(silent);
    }

    char measured[96];
    const bool all_sent = published >= 0.9 * runs * run_seconds * 10;
    std::snprintf(measured, sizeof measured, all_sent ? "%.2f %%" : "%.2f %% but %d messages", extra * 100,
                  published);
    table_row(
        "Telemetry: readings published at 10 Hz to mosquitto on loopback, every page loaded, extra share "
        "of one core against the publisher's timers stopped, in %",
        measured, "1 % of one core", all_sent ? extra * 100 : std::numeric_limits<double>::infinity(), 0.5);
    std::snprintf(measured, sizeof measured, "%.2f ms", stall * 1000);
    table_row(
        "Telemetry: the longest step of the panel's clock (every page's timers) in 10 s with the broker "
        "unreachable, in ms",
        measured, "1 ms", stall * 1000, 10);
    if (silent >= 0) {
        std::snprintf(measured, sizeof measured, "%.2f ms", silent_stall * 1000);
        table_row("Telemetry: the longest step of the panel's clock (every page's timers) in 20 s with a "
                  "broker that accepts the connection and never answers, in ms",
                  measured, "1 ms", silent_stall * 1000, 10);
    }
    char note[512];
    std::snprintf(
        note, sizeof note,
        "- Telemetry: %d messages in %d runs of %.0f s at 10 Hz; %.3f s of processor time with the "
        "publisher, %.3f s without (alternate runs, the median difference taken); %d readings dropped "
        "while the broker was gone for %.0f s.",
        published, runs, run_seconds, with_publisher, without, dropped, seconds);
    bench_note(note);
    return 0;
}
