// Full refresh: REFRESH_SETTINGS broadcast through the real host core to every page
// and the simulator, against the same number of bare requests the simulator answers.
#include "bench_host.h"
#include "device_events.h"
#include "ratio_table.h"

namespace {

long events_per_refresh = 0;

void full_refresh(benchmark::State &state) {
    send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr); // warm the step cache
    const long before = events_counted();
    send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr);
    events_per_refresh = events_counted() - before;
    for (auto _ : state)
        send_event(REFRESH_SETTINGS, CORE_ID, BROADCAST_ID, nullptr);
    state.counters["events"] = static_cast<double>(events_per_refresh);
}

void bare_requests(benchmark::State &state) {
    double answer = 0;
    for (auto _ : state)
        for (long i = 0; i < events_per_refresh; ++i) {
            send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &answer);
            benchmark::DoNotOptimize(answer);
        }
}

BENCHMARK(full_refresh);
BENCHMARK(bare_requests);

} // namespace

int main(int argc, char **argv) {
    if (!start_bench_host())
        return 1;
    benchmark::Initialize(&argc, argv);
    time_collector collected;
    benchmark::RunSpecifiedBenchmarks(&collected);
    const double refresh = collected.nanoseconds["full_refresh"],
                 bare = collected.nanoseconds["bare_requests"];
    table_row("Full refresh (" + std::to_string(events_per_refresh) + " events) vs as many bare requests",
              nanos(refresh), nanos(bare), refresh / bare, 2.0);
    benchmark::Shutdown();
}
