// The telemetry publisher. Once every page exists it learns the instrument's id (its
// serial from *IDN?, or "simulated"), connects to the broker of telemetry.ini and
// publishes under <root>/<id>/: status (online; offline as the last will), readings
// on its own timer, state when a setting changes, link when the driver reports it.
// The network is libmosquitto's thread; this module runs on the UI thread only and
// takes the thread's reports on a short timer, so no page ever waits for the broker.
#include "telemetry.h"

#include "core_events.h"
#include "decimal.h"
#include "device_events.h"
#include "instrument_sampler.h"
#include "mqtt_link.h"
#include "panelui.h"
#include "plugin_skeleton.h"
#include "remote_command.h"
#include "telemetry_json.h"
#include "telemetry_settings.h"
#include "user_dirs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

plugin_base base;

constexpr int callback_list[] = {POLL_TIMER, SAMPLE_TIMER};

const plugin_profile profile{
    "%stelemetryp.uir", "Telemetry",        true,    "Unable to load the UIR file %s.",
    callback_list,      telemetry_callback, nullptr, false};

// How long the first attempt may go unanswered before the page calls the broker
// unreachable (the attempts go on).
constexpr double CONNECT_PATIENCE = 5.0;
// An instrument that did not answer *IDN? is asked again every this many polls (1 s).
constexpr int IDENTIFY_RETRY_POLLS = 10;
// Remote commands carried out per poll: a flood of them keeps the UI thread for no
// longer than this many round trips to the instrument; the rest wait for the next polls.
constexpr std::size_t COMMANDS_PER_POLL = 5;
// Commands waiting beyond this many are refused at once.
constexpr std::size_t COMMANDS_WAITING_MAX = 50;

enum class phase { idle, identifying, connecting, connected, unreachable };

telemetry_settings settings;
std::string settings_file, user_settings_file;
mqtt_link broker;
phase current = phase::idle;
std::string state_words; // the state as the page shows it
std::string id, prefix;  // "<root>/<id>/"
int published = 0, dropped = 0, accepted = 0, refused = 0;
double phase_since = 0;    // seconds on a steady clock when the phase began (the network's time)
int polls_to_identify = 0; // polls before *IDN? is asked (again)
bool remote_on = false;    // subscribed to the set topics
std::deque<mqtt_event> commands_waiting; // remote commands taken from the link, oldest first
int32_t instrument_code = 0;
std::string instrument_text;
bool link_changed = false;
bool identify_due = false; // the instrument may have changed: its serial is asked again
bool state_due = true;     // the settings are read again at the next poll
supply_state held_state;
std::string state_text;       // the newest state, published or waiting to be
bool state_published = false; // state_text has gone to the broker since it connected

double clock_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void set_status(const std::string &text) { plugin_set_status(base, text); }

void enter(phase p, std::string words) {
    current = p;
    state_words = std::move(words);
    phase_since = clock_now();
}

std::string broker_address() { return settings.host + ":" + std::to_string(settings.port); }

// ---- the page ----

// Whether remote commands are taken now, and if not, why: the settings decide first,
// then whether the plug-in runs and is subscribed.
std::string remote_words() {
    if (!settings.allow_remote)
        return "off (Allow = no in telemetry.ini)";
    if (!is_authenticated(settings))
        return "refused: the connection is not authenticated (set Username and PasswordFile, or CAFile "
               "with CertFile and KeyFile)";
    if (remote_on)
        return "on: " + prefix + "set/voltage, set/current, set/output";
    switch (current) {
    case phase::idle: return "off: telemetry is not running";
    case phase::connected: return "not subscribed yet";
    default: return "off until the broker is connected";
    }
}

void show() {
    const int panel = base.panel;
    if (panel <= 0)
        return;
    std::string broker = settings.host.empty() ? "(none set)" : broker_address();
    if (!settings.host.empty() && !settings.ca_file.empty())
        broker += ", TLS";
    if (!settings.host.empty() && !settings.username.empty())
        broker += ", with login";
    set_ctrl_val(panel, BROKER_TEXT, broker.c_str());
    set_ctrl_val(panel, STATE_LAMP, current == phase::connected ? 1 : 0);
    set_ctrl_val(panel, STATE_TEXT, state_words.c_str());
    const std::string topics = prefix.empty() ? "" : prefix + "status, readings, state, link";
    set_ctrl_val(panel, TOPIC_TEXT, topics.c_str());
    set_ctrl_val(panel, PUBLISHED_COUNT, published);
    set_ctrl_val(panel, DROPPED_COUNT, dropped);
    set_ctrl_val(panel, ACCEPTED_COUNT, accepted);
    set_ctrl_val(panel, REFUSED_COUNT, refused);
    set_ctrl_val(panel, REMOTE_TEXT, remote_words().c_str());
}

