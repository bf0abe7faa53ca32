// The sequence page's state, its step cache and the capability rules that follow
// from the instrument's model number and firmware version.
#pragma once

#include "device_records.h"
#include "plugin_skeleton.h"

#include <cstdint>

constexpr int FIRST_CACHED_REGISTER = 11;
constexpr int LAST_CACHED_REGISTER = 253;
constexpr int CACHED_STEPS = LAST_CACHED_REGISTER - FIRST_CACHED_REGISTER + 1; // 243

struct cached_step {
    bool defined = false;
    double volt = 0, curr = 0, time = 0;
    int8_t mode = 0; // the low byte of the record's mode
};

struct cadence_state {
    plugin_base base;
    double firmware_version = 0.0;
    int32_t model_number = 0;
    bool page_shown = false;
    bool blink_phase = false;
    bool passing_on_switch = false; // a SET_SEQ_SWITCH notice is being passed on
    int32_t link_state = 0;         // the last INSTRUMENT_STATE code
    bool link_changed = false;      // it changed since the last refresh: the cache is stale
    cached_step step_cache[CACHED_STEPS];
};

// The one state of the plug-in.
cadence_state &cadence();

// Registers 11..253 have a cache entry; others are never cached.
bool cacheable(int reg);
// The entry of a cacheable register.
cached_step &cached(int reg);
// Caches a step (mode cut to its low byte); a register without an entry is ignored.
void store_step(const step_record &record);
void forget_steps();

bool is_early_model();
bool is_sequence_capable();    // early model, or firmware 3.001 or more
bool command_toggle_allowed(); // early from 1.003, later from 3.001
int fallback_mode();           // 0 on early models, 3 on later ones
bool mode_allowed(int mode);   // 0..2 on early models, 2..5 on later ones

// A GET_SEQ_STEP record for `reg`, zeroed and preset with the fallback mode, so an
// unanswered request reads as an empty step.
step_record empty_step(int reg);

void broadcast(int32_t event_id, void *data);
