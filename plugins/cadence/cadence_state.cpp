/*
 * Keeps the page's one state object and derives answers from it on each call, so the model and
 * firmware rules hold only after both values have been read from the instrument.
 */
#include "cadence_state.h"

#include "model_rules.h"

namespace {
cadence_state state;
} // namespace

cadence_state &cadence() { return state; }

bool cacheable(int reg) { return reg >= FIRST_CACHED_REGISTER && reg <= LAST_CACHED_REGISTER; }

// Unchecked index: register 11 gives entry 0 and 253 gives 242, so test cacheable() first.
cached_step &cached(int reg) { return state.step_cache[reg - FIRST_CACHED_REGISTER]; }

void store_step(const step_record &record) {
    if (!cacheable(record.reg))
        return;
    cached_step &entry = cached(record.reg);
    entry.defined = true;
    entry.volt = record.volt;
    entry.curr = record.curr;
    entry.time = record.time;
    // Keeps the low byte as signed: 0x103 becomes 3, 0xFF becomes -1.
    entry.mode = static_cast<int8_t>(record.mode & 0xFF);
}

void forget_steps() {
    // Old values stay in place, so an entry means nothing unless defined is set.
    for (cached_step &entry : state.step_cache)
        entry.defined = false;
}

bool is_early_model() { return ::is_early_model(state.model_number); }

bool is_sequence_capable() { return ::is_sequence_capable(state.model_number, state.firmware_version); }

bool command_toggle_allowed() {
    return is_early_model() ? state.firmware_version >= 1.003 : state.firmware_version >= 3.001;
}

int fallback_mode() { return is_early_model() ? 0 : 3; }

bool mode_allowed(int mode) { return is_early_model() ? mode >= 0 && mode <= 2 : mode >= 2 && mode <= 5; }

step_record empty_step(int reg) {
    step_record record{};
    record.reg = reg;
    record.mode = fallback_mode();
    return record;
}

void broadcast(int32_t event_id, void *data) { plugin_broadcast(state.base, event_id, data); }
