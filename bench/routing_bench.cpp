// Routing: one broadcast through send_event to eight modules whose handle_event
// returns at once, against the same eight calls made directly.
#include "core_data.h"
#include "ratio_table.h"

namespace {

event_result returns_at_once(int32_t, int32_t, void *data) {
    // Marks the argument as used, so the handler's otherwise empty body still has to receive it.
    benchmark::DoNotOptimize(data);
    return 0;
}

handle_event_fn handlers[8];

void broadcast(benchmark::State &state) {
    reset_core_data();
    for (int i = 0; i < 8; ++i)
        core_data.plugins[i].handle_event = returns_at_once;
    // Raised once all eight slots have a handler, so the count never covers an unset one.
    core_data.plugin_count = 8;
    double payload = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(send_event(0x10006, -1, BROADCAST_ID, &payload));
}

void direct(benchmark::State &state) {
    for (auto &h : handlers)
        h = returns_at_once;
    // Lets the array's address escape, so the compiler cannot assume which function the pointers
    // hold and inline the calls below.
    benchmark::DoNotOptimize(handlers);
    double payload = 0;
    for (auto _ : state)
        for (handle_event_fn h : handlers)
            benchmark::DoNotOptimize(h(0x10006, -1, &payload));
}

BENCHMARK(broadcast);
BENCHMARK(direct);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    time_collector collected;
    benchmark::RunSpecifiedBenchmarks(&collected);
    // The keys are the function names that BENCHMARK registers; renaming a function means changing
    // its key here.
    const double routed = collected.nanoseconds["broadcast"], bare = collected.nanoseconds["direct"];
    table_row("Routing: a broadcast to 8 modules vs 8 direct calls", nanos(routed), nanos(bare),
              routed / bare, 1.5);
    benchmark::Shutdown();
}
