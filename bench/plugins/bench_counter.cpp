// A benchmark plug-in that counts every event it receives; asked directly with
// COUNTER_QUERY it answers the count.
#include "plugin_abi.h"

constexpr int32_t COUNTER_QUERY = 0x7FFF0001;

namespace {
event_result received = 0;
}

extern "C" PANEL_EXPORT event_result plugin_init(int32_t, send_event_fn, const char *) { return 0; }

extern "C" PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t, void *) {
    if (event_id == COUNTER_QUERY)
        return received;
    ++received;
    return 0;
}
