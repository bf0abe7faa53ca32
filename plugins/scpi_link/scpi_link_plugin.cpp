// The SCPI link: answers every device event by the command its command map names,
// sent to the instrument at the address of scpi_link.ini. A request waits at most the
// timeout; after a failure the link is down, requests fail at once (their payloads
// stay as preset) and the Connection page's timer tries to reconnect every 2 s, step
// by step on its ticks, never waiting. Each connection, once the pages exist, is
// followed by REFRESH_SETTINGS so that every page shows the instrument's real state
// (and the pages' creation too, so that they show unknown while there is none).
#include "scpi_link.h"

#include "command_map.h"
#include "core_events.h"
#include "decimal.h"
#include "device_events.h"
#include "durable_file.h"
#include "ini_reader.h"
#include "layered_ini.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_skeleton.h"
#include "refusal_words.h"
#include "transport.h"
#include "user_dirs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double RECONNECT_INTERVAL = 2.0;  // seconds between reconnection attempts
constexpr double ERROR_POLL_INTERVAL = 1.0; // seconds between reads of the error queue
constexpr double IDLE_CHECK_INTERVAL = 2.0; // seconds without a request before the idle check
constexpr int ERRORS_PER_POLL = 4;
constexpr double DEFAULT_SETTINGS_POLL = 5.0;  // seconds between re-reads of every setting
constexpr double CHANGED_CHECK_INTERVAL = 2.0; // seconds between reads of the map's Changed

plugin_base base;

constexpr int callback_list[] = {ADDRESS, CONNECT_BUTTON, DISCONNECT_BUTTON, LINK_TIMER};

const plugin_profile profile{"%sscpi_linkp.uir",
                             "Connection",
                             true,
                             "Unable to load the UIR file %s.",
                             callback_list,
                             scpi_link_callback,
                             scpi_link_panel_callback,
                             false};

// The configuration: the installed settings, and the user's own file over them, where
// an address the operator enters is saved (the installed tree may be read-only).
std::string settings_file;
std::string user_settings_file;
std::string address_text;
std::optional<link_address> address;
transport::duration timeout = std::chrono::seconds(1);
bool panel_clock = false;
double settings_poll = DEFAULT_SETTINGS_POLL; // 0: off
command_map commands;

// The instrument.
transport instrument;
// opening: connect_now() waits for the connection and its identity (the window stays
// alive); connecting: a background attempt, made step by step on the timer's ticks.
enum class link_state { up, down, connecting, opening, closed } state = link_state::closed;
double last_attempt = -1e9;
// The background attempt in progress (state connecting): its end, on the plug-in's
// clock, and whether the identity query has gone out.
double attempt_deadline = 0;
bool identify_sent = false;
double last_error_poll = -1e9;
std::string identity;
std::string last_error;
std::string state_text;
bool page_created = false;
bool page_visible = false;
double last_exchange = 0;                   // when a request last reached the instrument
bool refresh_due = false;                   // the link went down: the pages re-read at the next tick
std::string down_since;                     // "HH:MM:SS" of the wall clock when the link went down
instrument_state_report reported{0, 0, ""}; // the state the status bar shows
upload_tally upload;                        // the run of SET_SEQ_STEP in progress
double last_settings_refresh = 0;           // when the pages last re-read every setting
double last_changed_check = 0;              // when the map's Changed query was last asked
bool protection_tripped = false;            // the status word's STATUS_OVP_TRIPPED, last read