// ---- the instrument ----

// A topic level made of the serial: letters, digits, '-', '_' and '.' stay, any other
// byte becomes '_', so no serial can reach into another topic or a wildcard.
std::string topic_level(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
    }
    return out;
}

// The instrument's id: "simulated" for the simulated instrument, else the serial of
// its *IDN? answer (maker, model, serial, firmware). Empty while it does not answer.
std::string identify() {
    if (instrument_code == INSTRUMENT_SIMULATED)
        return "simulated";
    char text[DEVICE_TEXT_SIZE] = "*IDN?";
    plugin_broadcast(base, QUERY_COMMAND, text);
    text[sizeof text - 1] = '\0';
    const std::string answer = text;
    if (answer.empty() || answer == "*IDN?")
        return {};
    std::size_t first = answer.find(','),
                second = first == std::string::npos ? first : answer.find(',', first + 1);
    if (second == std::string::npos)
        return "unnamed";
    const std::size_t end = answer.find(',', second + 1);
    std::string serial =
        answer.substr(second + 1, end == std::string::npos ? std::string::npos : end - second - 1);
    serial.erase(0, serial.find_first_not_of(' '));
    serial.erase(serial.find_last_not_of(" \r\n") + 1);
    return serial.empty() || serial == "0" ? "unnamed" : topic_level(serial);
}

double ask_real(int32_t event_id) {
    double value = UNKNOWN_REAL;
    plugin_broadcast(base, event_id, &value);
    return value;
}

supply_state read_state() {
    supply_state s;
    s.volt_setpoint = ask_real(GET_VOLT_SETPOINT);
    s.volt_limit = ask_real(GET_VOLT_LIMIT);
    s.volt_protection = ask_real(GET_VOLT_PROTECTION);
    s.curr_setpoint = ask_real(GET_CURR_SETPOINT);
    s.curr_limit = ask_real(GET_CURR_LIMIT);
    int16_t output = UNKNOWN_INT16;
    plugin_broadcast(base, GET_OUTPUT, &output);
    s.output = output;
    s.protection_tripped = instrument_code == INSTRUMENT_PROTECTION_TRIPPED ? 1
                           : instrument_code == 0                           ? -1
                                                                            : 0;
    return s;
}

// The lower of two maxima, either of which may be unknown.
double lower_known(double a, double b) {
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::min(a, b);
}

// ---- publishing ----

// True when the message went to the library's queue (and is counted).
bool publish(const std::string &level, const std::string &payload, int qos, bool retain) {
    if (!broker.publish(prefix + level, payload, qos, retain))
        return false;
    ++published;
    return true;
}

void publish_state_if_new() {
    if (current != phase::connected || state_published)
        return;
    if (publish("state", state_text, 1, true))
        state_published = true;
}

void publish_link() {
    if (current != phase::connected)
        return;
    publish("link", link_json(instrument_code, instrument_text), 1, true);
    link_changed = false;
}

void reread_state() {
    state_due = false;
    const std::string text = state_json(read_state());
    if (text != state_text) {
        state_text = text;
        state_published = false;
    }
    publish_state_if_new();
}

void sample() {
    if (!broker.is_open())
        return;
    // Disconnected, the reading would go nowhere: it is counted dropped, the instrument not asked.
    if (current != phase::connected || !broker.connected()) {
        ++dropped;
        return;
    }
    if (!publish("readings", readings_json(take_instrument_sample(base)), 0, false))
        ++dropped;
}

// ---- remote commands ----

void answer_remote(const std::string &setting, const remote_decision &d) {
    // "remote" and where it came from lead, so a long reason cannot push them off the line.
    const std::string where = "remote (broker " + broker_address() + ", " + prefix + "set/" + setting + "): ";
    ++(d.accepted ? accepted : refused);
    set_status(where + (d.accepted ? "" : "refused: ") + d.description);
    publish("set/result", (d.accepted ? "accepted: " : "refused: ") + d.description, 1, false);
}

// The instrument's driver reported that it does not reach the instrument now.
bool instrument_unreachable() {
    return instrument_code == INSTRUMENT_NOT_ANSWERING || instrument_code == INSTRUMENT_DISCONNECTED;
}

// The same words the instrument link puts on the status line for a command it cannot send.
constexpr const char *NOT_CONNECTED = "not sent: instrument not connected";

