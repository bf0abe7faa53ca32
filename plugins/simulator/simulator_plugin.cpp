// The simulated instrument as a plug-in: no page; answers every device event from
// the supply model, writing each answer at exactly its declared width, and tells the
// pages to read its state once they all exist.
#include "configuration_file.h"
#include "core_events.h"
#include "device_events.h"
#include "ini_reader.h"
#include "panelui_model.h"
#include "plugin_abi.h"
#include "refusal_words.h"
#include "scpi.h"
#include "state_file.h"
#include "supply_model.h"
#include "user_dirs.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

int32_t plugin_id = -1;
send_event_fn send_event = nullptr;
const char *path = "";
std::unique_ptr<sim::supply> model;
std::unique_ptr<sim::scpi_interpreter> command_line;
bool panel_clock = false; // time from the panel model's clock instead of the wall clock
std::string state_file;
bool announced = false;     // the one REFRESH_SETTINGS has gone out
bool steps_unsaved = false; // steps stored since the state file was last written
// The state file could not be read nor renamed aside: it is never written over.
bool state_file_kept = false;
upload_tally upload;           // the run of SET_SEQ_STEP in progress
bool tripped_reported = false; // the status bar shows the protection as tripped

// The entries of the command line's error queue for what the setters refuse.
const std::string out_of_range_entry = "-222,\"Data out of range\"";
const std::string settings_conflict_entry = "-221,\"Settings conflict\"";
// A state file of the earlier layout could not be carried over: nothing is saved, so
// the next start tries again and the old state is not buried under a new one.
std::string not_carried_over;