double now() {
    if (panel_clock)
        return panelui::virtual_now();
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

void set_status(const std::string &text) { plugin_set_status(base, text); }

void show() {
    if (base.panel <= 0)
        return;
    set_ctrl_val(base.panel, LINK_LAMP, state == link_state::up ? 1 : 0);
    set_ctrl_val(base.panel, LINK_STATE, state_text.c_str());
    set_ctrl_val(base.panel, IDENTITY, identity.c_str());
    set_ctrl_val(base.panel, LAST_ERROR, last_error.c_str());
}

// The wall clock's "HH:MM:SS" now, local time.
std::string time_of_day() {
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    localtime_r(&t, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &parts);
    return text;
}

// "VELTRA MODEL 7" from "VELTRA,MODEL 7,SIM-0001,3.1": maker and model, as *IDN? gives them.
std::string instrument_name() {
    const std::size_t maker = identity.find(',');
    if (maker == std::string::npos)
        return identity;
    const std::size_t model = identity.find(',', maker + 1);
    return identity.substr(0, maker) + " " + identity.substr(maker + 1, model - maker - 1);
}

// The instrument's state for the status bar (INSTRUMENT_STATE), sent on every change.
void report_instrument_state() {
    instrument_state_report now{INSTRUMENT_DISCONNECTED, 0, ""};
    std::string words = "Disconnected";
    if (state == link_state::up && protection_tripped) {
        now.state = INSTRUMENT_PROTECTION_TRIPPED;
        words = "Over-voltage protection tripped: output off";
    } else if (state == link_state::up) {
        now.state = INSTRUMENT_CONNECTED;
        words = instrument_name() + " at " + address_text;
    } else if (state == link_state::opening) {
        now.state = INSTRUMENT_CONNECTING;
        words = "Connecting to " + address_text;
    } else if (state != link_state::closed && address) {
        now.state = INSTRUMENT_NOT_ANSWERING;
        words = "Not answering since " + down_since + ", retrying";
    } else if (state != link_state::closed) {
        words = "Disconnected: not an address: " + address_text;
    }
    std::snprintf(now.text, sizeof now.text, "%s", words.c_str());
    if (now.state == reported.state && std::strcmp(now.text, reported.text) == 0)
        return;
    reported = now;
    plugin_broadcast(base, INSTRUMENT_STATE, &now);
}

// A new state: shown on the page, and on the status line once the pages exist (a
// repeated text, such as each failed reconnection, only once).
void report(link_state new_state, const std::string &text) {
    const bool changed = text != state_text;
    if (new_state == link_state::up || new_state == link_state::closed)
        down_since.clear(); // up, or closed on purpose
    else if (new_state == link_state::down && down_since.empty())
        down_since = time_of_day();
    // Going down or closed from up: every page shows unknown, at the next tick of the
    // link's timer (not inside the request of the page that found it).
    if (state == link_state::up && new_state != link_state::up)
        refresh_due = true;
    state = new_state;
    state_text = text;
    show();
    if (changed && page_created)
        set_status(text);
    report_instrument_state();
}

void mark_down(const std::string &reason) {
    instrument.close();
    last_attempt = now();
    report(link_state::down, "Instrument link down: " + address_text + ": " + reason);
}

using steady = std::chrono::steady_clock;

// What one request or one operator action may wait for the instrument, in all: one
// timeout, however many exchanges it takes.
steady::time_point deadline_from_now() { return steady::now() + timeout; }

// One exchange: the command, and its reply line when `reply` is given, both before
// `deadline`. A transport failure takes the link down.
bool exchange(const std::string &command, std::string *reply, steady::time_point deadline) {
    auto left = [&] {
        return std::max<transport::duration>(deadline - steady::now(), transport::duration::zero());
    };
    std::string reason;
    instrument.discard_input(); // a late or extra reply line must not answer this command
    if (!instrument.write_line(command, left(), reason) ||
        (reply && !instrument.read_line(*reply, left(), reason))) {
        mark_down(reason);
        return false;
    }
    last_exchange = now();
    return true;
}

// The protection state from a status word the instrument gave.
void note_status_word(int32_t word) {
    protection_tripped = (word & STATUS_OVP_TRIPPED) != 0;
    report_instrument_state();
}

// Reads the status word (the map's GET_STATUS), for the protection state.
void read_protection(steady::time_point deadline) {
    int32_t which = 2;
    std::optional<std::string> command = commands.command_for(GET_STATUS, &which);
    std::string reply;
    if (!command || !exchange(*command, &reply, deadline))
        return;
    const decimal_prefix word = read_decimal_prefix(reply);
    if (word.length > 0)
        note_status_word(static_cast<int32_t>(word.value));
}

// From the timer: while no request has reached the instrument for IDLE_CHECK_INTERVAL,
// the map's Check query (*OPC?), which changes nothing and takes nothing off the error
// queue, finds an instrument that died while nothing asked it.
void check_when_idle() {
    if (state != link_state::up || now() - last_exchange < IDLE_CHECK_INTERVAL)
        return;
    std::string reply;
    exchange(commands.check(), &reply, deadline_from_now());
}

// Every page re-reads every setting it shows.
void refresh_pages() {
    last_settings_refresh = now();
    plugin_broadcast(base, REFRESH_SETTINGS, nullptr);
}

// The link went down since the last tick: every page re-reads, and shows unknown.
void refresh_when_due() {
    if (!refresh_due || !page_created)
        return;
    refresh_due = false;
    refresh_pages();
}

// A setting may have changed outside the panel: the link re-reads the protection
// state, and every page every setting.
void reread_after_outside_change(steady::time_point deadline) {
    read_protection(deadline);
    if (state == link_state::up)
        refresh_pages();
}

// Every SettingsPoll seconds while up, the pages re-read every setting, and the link the
// protection state: a change made by another client, or on the instrument's front,
// reaches the screen with no operator action. An instrument with a Changed query tells
// instead (check_changes).
void poll_settings() {
    if (state != link_state::up || !page_created || settings_poll <= 0 || !commands.changed().empty() ||
        now() - last_settings_refresh < settings_poll)
        return;
    reread_after_outside_change(deadline_from_now());
}

// From the timer, every 2 s while up, with an instrument that keeps a per-connection
// "settings changed by another client" condition (the map's Changed): reading it clears
// it, and when it was set every page re-reads every setting.
void check_changes() {
    if (state != link_state::up || !page_created || commands.changed().empty() ||
        now() - last_changed_check < CHANGED_CHECK_INTERVAL)
        return;
    last_changed_check = now();
    const steady::time_point deadline = deadline_from_now();
    std::string reply;
    if (!exchange(commands.changed(), &reply, deadline))
        return;
    const decimal_prefix flag = read_decimal_prefix(reply);
    if (flag.length == 0 || flag.value == 0)
        return;
    reread_after_outside_change(deadline);
}

// The instrument said who it is: the link is up, and the pages are brought up to date.
void connected(const std::string &reply) {
    identity = reply;
    last_exchange = now();
    refresh_due = false; // the refresh below shows the instrument's values
    protection_tripped = false;
    report(link_state::up, "Instrument link up: " + address_text + ": " + identity);
    if (page_created)
        refresh_pages();
}

// Connects now, waiting at most the timeout in all (the window repaints meanwhile).
void connect_now() {
    const steady::time_point deadline = deadline_from_now();
    last_attempt = now();
    if (!address) {
        report(link_state::down, "Instrument link down: " + address_text + ": not an address");
        return;
    }
    // Said before the wait, which may take the whole timeout: the window shows it.
    report(link_state::opening, "Instrument link: connecting to " + address_text);
    instrument.start_open(*address, timeout);
    std::string reason;
    std::string reply;
    if (instrument.wait_open(reason) != transport::progress::open)
        mark_down(reason);
    else if (exchange(commands.identify(), &reply, deadline))
        connected(reply);
}

// From the page's timer: a reconnection at most every 2 s, one step per tick (the
// connection opening, the identity query going out, its reply arriving), none of
// which waits; the attempt fails when the timeout has passed on the plug-in's clock
// and the identity query has had a tick to be answered.
void keep_connected() {
    if (state == link_state::down && address && now() - last_attempt >= RECONNECT_INTERVAL) {
        last_attempt = now();
        attempt_deadline = now() + std::chrono::duration<double>(timeout).count();
        identify_sent = false;
        instrument.start_open(*address, timeout);
        state = link_state::connecting;
    }
    if (state != link_state::connecting)
        return;
    std::string reason;
    if (!identify_sent) {
        switch (instrument.poll_open(reason)) {
        case transport::progress::pending: break;
        case transport::progress::failed: return mark_down(reason);
        case transport::progress::open:
            if (!instrument.write_line(commands.identify(), transport::duration::zero(), reason))
                return mark_down(reason);
            // The answer gets until the next tick at least: a connection that opened
            // late in the attempt (a host name resolved) is not given up unasked.
            identify_sent = true;
            return;
        }
    }
    if (identify_sent) {
        std::string reply;
        switch (instrument.poll_line(reply, reason)) {
        case transport::progress::pending: break;
        case transport::progress::failed: return mark_down(reason);
        case transport::progress::open: return connected(reply);
        }
    }
    if (now() >= attempt_deadline)
        mark_down((identify_sent ? "no answer within " : "no connection within ") + seconds_text(timeout));
}

bool is_error_entry(const std::string &entry) {
    decimal_prefix code = read_decimal_prefix(entry);
    return code.length > 0 && code.value != 0;
}

// While the page is shown: the newest errors the instrument queued.
void poll_errors() {
    if (state != link_state::up || !page_visible || now() - last_error_poll < ERROR_POLL_INTERVAL)
        return;
    last_error_poll = now();
    const steady::time_point deadline = deadline_from_now();
    for (int i = 0; i < ERRORS_PER_POLL; ++i) {
        std::string entry;
        if (!exchange(commands.next_error(), &entry, deadline) || !is_error_entry(entry))
            break;
        last_error = entry;
    }
    show();
}

// QUERY_COMMAND and WRITE_COMMAND: the text goes through as one line (cut at a line
// break, so that it cannot carry a second command).
void pass_through(int32_t event_id, char *buffer) {
    if (!buffer || state != link_state::up)
        return;
    std::string command(buffer, strnlen(buffer, DEVICE_TEXT_SIZE - 1));
    command = command.substr(0, command.find_first_of("\r\n"));
    if (command.find_first_not_of(" \t") == std::string::npos)
        return;
    const steady::time_point deadline = deadline_from_now();
    const bool query = command.find('?') != std::string::npos;
    std::string reply;
    if (event_id == WRITE_COMMAND) {
        // A written query's reply is read and dropped: the text stays as it was.
        exchange(command, query ? &reply : nullptr, deadline);
        return;
    }
    if (query) {
        if (exchange(command, &reply, deadline))
            std::snprintf(buffer, DEVICE_TEXT_SIZE, "%s", reply.c_str());
        return;
    }
    // A command without a reply: the answer is its error, if it caused one.
    if (!exchange(command, nullptr, deadline) || !exchange(commands.next_error(), &reply, deadline))
        return;
    if (is_error_entry(reply)) {
        last_error = reply;
        show();
    } else {
        reply.clear();
    }
    std::snprintf(buffer, DEVICE_TEXT_SIZE, "%s", reply.c_str());
}

// An instrument error on the status line, and on the page as the last error.
void show_refusal(const std::string &text, const std::string &entry) {
    last_error = entry;
    show();
    set_status(text);
}

// The run of uploaded steps ended: its refused steps, if any, go on the status line.
void finish_upload() {
    if (std::optional<std::string> refused = upload.finish())
        show_refusal(*refused, "");
}

// A command while the instrument is unreachable is not sent: the status line says so,
// and every page re-reads at the next tick, so the control the operator moved shows
// unknown instead of a value the instrument never got.
void not_sent() {
    set_status("Not sent: instrument not connected");
    refresh_due = true;
}

// An entry of the error queue: a code, then a comma and its text ("0,\"No error\""),
// or the code alone.
bool looks_like_error_entry(const std::string &line) {
    decimal_prefix code = read_decimal_prefix(line);
    return code.length > 0 && (code.length == line.size() || line[code.length] == ',');
}

// The next entry of the error queue. A line the instrument sent unasked for the command
// before (some answer a command) may still be on its way: it is passed over, so the
// conversation stays in step.
bool read_next_error(std::string &entry, steady::time_point deadline) {
    if (!exchange(commands.next_error(), &entry, deadline))
        return false;
    for (int extra = 0; extra < 4 && !looks_like_error_entry(entry); ++extra) {
        std::string reason;
        const auto left =
            std::max<transport::duration>(deadline - steady::now(), transport::duration::zero());
        if (!instrument.read_line(entry, left, reason)) {
            mark_down(reason);
            return false;
        }
    }
    return true;
}

// A command sent for the operator: the instrument's error queue is read once right
// after it, and an error it reports goes on the status line with the action that caused
// it. A step of an upload is tallied instead, and the upload reported once it ends.
void send_command(int32_t event_id, const void *data, const std::string &command,
                  steady::time_point deadline) {
    std::string entry;
    if (!exchange(command, nullptr, deadline) || !read_next_error(entry, deadline))
        return not_sent(); // the link fell: whether the instrument took it is not known
    const bool refused = is_error_entry(entry);
    if (event_id == SET_SEQ_STEP)
        return upload.note(data ? static_cast<const step_record *>(data)->reg : 0, refused ? entry : "");
    read_protection(deadline);
    if (refused)
        show_refusal(refusal_text(event_id, data, entry), entry);
}

void device_request(int32_t event_id, void *data) {
    if (event_id == QUERY_COMMAND || event_id == WRITE_COMMAND)
        return pass_through(event_id, static_cast<char *>(data));
    if (event_id != SET_SEQ_STEP && upload.open())
        finish_upload();
    const event_shape *shape = shape_of(event_id);
    if (!shape)
        return;
    if (state != link_state::up) {
        if (!shape->answers && !action_words(event_id, data).empty())
            not_sent();
        return; // unanswered: the payload stays as the sender preset it
    }
    std::optional<std::string> command = commands.command_for(event_id, data);
    if (!command)
        return;
    const steady::time_point deadline = deadline_from_now();
    if (!shape->answers) {
        send_command(event_id, data, *command, deadline);
        return;
    }
    std::string reply;
    if (!exchange(*command, &reply, deadline))
        return;
    const bool readable = write_reply(*shape, reply, data);
    if (readable && event_id == GET_STATUS)
        note_status_word(*static_cast<int32_t *>(data)); // a page asked: the protection state comes along
    if (!readable) {
        // The conversation is still in step (one line was taken): the link stays up.
        last_error = "unreadable reply to " + *command + ": " + reply.substr(0, 80);
        show();
        set_status("Instrument link: " + last_error);
    }
}

// The user's scpi_link.ini with its Address replaced (or added) and every other line
// kept, written durably, so a failure leaves the old file whole.
bool save_address(const std::string &text, std::string &error) {
    return save_ini_value(user_settings_file, "Link", "Address", text, error);
}

void read_settings() {
    const layered_ini settings(settings_file, user_settings_file);
    // A key of [Link]: the user's value, else the installed one, else null.
    const auto get = [&](const char *key) { return settings.get_string("Link", key); };
    const char *text = get("Address");
    if (const char *for_this_run = std::getenv(INSTRUMENT_ADDRESS_VARIABLE); for_this_run && *for_this_run)
        text = for_this_run;
    address_text = text ? text : "tcp:127.0.0.1:5025";
    address = parse_address(address_text);
    if (const char *seconds = get("Timeout")) {
        std::optional<double> value = parse_decimal(seconds);
        if (value && *value >= 0.01 && *value <= 30)
            timeout = std::chrono::duration_cast<transport::duration>(std::chrono::duration<double>(*value));
        else
            std::fprintf(stderr, "scpi_link: %s: Timeout must be 0.01 to 30 seconds, kept 1\n",
                         settings_file.c_str());
    }
    settings_poll = DEFAULT_SETTINGS_POLL;
    if (const char *seconds = get("SettingsPoll")) {
        std::optional<double> value = parse_decimal(seconds);
        if (value && (*value == 0 || (*value >= 1 && *value <= 3600)))
            settings_poll = *value;
        else
            std::fprintf(stderr, "scpi_link: %s: SettingsPoll must be 0 (off) or 1 to 3600 seconds, kept 5\n",
                         settings_file.c_str());
    }
    if (const char *clock = get("Clock"))
        panel_clock = ini_file::same_name(clock, "panel");
    const char *map = get("CommandMap");
    std::vector<std::string> problems;
    commands.read_file(std::string(base.path) + (map ? map : "veltra.map"), problems);
    for (const std::string &problem : problems)
        std::fprintf(stderr, "scpi_link: %s\n", problem.c_str());
    if (!problems.empty())
        last_error = "command map: " + problems.front();
}

void operator_address() {
    char buffer[DEVICE_TEXT_SIZE] = "";
    get_ctrl_val(base.panel, ADDRESS, buffer, sizeof buffer);
    std::optional<link_address> parsed = parse_address(buffer);
    if (!parsed) {
        last_error = std::string("not an address: ") + buffer + " (tcp:HOST:PORT or serial:DEVICE:BAUD)";
        show();
        return;
    }
    address_text = buffer;
    address = parsed;
    if (std::string error; !save_address(address_text, error)) {
        last_error = error;
        show();
    }
    connect_now();
}

event_result create_page(void *data) {
    plugin_create_page(base, profile, data);
    page_created = true;
    if (base.panel > 0)
        set_ctrl_val(base.panel, ADDRESS, address_text.c_str());
    show();
    set_status(state_text);
    plugin_broadcast(base, INSTRUMENT_STATE, &reported); // the pages and the status bar exist now
    // Every page reads what it shows from the instrument; when the first connection
    // failed, every request fails at once and the pages show unknown, never their panel
    // files' values as if the instrument had given them.
    refresh_due = false;
    refresh_pages();
    return base.panel;
}

event_result dispatch(int32_t event_id, void *data) {
    switch (event_id) {
    case CORE_TEST: return plugin_core_test(base, profile);
    case CORE_CREATE_PANEL: return create_page(data);
    case CORE_SHUTDOWN: instrument.close(); return 0;
    default:
        if (event_id >= SET_VOLT_SETPOINT)
            device_request(event_id, data);
        return 0;
    }
}

} // namespace