remote_decision decide(const mqtt_event &e, const std::string &setting) {
    // A retained command would be carried out again on every connect, long after it was
    // meant: it is refused, and the sender told to publish it unretained.
    if (e.retained)
        return refusal("a retained command is not carried out (it would be again on every connect); "
                       "publish it without retain: not sent");
    if (instrument_unreachable())
        return refusal(NOT_CONNECTED);
    remote_limits limits;
    limits.volt_max = lower_known(ask_real(GET_VOLT_LIMIT), ask_real(GET_VOLT_MAX));
    limits.curr_max = lower_known(ask_real(GET_CURR_LIMIT), ask_real(GET_CURR_MAX));
    return e.too_long ? check_remote_command(setting, std::string(REMOTE_PAYLOAD_MAX + 1, ' '), limits)
                      : check_remote_command(setting, e.payload, limits);
}

void remote_command(const mqtt_event &e) {
    const std::string set_prefix = prefix + "set/";
    if (!remote_on || e.topic.compare(0, set_prefix.size(), set_prefix) != 0 ||
        e.topic == set_prefix + "result")
        return;
    const std::string setting = e.topic.substr(set_prefix.size());
    remote_decision d = decide(e, setting);
    if (d.accepted) {
        // The same device events the pages send; then every page reads the instrument again.
        double value = d.value;
        int32_t output = d.output;
        plugin_broadcast(base, d.event_id, d.event_id == SET_OUTPUT ? static_cast<void *>(&output) : &value);
        plugin_broadcast(base, REFRESH_SETTINGS, nullptr);
        state_due = true;
        // The driver reports a link that fell while it sent: the command did not arrive.
        if (instrument_unreachable())
            d = refusal(NOT_CONNECTED);
    }
    answer_remote(setting, d);
}

void take_command(const mqtt_event &e) {
    if (commands_waiting.size() < COMMANDS_WAITING_MAX) {
        commands_waiting.push_back(e);
        return;
    }
    const std::string set_prefix = prefix + "set/";
    if (remote_on && e.topic.compare(0, set_prefix.size(), set_prefix) == 0)
        answer_remote(
            e.topic.substr(set_prefix.size()),
            refusal("more than " + std::to_string(COMMANDS_WAITING_MAX) + " commands are waiting: not sent"));
}

void carry_out_commands() {
    for (std::size_t n = 0; n < COMMANDS_PER_POLL && !commands_waiting.empty(); ++n) {
        const mqtt_event e = std::move(commands_waiting.front());
        commands_waiting.pop_front();
        remote_command(e);
    }
}

void start_remote() {
    remote_on = false;
    if (!settings.allow_remote || !is_authenticated(settings))
        return;
    remote_on = broker.subscribe(prefix + "set/voltage", 1) && broker.subscribe(prefix + "set/current", 1) &&
                broker.subscribe(prefix + "set/output", 1);
}

// ---- the connection ----

void start_link() {
    prefix = settings.topic + "/" + id + "/";
    mqtt_options o;
    o.host = settings.host;
    o.port = settings.port;
    o.client_id = settings.client_id.empty() ? "veltra-" + id : settings.client_id;
    o.ca_file = settings.ca_file;
    o.cert_file = settings.cert_file;
    o.key_file = settings.key_file;
    o.will_topic = prefix + "status";
    if (!settings.username.empty()) {
        std::string error;
        if (!read_password_file(settings.password_file, o.password, error)) {
            enter(phase::idle, "not started: " + error);
            return;
        }
        o.username = settings.username;
    }
    std::string error;
    const bool opened = broker.open(o, error);
    std::fill(o.password.begin(), o.password.end(), '\0');
    if (!opened) {
        enter(phase::idle, "not started: " + error);
        return;
    }
    enter(phase::connecting, "connecting to " + broker_address());
    if (base.panel > 0)
        set_ctrl_attribute(base.panel, SAMPLE_TIMER, ATTR_ENABLED, 1);
}

void on_connected() {
    enter(phase::connected, "connected to " + broker_address());
    publish("status", "online", 1, true);
    publish_link();
    state_published = false;
    state_due = true;
    start_remote();
}

void take_reports() {
    for (const mqtt_event &e : broker.take_events()) {
        switch (e.kind) {
        case mqtt_event::connected: on_connected(); break;
        case mqtt_event::refused:
            remote_on = false;
            enter(phase::unreachable,
                  "broker refused the connection: " + mqtt_refusal_words(e.code) + ", retrying");
            break;
        case mqtt_event::lost:
            remote_on = false;
            if (current == phase::connected || current == phase::connecting)
                enter(phase::unreachable, "broker unreachable: " + mqtt_error_words(e.code) + ", retrying");
            break;
        case mqtt_event::message: take_command(e); break;
        }
    }
    // A connection can come and go between two polls: what counts is where it is now.
    if (current == phase::connected && !broker.connected()) {
        remote_on = false;
        enter(phase::unreachable, "broker unreachable: the connection was lost, retrying");
    }
    if (current == phase::connecting) {
        if (clock_now() - phase_since > CONNECT_PATIENCE)
            enter(phase::unreachable,
                  "broker unreachable: no answer from " + broker_address() + ", retrying");
    }
}

