// The calling contract between panelhost and its plug-in modules.
//
// Every exchange between modules is an event routed by the host's send_event and
// delivered to a handle_event entry point, synchronously, on the one UI thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Module index: 0..count-1 are plug-ins in load order.
#define CORE_ID (-1)      // the host core, as sender and as target
#define BROADCAST_ID (-2) // target only: host core first, then every plug-in but the sender

// Result of an event. Wide enough for a pointer: CORE_TRANSLATE and
// CORE_SET_LANGUAGE return text pointers in it. 0 when an event is not handled.
typedef intptr_t event_result;

// The host's router. `data` is owned by the sender for the duration of the call;
// no handler keeps the pointer after returning. A broadcast always returns 0, so
// answers to requests travel back through `data`. A target outside -2..count-1
// answers 0 and calls nothing.
typedef event_result (*send_event_fn)(int32_t event_id, int32_t source_id, int32_t target_id, void *data);

// A plug-in's handler (export "handle_event", optional). Returns the event's
// result, 0 for every event it does not handle. Must not let an exception escape.
typedef event_result (*handle_event_fn)(int32_t event_id, int32_t source_id, void *data);

// A plug-in's initialiser (export "plugin_init", required). Called once, right after
// loading and before any event reaches the plug-in. `path` is the plug-in's own
// directory ending in '/', owned by the host, valid and unchanged for the whole run:
// plug-ins keep the pointer instead of copying the text. The result is ignored.
typedef event_result (*plugin_init_fn)(int32_t plugin_id, send_event_fn send_event, const char *path);

#if defined(__GNUC__)
#define PANEL_EXPORT __attribute__((visibility("default")))
#else
#define PANEL_EXPORT
#endif

#ifdef __cplusplus
}
#endif