double now() {
    if (panel_clock)
        return panelui::virtual_now();
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

template <typename T> void answer(void *data, T value) {
    if (data)
        std::memcpy(data, &value, sizeof value); // exactly the declared width
}

template <typename T> T argument(const void *data) {
    T value{};
    if (data)
        std::memcpy(&value, data, sizeof value);
    return value;
}

void answer_text(void *data, const std::string &text) {
    if (data)
        std::snprintf(static_cast<char *>(data), DEVICE_TEXT_SIZE, "%s", text.c_str());
}

// A command text from its DEVICE_TEXT_SIZE-byte buffer: up to its terminator, and
// never read past the buffer when the terminator is missing.
std::string command_text(const void *data) {
    const char *text = static_cast<const char *>(data);
    return std::string(text, strnlen(text, DEVICE_TEXT_SIZE - 1));
}

// The model holds its 16-bit settings within -32767..32767 (supply::short_range), so
// the answer never wraps and never is -32768, the mark for an unknown value.
int16_t as_int16(int32_t value) { return static_cast<int16_t>(value); }

sim::configuration read_configuration(const std::string &file) {
    sim::configuration config;
    sim::read_configuration(file, config, "simulator");
    ini_file ini;
    if (ini.read_file(file))
        if (const char *clock = ini.get_string("Simulator", "Clock"))
            panel_clock = ini_file::same_name(clock, "panel");
    return config;
}

void save() {
    if (state_file_kept) {
        std::fprintf(stderr, "simulator: not saved: %s could not be read and is kept as it is\n",
                     state_file.c_str());
        return;
    }
    if (!not_carried_over.empty()) {
        std::fprintf(stderr, "simulator: not saved: %s is not carried over yet\n", not_carried_over.c_str());
        return;
    }
    std::string error;
    if (!make_user_dir(user_state_dir(), error) || !sim::save_state(state_file, *model, &error))
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
}

void set_status(const std::string &text) {
    if (send_event)
        send_event(CORE_SET_STATUS, plugin_id, CORE_ID, const_cast<char *>(text.c_str()));
}

// What the model refused goes on the status line in the words the SCPI link uses for
// an instrument's error, with the action that caused it.
void refused_unless(bool accepted, int32_t event_id, const void *data, const std::string &entry) {
    if (!accepted)
        set_status(refusal_text(event_id, data, entry));
}

void check(sim::setting_status status, int32_t event_id, const void *data) {
    refused_unless(status == sim::setting_status::accepted, event_id, data, out_of_range_entry);
}

void apply_step(const step_record &record) {
    const bool accepted = model->set_step(record.reg, {record.volt, record.curr, record.time, record.mode}) ==
                          sim::setting_status::accepted;
    steps_unsaved = steps_unsaved || accepted;
    upload.note(record.reg, accepted ? "" : out_of_range_entry);
}

// The run of uploaded steps ended: its refused steps, if any, on the status line.
void finish_upload() {
    if (std::optional<std::string> refused = upload.finish())
        set_status(*refused);
}

// An upload stores its steps one after another: the state file is written once after
// the run of steps, when any other event arrives (at the latest CORE_SHUTDOWN), instead
// of being rewritten whole for every step.
void save_stored_steps() {
    if (!steps_unsaved)
        return;
    steps_unsaved = false;
    save();
}

void answer_step(void *data) {
    auto record = argument<step_record>(data);
    if (!model->valid_register(record.reg))
        return; // unanswered: the payload stays as the sender left it
    const sim::step &s = model->register_at(record.reg);
    auto *out = static_cast<step_record *>(data);
    out->volt = s.volt;
    out->curr = s.curr;
    out->time = s.time;
    out->mode = s.mode;
}

// Set events go through the model's setters, which refuse a value outside its range
// (a NaN or an infinity included) and change nothing, as the command line does.
event_result device_event(int32_t event_id, void *data) {
    const sim::settings &set = model->set();
    const double t = now();
    switch (event_id) {
    // output settings and readings
    case SET_VOLT_SETPOINT: check(model->set_volt_setpoint(argument<double>(data), t), event_id, data); break;
    case SET_VOLT_LIMIT: check(model->set_volt_limit(argument<double>(data)), event_id, data); break;
    case SET_VOLT_PROTECTION:
        check(model->set_volt_protection(argument<double>(data), t), event_id, data);
        break;
    case SET_CURR_SETPOINT: check(model->set_curr_setpoint(argument<double>(data)), event_id, data); break;
    case SET_CURR_LIMIT: check(model->set_curr_limit(argument<double>(data)), event_id, data); break;
    case MEASURE_VOLT: answer(data, model->measure(t).volt); break;
    case MEASURE_CURR: answer(data, model->measure(t).curr); break;
    case MEASURE_THIRD: answer(data, model->measure(t).power); break;
    case SET_OUTPUT: check(model->set_output(argument<int32_t>(data) != 0, t), event_id, data); break;
    case SET_AUX_INT: check(model->set_aux_int(argument<int32_t>(data)), event_id, data); break;
    case SET_AUX_REAL: check(model->set_aux_real(argument<double>(data)), event_id, data); break;
    case GET_VOLT_MAX: answer(data, model->config().volt_max); break;
    case GET_CURR_MAX: answer(data, model->config().curr_max); break;
    case GET_THIRD_MAX: answer(data, model->config().volt_max * model->config().curr_max); break;
    case GET_VOLT_SETPOINT: answer(data, set.volt_setpoint); break;
    case GET_VOLT_LIMIT: answer(data, set.volt_limit); break;
    case GET_VOLT_PROTECTION: answer(data, set.volt_protection); break;
    case GET_CURR_SETPOINT: answer(data, set.curr_setpoint); break;
    case GET_CURR_LIMIT: answer(data, set.curr_limit); break;
    case GET_OUTPUT: answer(data, static_cast<int16_t>(set.output ? 1 : 0)); break;
    case GET_AUX_INT: answer(data, as_int16(set.aux_int)); break;
    case GET_AUX_REAL: answer(data, set.aux_real); break;
    case GET_OUTPUT_STATE: answer(data, model->measure(t).state); break;
    // further settings
    case SET_INT_SETTING_A: check(model->set_int_a(argument<int32_t>(data)), event_id, data); break;
    case SET_INT_SETTING_B: check(model->set_int_b(argument<int32_t>(data)), event_id, data); break;
    case SET_INT_SETTING_C: check(model->set_int_c(argument<int32_t>(data)), event_id, data); break;
    case SET_SIGNAL_SELECTION: {
        auto s = argument<signal_selection>(data);
        check(model->set_signals(s.signal_1, s.signal_2, s.option), event_id, data);
        break;
    }
    case SET_INPUT_ACTION: check(model->set_input_action(argument<int32_t>(data)), event_id, data); break;
    case ACTION_COMMAND: model->clear_protection(); break;
    case READ_READINGS: {
        sim::measurement m = model->measure(t);
        readings r{m.volt, m.curr, m.power, sim::heat_sink_celsius(m)};
        answer(data, r);
        break;
    }
    case GET_INT_SETTING_A: answer(data, as_int16(set.int_a)); break;
    case GET_INT_SETTING_B: answer(data, set.int_b); break;
    case GET_INT_SETTING_C: answer(data, as_int16(set.int_c)); break;
    case GET_INT_SETTING_D: answer(data, as_int16(set.int_d)); break;
    case GET_SIGNAL_SELECTION: answer(data, set.signals); break;
    case GET_INPUT_ACTION: answer(data, set.input_action); break;
    // sequence
    case SET_SEQ_STEP: apply_step(argument<step_record>(data)); break;
    case SEQ_COMMAND: check(model->sequence_command(argument<int32_t>(data), t), event_id, data); break;
    case SET_SEQ_SWITCH:
        check(model->set_seq_switch(argument<int32_t>(data), t), event_id, data);
        break; // never re-sent
    case SET_SEQ_PARAMETER: check(model->set_seq_parameter(argument<int32_t>(data)), event_id, data); break;
    case SET_SEQ_RANGE: {
        auto range = argument<register_range>(data);
        check(model->set_seq_range(range.first, range.last), event_id, data);
        break;
    }
    case SET_SEQ_DEFAULT_TIME: check(model->set_default_time(argument<double>(data)), event_id, data); break;
    case GET_SEQ_STEP: answer_step(data); break;
    case GET_SEQ_SWITCH: answer(data, static_cast<int16_t>(set.seq_switch != 0)); break;
    case GET_SEQ_PARAMETER: answer(data, set.seq_parameter); break;
    case GET_SEQ_RANGE: answer(data, set.range); break;
    case GET_SEQ_DEFAULT_TIME: answer(data, set.default_time); break;
    case GET_STATUS: answer(data, model->status(t)); break;
    // identity, texts and setups
    case GET_INFO_TEXT: answer_text(data, model->config().info_text); break;
    case FACILITY_ACTION: model->clear_protection(); break;
    case GET_AUX_TEXT: answer_text(data, model->config().aux_text); break;
    case GET_FIRMWARE_VERSION: answer_text(data, model->config().firmware_text); break;
    case STORE_SETUP:
        if (model->store_setup(argument<int32_t>(data)) == sim::setting_status::accepted)
            save();
        else
            set_status(refusal_text(event_id, data, out_of_range_entry));
        break;
    case RECALL_SETUP:
        refused_unless(model->recall_setup(argument<int32_t>(data), t), event_id, data,
                       settings_conflict_entry);
        break;
    case GET_MODEL: answer(data, model->config().model); break;
    case QUERY_COMMAND:
        if (data) {
            sim::scpi_reply reply = command_line->execute(command_text(data), t);
            answer_text(data, reply.query || reply.failed ? reply.text : std::string());
        }
        break;
    case WRITE_COMMAND:
        if (data)
            command_line->execute(command_text(data), t);
        break;
    default: break; // REFRESH_SETTINGS and everything else: nothing to answer
    }
    return 0;
}

// Reads the configuration and the state file and builds the model.
void start(int32_t id, send_event_fn router, const char *dir) {
    plugin_id = id;
    send_event = router;
    path = dir ? dir : "";
    panel_clock = false;
    announced = false;
    steps_unsaved = false;
    upload = upload_tally{};
    tripped_reported = false;
    // The state lives in the user's state folder; one left beside the plug-in by an
    // earlier layout is carried over the first time, and stays where it was.
    state_file = user_state_dir() + "/simulator_state.ini";
    std::string carry_error;
    not_carried_over.clear();
    const std::string old_state = std::string(path) + "simulator_state.ini";
    switch (carry_over_file(old_state, state_file, carry_error)) {
    case carry_over_result::carried_over:
        std::fprintf(stderr, "simulator: carried %s over to %s\n", old_state.c_str(), state_file.c_str());
        break;
    case carry_over_result::failed:
        // Nothing is lost: the old file stays, and the next start tries again.
        std::fprintf(stderr, "simulator: could not carry %s over: %s\n", old_state.c_str(),
                     carry_error.c_str());
        not_carried_over = old_state;
        break;
    case carry_over_result::nothing_to_do: break;
    }
    sim::configuration config = read_configuration(std::string(path) + "simulator.ini");
    model = std::make_unique<sim::supply>(config);
    command_line = std::make_unique<sim::scpi_interpreter>(*model, save);
    std::string kept_aside;
    state_file_kept = false;
    if (!sim::load_state(state_file, *model, kept_aside)) {
        state_file_kept = kept_aside.empty();
        if (state_file_kept)
            std::fprintf(stderr,
                         "simulator: %s could not be read nor renamed; it is kept as it is and not "
                         "written, starting from defaults\n",
                         state_file.c_str());
        else
            std::fprintf(stderr, "simulator: %s could not be read; kept as %s, starting from defaults\n",
                         state_file.c_str(), kept_aside.c_str());
    }
}

} // namespace