// Another instrument (another serial) takes the topics of its own: the old id is told
// offline, and a new connection (its client id and last will follow the id) says online.
void identify_again() {
    identify_due = false;
    const std::string now = identify();
    if (now.empty() || now == id)
        return;
    broker.close("offline");
    remote_on = false;
    id = now;
    state_published = false;
    state_due = true;
    link_changed = true;
    start_link();
}

void poll() {
    if (current == phase::identifying && polls_to_identify-- <= 0) {
        polls_to_identify = IDENTIFY_RETRY_POLLS;
        id = identify();
        if (!id.empty())
            start_link();
    }
    if (identify_due && current != phase::identifying && broker.is_open())
        identify_again();
    if (broker.is_open()) {
        take_reports();
        carry_out_commands();
        if (link_changed)
            publish_link();
        if (state_due)
            reread_state();
        publish_state_if_new();
    }
    show();
}

// ---- entry points ----

void read_settings() {
    std::string problem;
    settings_file = std::string(base.path) + "telemetry.ini";
    user_settings_file = user_config_dir() + "/telemetry.ini";
    if (!read_telemetry_settings(settings_file, user_settings_file, settings, problem)) {
        settings.host.clear();
        enter(phase::idle, "idle: " + problem);
        return;
    }
    if (settings.host.empty()) {
        enter(phase::idle, "idle: no broker set (Host in telemetry.ini)");
        return;
    }
    enter(phase::identifying, "waiting for the instrument's serial (*IDN?)");
}

int create_page(const void *parent) {
    plugin_create_page(base, profile, parent);
    if (base.panel > 0) {
        set_ctrl_attribute(base.panel, SAMPLE_TIMER, ATTR_INTERVAL, settings.interval);
        set_ctrl_attribute(base.panel, POLL_TIMER, ATTR_ENABLED, current == phase::idle ? 0 : 1);
        show();
    }
    return base.panel;
}

bool instrument_present(int32_t code) {
    return code == INSTRUMENT_SIMULATED || code == INSTRUMENT_CONNECTED ||
           code == INSTRUMENT_PROTECTION_TRIPPED;
}

void note_instrument_state(const void *data) {
    if (!data)
        return;
    const auto *report = static_cast<const instrument_state_report *>(data);
    const int32_t before = instrument_code;
    const std::string text_before = instrument_text;
    instrument_code = report->state;
    instrument_text.assign(report->text, strnlen(report->text, sizeof report->text));
    link_changed = true;
    state_due = true;
    // The link came back, or now reaches another instrument: it may be another one, whose
    // serial the topics must follow. Asked at the next poll, outside the sender's call.
    if (instrument_present(instrument_code) && (before != instrument_code || text_before != instrument_text))
        identify_due = true;
}

event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_TEST: return plugin_core_test(base, profile);
    case CORE_CREATE_PANEL: return create_page(data);
    case CORE_SHUTDOWN: broker.close("offline"); return 0;
    case INSTRUMENT_STATE: note_instrument_state(data); return 0;
    case SET_VOLT_SETPOINT:
    case SET_VOLT_LIMIT:
    case SET_VOLT_PROTECTION:
    case SET_CURR_SETPOINT:
    case SET_CURR_LIMIT:
    case SET_OUTPUT:
    case RECALL_SETUP:
    case REFRESH_SETTINGS:
    case WRITE_COMMAND:
    case FACILITY_ACTION:
        state_due = true; // read again at the next poll, outside the sender's call
        return 0;
    default: return 0;
    }
}

} // namespace

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] {
        plugin_store_init(base, plugin_id, send_event, path);
        broker.close("");
        id.clear();
        prefix.clear();
        published = dropped = accepted = refused = 0;
        remote_on = false;
        commands_waiting.clear();
        instrument_code = 0;
        instrument_text.clear();
        link_changed = false;
        identify_due = false;
        state_due = true;
        state_text.clear();
        state_published = false;
        polls_to_identify = 0;
        read_settings();
    });
}

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int telemetry_callback(int, int control, int event, void *, int, int) {
    plugin_guarded([&] {
        if (event != EVENT_TIMER_TICK)
            return;
        if (control == POLL_TIMER)
            poll();
        else if (control == SAMPLE_TIMER)
            sample();
    });
    return 0;
}