extern "C" event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path) {
    return plugin_guarded([&] {
        plugin_store_init(base, plugin_id, send_event, path);
        instrument.close();
        state = link_state::closed;
        identity.clear();
        last_error.clear();
        state_text.clear();
        page_created = page_visible = false;
        last_exchange = 0;
        refresh_due = false;
        down_since.clear();
        reported = instrument_state_report{0, 0, ""};
        upload = upload_tally{};
        protection_tripped = false;
        last_settings_refresh = 0;
        last_changed_check = 0;
        last_error_poll = -1e9;
        // The window repaints while a request waits for the instrument; the operator's
        // input and the timers' ticks wait until the request has ended.
        instrument.set_waiting_hook([] { keep_window_alive(); });
        settings_file = std::string(base.path) + "scpi_link.ini";
        user_settings_file = user_config_dir() + "/scpi_link.ini";
        read_settings();
        connect_now(); // the pages' first requests come right after every plugin_init
        return event_result{0};
    });
}

extern "C" event_result handle_event(int32_t event_id, int32_t, void *data) {
    return plugin_guarded([&] { return dispatch(event_id, data); });
}

extern "C" int scpi_link_callback(int, int control, int event, void *, int, int) {
    plugin_guarded([&] {
        if (control == LINK_TIMER && event == EVENT_TIMER_TICK) {
            finish_upload();
            keep_connected();
            poll_errors();
            check_when_idle();
            poll_settings();
            check_changes();
            refresh_when_due();
        } else if (control == ADDRESS && event == EVENT_COMMIT) {
            operator_address();
        } else if (control == CONNECT_BUTTON && event == EVENT_COMMIT) {
            instrument.close();
            connect_now();
        } else if (control == DISCONNECT_BUTTON && event == EVENT_COMMIT) {
            instrument.close();
            identity.clear();
            report(link_state::closed, "Instrument link closed: " + address_text);
            refresh_when_due();
        }
        return event_result{0};
    });
    return 0;
}

extern "C" int scpi_link_panel_callback(int, int event, void *, int event_data1, int) {
    if (event == EVENT_TAB_CHANGED)
        page_visible = event_data1 == base.panel;
    return 0;
}