extern "C" PANEL_EXPORT event_result plugin_init(int32_t id, send_event_fn router, const char *dir) {
    // Nothing escapes across the plug-in boundary: a start that fails half way leaves
    // no model, and every event is then answered 0.
    command_line.reset();
    model.reset();
    try {
        start(id, router, dir);
    } catch (...) {
        command_line.reset();
        model.reset();
        std::fprintf(stderr, "simulator: could not start; no event is answered\n");
    }
    return 0;
}

// The host creates the pages in load order and the simulator is loaded last, so its
// own CORE_CREATE_PANEL comes once every page exists: then one REFRESH_SETTINGS makes
// every page show the instrument's state instead of its panel file's defaults, after
// the status bar says the instrument is simulated.
void announce_state() {
    if (announced || !send_event)
        return;
    announced = true;
    instrument_state_report report{INSTRUMENT_SIMULATED, 0, "Simulated instrument"};
    send_event(INSTRUMENT_STATE, plugin_id, BROADCAST_ID, &report);
    send_event(REFRESH_SETTINGS, plugin_id, BROADCAST_ID, nullptr);
}

// The instrument's state for the status bar: simulated, or its protection tripped;
// sent once the pages exist, and again when the protection trips or clears.
void report_protection() {
    const bool tripped = (model->status(now()) & STATUS_OVP_TRIPPED) != 0;
    if (!announced || !send_event || tripped == tripped_reported)
        return;
    tripped_reported = tripped;
    instrument_state_report report{INSTRUMENT_PROTECTION_TRIPPED, 0,
                                   "Over-voltage protection tripped: output off"};
    if (!tripped)
        report = instrument_state_report{INSTRUMENT_SIMULATED, 0, "Simulated instrument"};
    send_event(INSTRUMENT_STATE, plugin_id, BROADCAST_ID, &report);
}

extern "C" PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t, void *data) {
    if (!model)
        return 0;
    try {
        if (event_id == CORE_SHUTDOWN)
            steps_unsaved = true; // the panel closes: the state is saved, once, whatever changed
        if (event_id != SET_SEQ_STEP) {
            save_stored_steps();
            finish_upload();
        }
        if (event_id == CORE_CREATE_PANEL)
            announce_state(); // no page: answers 0
        if (event_id < SET_VOLT_SETPOINT)
            return 0; // core events: nothing else to answer
        device_event(event_id, data);
        report_protection();
        return 0;
    } catch (...) {
        return 0; // nothing escapes across the plug-in boundary
    }
}
