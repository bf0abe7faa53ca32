// The SCPI link against veltra-sim on loopback TCP: one query through the link (the
// real host core, the essentials page and the link) against the same query and reply
// on a bare Asio socket on the link's own connection; and the essentials full refresh
// over the link against as many bare round trips.
#include "bench_host.h"
#include "core_events.h"
#include "device_events.h"
#include "modules.h"
#include "ratio_table.h"
#include "veltra_sim_process.h"

#include <asio.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

veltra_sim_process sim;
std::optional<asio::io_context> io;
std::optional<asio::ip::tcp::socket> bare;
std::string input;
long round_trips_per_refresh = 0;

// The link's connection to veltra-sim: the one descriptor of this process whose peer
// is the server's port.
int link_connection() {
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == sim.port())
            return fd;
    }
    return -1;
}

bool start_link_host() {
    char pattern[] = "/tmp/panellinkbenchXXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0)
        return false;
    const std::string dir = std::string(pattern) + "/";
    // The user's own folders stay out of it: no list or link settings of theirs.
    setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "state").c_str(), 1);
    std::ofstream(dir + "sim.ini") << "[Simulator]\nNoise = 0\n";
    if (!sim.listen(0, dir + "sim.ini", dir + "state.ini"))
        return false;
    const std::string link_dir = get_project_dir() + "/plugins/bench_link/";
    std::ofstream(link_dir + "scpi_link.ini")
        << "[Link]\nAddress = tcp:127.0.0.1:" << sim.port() << "\nTimeout = 5\nCommandMap = veltra.map\n";
    if (system("mkdir -p plugins") != 0)
        return false;
    std::ofstream("plugins/plugins.ini")
        << "[essentials]\nDirectory = essentials\nModule = essentials.so\n"
           "[scpi_link]\nDirectory = bench_link\nModule = scpi_link.so\n"
           "[counter]\nDirectory = bench_counter\nModule = bench_counter.so\n";
    const std::string main_panel = get_project_dir() + "/corep.uir";
    if (host_start(main_panel.c_str()) != 0)
        return false;
    // The bare socket works on a duplicate of the link's descriptor: the same
    // connection, used by one side at a time.
    const int fd = link_connection();
    if (fd < 0)
        return false;
    io.emplace();
    bare.emplace(*io);
    bare->assign(asio::ip::tcp::v4(), ::dup(fd));
    return true;
}

void bare_round_trip() {
    static const std::string query = "VOLT?\n";
    asio::write(*bare, asio::buffer(query));
    size_t n = asio::read_until(*bare, asio::dynamic_buffer(input), '\n');
    input.erase(0, n);
}

void query_through_link(benchmark::State &state) {
    double answer = 0;
    for (auto _ : state) {
        send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &answer);
        benchmark::DoNotOptimize(answer);
    }
}

void query_on_bare_socket(benchmark::State &state) {
    for (auto _ : state)
        bare_round_trip();
}

void full_refresh_over_link(benchmark::State &state) {
    const long before = events_counted();
    send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr);
    round_trips_per_refresh = events_counted() - before - 1; // the page's requests, not the refresh
    for (auto _ : state)
        send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr);
    state.counters["round_trips"] = static_cast<double>(round_trips_per_refresh);
}

void bare_round_trips(benchmark::State &state) {
    for (auto _ : state)
        for (long i = 0; i < round_trips_per_refresh; ++i)
            bare_round_trip();
}

BENCHMARK(query_through_link);
BENCHMARK(query_on_bare_socket);
BENCHMARK(full_refresh_over_link);
BENCHMARK(bare_round_trips);

} // namespace

// The machine is shared: a figure and its baseline are measured in alternation, so
// that a burst of load falls on both, and the medians are compared.
struct pair_of_medians {
    double measured, baseline;
};

template <typename Measured, typename Baseline>
pair_of_medians interleaved(int rounds, Measured m, Baseline b) {
    using clock = std::chrono::steady_clock;
    std::vector<double> ms, bs;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = clock::now();
        m();
        auto t1 = clock::now();
        b();
        auto t2 = clock::now();
        ms.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        bs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    return {median(ms), median(bs)};
}

int main(int argc, char **argv) {
    if (!start_link_host()) {
        std::fprintf(stderr, "link_bench: veltra-sim or the host did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    time_collector collected;
    benchmark::RunSpecifiedBenchmarks(&collected);
    double answer = 0;
    const pair_of_medians query = interleaved(
        20000, [&] { send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &answer); }, bare_round_trip);
    table_row("A query through the SCPI link vs the same round trip on a bare socket on its connection "
              "(loopback, veltra-sim; medians of alternate runs)",
              nanos(query.measured), nanos(query.baseline), query.measured / query.baseline, 1.2);
    const pair_of_medians refresh = interleaved(
        2000, [] { send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr); },
        [] {
            for (long i = 0; i < round_trips_per_refresh; ++i)
                bare_round_trip();
        });
    table_row("Essentials full refresh over the link vs its " + std::to_string(round_trips_per_refresh) +
                  " bare round trips (medians of alternate runs)",
              nanos(refresh.measured), nanos(refresh.baseline), refresh.measured / refresh.baseline, 1.3);
    benchmark::Shutdown();
    sim.stop();
}
