// The telemetry publisher as its own host, against a real mosquitto broker on a free
// loopback port: a recording router plays the instrument, a probe client plays the
// lab's dashboard, and the panel's clock follows real time while the network works.
#include "core_events.h"
#include "device_events.h"
#include "mosquitto_broker.h"
#include "mqtt_probe.h"
#include "panelui.h"
#include "panelui_model.h"
#include "plugin_host.h"
#include "real_time_ticks.h"
#include "temp_dir.h"

#include "../../plugins/telemetry/mqtt_link.h"
#include "../../plugins/telemetry/remote_command.h"
#include "../../plugins/telemetry/telemetry.h"
#include "../../plugins/telemetry/telemetry_json.h"

#include <gtest/gtest.h>

#include <functional>

#include <arpa/inet.h>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this. panel_process hands it to posix_spawn, so the
// child gets the test's own environment together with the QT_QPA_PLATFORM value set just before
// the spawn.
extern char **environ;

namespace {

// The instrument the router plays: it holds what the set events send.
struct supply {
    // The tests lean on these starting values: 5.0 V still in place after a command means that
    // nothing reached the instrument, and the expected state message is spelled out with 5.0, 0.5
    // and output on.
    double volt_setpoint = 5.0, curr_setpoint = 0.5;
    int32_t output = 1;
    // When false, the MEASURE_THIRD answer reports success but leaves the caller's value
    // unwritten. The published reading must then carry power_W as null rather than a made-up
    // number.
    bool answers_power = true;
};
// At file scope because the router's answers are lambdas without captures. SetUp puts it back to
// the defaults, so no test sees what another one set.
supply instrument;
// What the plug-in sent with CORE_SET_STATUS, oldest first. Tests look at back() for the newest
// line and walk the whole list to see that no password got into it.
std::vector<std::string> statuses;

// The buffer starts as an empty string, so the result is a proper string even if the call writes
// nothing into it.
std::string text_of(int panel, int control) {
    char text[512] = "";
    get_ctrl_val(panel, control, text, sizeof text);
    return text;
}

// Starts at -1, a value no lamp or counter shows, so a control that could not be read does not
// pass for a zero count or a dark lamp.
int count_of(int panel, int control) {
    int value = -1;
    get_ctrl_val(panel, control, &value);
    return value;
}

// How many connections a broker's log shows accepted.
int connections_in(const std::string &log) {
    // Counts each place where the phrase begins. Searching again from one character past the last
    // hit is what lets the loop move on; from the same place it would find the same line for ever.
    int count = 0;
    for (std::size_t at = log.find("New connection from"); at != std::string::npos;
         at = log.find("New connection from", at + 1))
        ++count;
    return count;
}

// Runs the plug-in without the real panel. SetUp gives the router its answers and lays out the
// plug-in's folder, a test then writes the settings and starts the plug-in with start_panel, and
// from there drives it by sending events to the module and moving the panel's clock. Results are
// read from the page's controls, from the router's record of events, and from what the broker
// hands to other clients.
class telemetry_page : public ::testing::Test {
protected:
    // The order matters: the panel model is emptied before the parent panel is loaded into it, and
    // the router is replaced before the answers are put in, since either reset would throw away
    // what came before it.
    void SetUp() override {
        panelui::reset_model();
        router() = recording_router{};
        instrument = supply{};
        statuses.clear();
        // The third field of this answer, SN-42, becomes the middle part of the topics, as in
        // veltra/SN-42/readings. A test that changes the serial has to expect other topics.
        router().answer_text(QUERY_COMMAND, "VELTRA,MODEL 7,SN-42,3.102");
        router().answer_value(MEASURE_VOLT, 12.5);
        router().answer_value(MEASURE_CURR, 1.25);
        // 15.625 W is 12.5 V times 1.25 A, so the three measured values agree with each other.
        router().answer(MEASURE_THIRD, [](void *d) {
            if (instrument.answers_power)
                *static_cast<double *>(d) = 15.625;
            return event_result{0};
        });
        // The data pointer is untyped, so each answer must write exactly the width its event
        // carries: 32 bits here, 16 bits for GET_OUTPUT below. A wider write would run past the
        // caller's variable.
        router().answer(GET_OUTPUT_STATE, [](void *d) {
            // The comma operator does the assignment first and then yields the event_result, so
            // the value is in place before the success code goes back. The setpoint answers below
            // work the same way.
            return *static_cast<int32_t *>(d) = instrument.output, event_result{0};
        });
        router().answer(GET_OUTPUT, [](void *d) {
            *static_cast<int16_t *>(d) = static_cast<int16_t>(instrument.output);
            return event_result{0};
        });
        router().answer(GET_VOLT_SETPOINT, [](void *d) {
            return *static_cast<double *>(d) = instrument.volt_setpoint, event_result{0};
        });
        router().answer(SET_VOLT_SETPOINT, [](void *d) {
            return instrument.volt_setpoint = *static_cast<double *>(d), event_result{0};
        });
        router().answer(GET_CURR_SETPOINT, [](void *d) {
            return *static_cast<double *>(d) = instrument.curr_setpoint, event_result{0};
        });
        router().answer(SET_CURR_SETPOINT, [](void *d) {
            return instrument.curr_setpoint = *static_cast<double *>(d), event_result{0};
        });
        router().answer(SET_OUTPUT, [](void *d) {
            return instrument.output = *static_cast<int32_t *>(d), event_result{0};
        });
        // The limit of 20 V is lower than the 30 V maximum, and it is the one that bounds a remote
        // voltage: a command of 45 is refused with "above the maximum of 20.00 V". For the current
        // both are 5 A.
        router().answer_value(GET_VOLT_LIMIT, 20.0);
        router().answer_value(GET_VOLT_MAX, 30.0);
        router().answer_value(GET_CURR_LIMIT, 5.0);
        router().answer_value(GET_CURR_MAX, 5.0);
        // The text is copied into a std::string at once, so the record does not depend on how long
        // the sender keeps its buffer.
        router().answer(CORE_SET_STATUS, [](void *d) {
            statuses.push_back(static_cast<const char *>(d));
            return event_result{0};
        });
        // The plug-in gets its own folder with copies of the staged panel and settings files. The
        // path ends in a slash, like the folder names the file names are appended to here.
        page_dir = dir.path() + "/page/";
        dir.write("page/telemetryp.uir", read_text(module.staged_dir() + "telemetryp.uir"));
        dir.write("page/telemetry.ini", read_text(module.staged_dir() + "telemetry.ini"));
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/controls.uir", 1);
        set_ctrl_attribute(parent, 12, ATTR_ENABLED, 0);
    }
    // Also runs after tests that have already sent CORE_SHUTDOWN themselves, so the plug-in has to
    // take a second shutdown without harm.
    void TearDown() override { module.handle(CORE_SHUTDOWN, CORE_ID, nullptr); }

    // One router serves the whole process, which is why SetUp assigns a new one over it rather
    // than building its own.
    static recording_router &router() { return recording_router::instance(); }

    // The user's telemetry.ini, then the plug-in started and its page made.
    void start_panel(const std::string &settings) {
        // Written before init, so the settings are on disk whichever of the two calls below reads
        // them.
        dir.write("config/veltra-panel/telemetry.ini", settings);
        module.init(3, page_dir.c_str());
        page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
        // A failed ASSERT in a helper returns from the helper and not from the test. The test then
        // runs on with a page number that is not valid, and the load error printed here is the one
        // to read first.
        ASSERT_GT(page, 0) << panel_load_error();
    }
    // Whatever is in `more` follows the [Broker] keys directly, so keys at its start belong to
    // [Broker] until it opens a section of its own. The interval of 0.1 s is the shortest the
    // plug-in accepts and keeps the waits short.
    std::string broker_settings(int port, const std::string &more = "") const {
        return "[Broker]\nHost = 127.0.0.1\nPort = " + std::to_string(port) + "\nInterval = 0.1\n" + more;
    }
    bool connected() const { return count_of(page, STATE_LAMP) == 1; }
    // Reports the outcome instead of asserting it, so each caller can add the state text and the
    // broker's log to the failure message.
    bool wait_connected() {
        return advance_until([&] { return connected(); });
    }

    // Declared before the module and therefore destroyed after it: the folder is still there while
    // the plug-in is being let go.
    temp_dir dir;
    plugin_module module = plugin_module::fresh_copy("telemetry");
    std::string page_dir;
    // Both are panel handles. The address of `parent` is the data of CORE_CREATE_PANEL, and the
    // answer to that event is the handle kept in `page`.
    int parent = 0, page = 0;
};

TEST_F(telemetry_page, stays_idle_and_says_so_without_a_broker) {
    // The installed telemetry.ini names no broker; no user copy either.
    module.init(3, page_dir.c_str());
    page = static_cast<int>(module.handle(CORE_CREATE_PANEL, CORE_ID, &parent));
    ASSERT_GT(page, 0);
    // Three seconds would be enough for many readings at a short interval, so the empty lists
    // below show that an idle plug-in leaves the instrument alone.
    panelui::advance_time(3.0);
    EXPECT_EQ(text_of(page, STATE_TEXT), "idle: no broker set (Host in telemetry.ini)");
    EXPECT_EQ(count_of(page, STATE_LAMP), 0);
    EXPECT_TRUE(router().of(QUERY_COMMAND).empty());
    EXPECT_TRUE(router().of(MEASURE_VOLT).empty());
}

TEST_F(telemetry_page, its_popups_carry_the_plain_title) {
    module.init(3, page_dir.c_str());
    // Drops anything recorded earlier, so the one popup counted below is the one CORE_TEST brings
    // up.
    panelui::clear_recorded_popups();
    module.handle(CORE_TEST, CORE_ID, nullptr);
    ASSERT_EQ(panelui::recorded_popups().size(), 1u);
    EXPECT_EQ(panelui::recorded_popups()[0].title, "Telemetry");
}

TEST_F(telemetry_page, a_setting_it_cannot_use_leaves_it_idle_with_the_reason) {
    // Each row's lines go right after the Host line of [Broker], except that the last opens
    // [Remote]. The words are a piece of the message rather than the whole, enough to tell that
    // the right setting was blamed and its range or choice of values given.
    struct row {
        const char *lines, *words;
    } rows[] = {
        {"Port = 0\n", "[Broker] Port] is \"0\"; it takes a whole number from 1 to 65535"},
        {"Interval = 0.05\n", "it takes seconds from 0.1 to 3600"},
        {"Interval = 0,5\n", "it takes seconds from 0.1 to 3600, with a decimal point"},
        {"Topic = lab/+\n", "[Broker] Topic] is \"lab/+\""},
        {"Username = ops\n", "Username and PasswordFile go together"},
        {"[Remote]\nAllow = maybe\n", "[Remote] Allow] is \"maybe\"; it takes yes or no"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.lines);
        // Emptying the model takes the last row's panels with it, so the parent has to be loaded
        // again before a page can be made in it.
        panelui::reset_model();
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/controls.uir", 1);
        start_panel("[Broker]\nHost = 127.0.0.1\n" + std::string(r.lines));
        panelui::advance_time(1.0);
        EXPECT_NE(text_of(page, STATE_TEXT).find(r.words), std::string::npos) << text_of(page, STATE_TEXT);
        // rfind with position 0 tests for a prefix: it can match at the very start or not at all.
        // The file is named first and the reason follows.
        EXPECT_EQ(text_of(page, STATE_TEXT).rfind("idle: telemetry.ini: ", 0), 0u);
        EXPECT_TRUE(router().of(QUERY_COMMAND).empty());
    }
}

TEST_F(telemetry_page, a_password_file_others_can_read_is_refused_with_a_clear_message) {
    const std::string secret = "s3cret-Pa55";
    const std::string file = dir.write("secret.txt", secret + "\n");
    // Mode 0644 lets the group and everyone else read the file, which is what must be refused. It
    // is set explicitly because the mode of a new file would otherwise depend on the umask.
    chmod(file.c_str(), 0644);
    start_panel(broker_settings(free_loopback_port(), "Username = ops\nPasswordFile = " + file + "\n"));
    panelui::advance_time(1.0);
    const std::string state = text_of(page, STATE_TEXT);
    // Compared as a whole: the message names the file and the remedy, and there is no room in it
    // for anything taken from the file.
    EXPECT_EQ(state, "not started: the password file " + file +
                         " can be read or changed by others: not used; make it yours only (chmod 600)");
    EXPECT_EQ(count_of(page, STATE_LAMP), 0);
    // Neither the password nor the user name may show up in any of the page's four texts; the
    // status line is checked for the password below.
    for (int control : {BROKER_TEXT, STATE_TEXT, TOPIC_TEXT, REMOTE_TEXT}) {
        EXPECT_EQ(text_of(page, control).find(secret), std::string::npos);
        EXPECT_EQ(text_of(page, control).find("ops"), std::string::npos);
    }
    for (const std::string &s : statuses)
        EXPECT_EQ(s.find(secret), std::string::npos);
}

// The remote-commands line never promises what will not come: what the settings
// already rule out is said before any connection.
TEST_F(telemetry_page, the_remote_commands_line_says_why_they_are_off) {
    // Both files hold the same password and differ in their mode alone, so the different outcomes
    // of the last two rows come from the permissions and nothing else.
    const std::string good = dir.write("good.txt", "pa55\n"), open_to_all = dir.write("open.txt", "pa55\n");
    chmod(good.c_str(), 0600);
    chmod(open_to_all.c_str(), 0644);
    const struct {
        std::string lines, words;
    } rows[] = {
        {"[Remote]\nAllow = no\n", "off (Allow = no in telemetry.ini)"},
        {"[Remote]\nAllow = yes\n", "refused: the connection is not authenticated"},
        {"Username = ops\nPasswordFile = " + open_to_all + "\n[Remote]\nAllow = yes\n",
         "off: telemetry is not running"},
        {"Username = ops\nPasswordFile = " + good + "\n[Remote]\nAllow = yes\n",
         "off until the broker is connected"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.lines);
        panelui::reset_model();
        parent = load_panel(VAL_TOP_LEVEL, FIXTURE_DIR "/panels/controls.uir", 1);
        start_panel(broker_settings(free_loopback_port(), r.lines)); // nobody listens there
        panelui::advance_time(1.0);
        EXPECT_EQ(text_of(page, REMOTE_TEXT).rfind(r.words, 0), 0u) << text_of(page, REMOTE_TEXT);
        // Stops the plug-in before the next row empties the panel model and starts it again with
        // other settings.
        module.handle(CORE_SHUTDOWN, CORE_ID, nullptr);
    }
}

TEST_F(telemetry_page, a_broker_that_refuses_the_login_is_named_as_refusing_not_unreachable) {
    mosquitto_broker broker;
    ASSERT_TRUE(broker.start(dir.path(), 0, "ops", "pa55")) << broker.log();
    // The file's mode is acceptable and the user name is right, so the one thing left for the
    // broker to object to is the password itself.
    const std::string file = dir.write("wrong.txt", "not-the-password\n");
    chmod(file.c_str(), 0600);
    start_panel(broker_settings(broker.port(), "Username = ops\nPasswordFile = " + file + "\n"));
    // The text passes through other states while the connection is being made, so the test waits
    // for the refusal rather than reading the text once. The exact wording is checked after that.
    ASSERT_TRUE(advance_until([&] { return text_of(page, STATE_TEXT).rfind("broker refused", 0) == 0; }))
        << text_of(page, STATE_TEXT);
    EXPECT_EQ(text_of(page, STATE_TEXT), "broker refused the connection: not authorised, retrying");
    EXPECT_EQ(count_of(page, STATE_LAMP), 0);
    EXPECT_EQ(text_of(page, REMOTE_TEXT), "off (Allow = no in telemetry.ini)");
}

TEST_F(telemetry_page, publishes_status_readings_state_and_link_as_documented) {
    mosquitto_broker broker;
    ASSERT_TRUE(broker.start(dir.path())) << broker.log();
    mqtt_probe dashboard;
    ASSERT_TRUE(dashboard.connect(broker.port()));
    // Subscribed before the panel starts, so the dashboard gets the first messages live and
    // front() is really the first one published.
    ASSERT_TRUE(dashboard.subscribe("veltra/#"));
    // Must be set before the panel takes its first reading, because the check below looks at the
    // first reading that arrived and expects power_W to be null there.
    instrument.answers_power = false;
    start_panel(broker_settings(broker.port()));
    // The report goes in before the connection is waited for. The plug-in has to keep it and
    // publish it on the link topic once the broker is there.
    instrument_state_report report{INSTRUMENT_CONNECTED, 0, "VELTRA MODEL 7 at tcp:127.0.0.1:5025"};
    module.handle(INSTRUMENT_STATE, 7, &report);
    ASSERT_TRUE(wait_connected()) << text_of(page, STATE_TEXT) << broker.log();
    EXPECT_EQ(text_of(page, STATE_TEXT), "connected to 127.0.0.1:" + std::to_string(broker.port()));
    EXPECT_EQ(text_of(page, TOPIC_TEXT), "veltra/SN-42/status, readings, state, link");
    // Readings that fell due before the connection stood have been counted as dropped, and how
    // many depends on timing. Taking the count here lets the last check of this test demand that
    // not one more was added.
    const int dropped_while_connecting = count_of(page, DROPPED_COUNT);
    ASSERT_TRUE(advance_until([&] {
        return dashboard.on("veltra/SN-42/readings").size() >= 2 &&
               !dashboard.on("veltra/SN-42/state").empty() && !dashboard.on("veltra/SN-42/link").empty() &&
               !dashboard.on("veltra/SN-42/status").empty();
    }));
    EXPECT_EQ(dashboard.on("veltra/SN-42/status").front().payload, "online");
    const std::string reading = dashboard.on("veltra/SN-42/readings").front().payload;
    // The message begins with the time, which differs from run to run, so the comparison starts at
    // the first key after it. The line below checks the beginning separately.
    EXPECT_EQ(reading.substr(reading.find("\"voltage_V\"")),
              "\"voltage_V\":12.5,\"current_A\":1.25,\"power_W\":null,\"output\":\"on\",\"mode\":\"CV\"}");
    EXPECT_EQ(reading.rfind("{\"time\":\"", 0), 0u);
    // voltage_limit_V is the 20.0 that GET_VOLT_LIMIT answers, not the 30.0 of GET_VOLT_MAX. The
    // protection level is null, as a value the plug-in could not learn is published as unknown and
    // not as zero.
    EXPECT_EQ(
        dashboard.on("veltra/SN-42/state").back().payload,
        "{\"voltage_setpoint_V\":5.0,\"voltage_limit_V\":20.0,\"voltage_protection_V\":null,"
        "\"current_setpoint_A\":0.5,\"current_limit_A\":5.0,\"output\":\"on\",\"protection_tripped\":false}");
    EXPECT_EQ(dashboard.on("veltra/SN-42/link").back().payload,
              "{\"state\":\"connected\",\"text\":\"VELTRA MODEL 7 at tcp:127.0.0.1:5025\"}");

    // A dashboard that comes later finds status, state and link kept by the broker.
    mqtt_probe late;
    ASSERT_TRUE(late.connect(broker.port()));
    // The plus sign stands for exactly one topic level, so this takes in status, readings, state
    // and link but nothing under set/.
    ASSERT_TRUE(late.subscribe("veltra/SN-42/+"));
    ASSERT_TRUE(advance_until([&] {
        return !late.on("veltra/SN-42/status").empty() && !late.on("veltra/SN-42/state").empty() &&
               !late.on("veltra/SN-42/link").empty();
    }));
    for (const char *topic : {"veltra/SN-42/status", "veltra/SN-42/state", "veltra/SN-42/link"}) {
        SCOPED_TRACE(topic);
        EXPECT_TRUE(late.on(topic).front().retained);
    }
    // A reading may or may not have come by now, so both are allowed. If one did, it must be a
    // live one: a kept reading would show a late dashboard an old measurement as if it were
    // current.
    EXPECT_TRUE(late.on("veltra/SN-42/readings").empty() ||
                !late.on("veltra/SN-42/readings").front().retained);

    // A setting changed by a page goes out as a new state.
    instrument.volt_setpoint = 7.25;
    double sent = 7.25;
    // The event goes straight to the plug-in and not through the router, so the played instrument
    // is changed by hand above. Otherwise a read-back would still find 5.0 V.
    module.handle(SET_VOLT_SETPOINT, 0, &sent);
    ASSERT_TRUE(advance_until([&] {
        return dashboard.on("veltra/SN-42/state").back().payload.find("\"voltage_setpoint_V\":7.25") !=
               std::string::npos;
    }));
    // At least six messages must have gone out by now: status, state and link once each, two
    // readings, and the changed state.
    EXPECT_GT(count_of(page, PUBLISHED_COUNT), 4);
    EXPECT_EQ(count_of(page, DROPPED_COUNT), dropped_while_connecting); // none once connected
}

TEST_F(telemetry_page, another_instrument_on_the_link_takes_topics_of_its_own_serial) {
    mosquitto_broker broker;
    ASSERT_TRUE(broker.start(dir.path())) << broker.log();
    mqtt_probe dashboard;
    ASSERT_TRUE(dashboard.connect(broker.port()));
    // One subscription covers every serial, so the dashboard sees both the goodbye on the old
    // topic and the greeting on the new one.
    ASSERT_TRUE(dashboard.subscribe("veltra/+/status"));
    start_panel(broker_settings(broker.port()));
    instrument_state_report report{INSTRUMENT_CONNECTED, 0, "VELTRA MODEL 7 at tcp:127.0.0.1:5025"};
    module.handle(INSTRUMENT_STATE, 7, &report);
    ASSERT_TRUE(wait_connected()) << text_of(page, STATE_TEXT) << broker.log();
    ASSERT_TRUE(advance_until([&] { return !dashboard.on("veltra/SN-42/status").empty(); }));
    // The link is lost, and comes back to another supply.
    instrument_state_report lost{INSTRUMENT_NOT_ANSWERING, 0, "Not answering since 12:03:04, retrying"};
    module.handle(INSTRUMENT_STATE, 7, &lost);
    // Changed while the link is down, before it is reported up again. The new serial can be
    // noticed only if the plug-in asks the instrument who it is after each loss of the link.
    router().answer_text(QUERY_COMMAND, "VELTRA,MODEL 7,SN-77,3.102");
    module.handle(INSTRUMENT_STATE, 7, &report);
    // The old topic needs two messages: the "online" seen above, then the "offline" that tells
    // dashboards the first supply is gone. Without the second, SN-42 would look alive for as long
    // as the broker keeps its status.
    ASSERT_TRUE(advance_until([&] {
        return !dashboard.on("veltra/SN-77/status").empty() &&
               dashboard.on("veltra/SN-42/status").size() >= 2;
    })) << text_of(page, STATE_TEXT);
    EXPECT_EQ(dashboard.on("veltra/SN-42/status").back().payload, "offline");
    EXPECT_EQ(dashboard.on("veltra/SN-77/status").back().payload, "online");
    EXPECT_TRUE(wait_connected());
    EXPECT_EQ(text_of(page, TOPIC_TEXT), "veltra/SN-77/status, readings, state, link");
}

TEST_F(telemetry_page, reconnects_after_the_broker_restarts_and_publishes_its_state_again) {
    mosquitto_broker broker;
    ASSERT_TRUE(broker.start(dir.path())) << broker.log();
    start_panel(broker_settings(broker.port()));
    ASSERT_TRUE(wait_connected()) << text_of(page, STATE_TEXT);
    // Kept before the stop, because the panel's settings name this port and the broker has to come
    // back on the same one for the panel to find it.
    const int port = broker.port();
    broker.stop();
    // Waiting for three dropped readings as well as for the dark lamp shows that the page goes on
    // with its work while the broker is away.
    ASSERT_TRUE(advance_until([&] { return !connected() && count_of(page, DROPPED_COUNT) >= 3; }));
    EXPECT_EQ(text_of(page, STATE_TEXT).rfind("broker unreachable: ", 0), 0u) << text_of(page, STATE_TEXT);
    const int published_while_down = count_of(page, PUBLISHED_COUNT);
    // A setting changed while the broker is away is held, and published on return.
    instrument.volt_setpoint = 3.5;
    // Has the plug-in read the setpoints again, so it learns of the 3.5 V while there is nobody to
    // publish it to.
    module.handle(REFRESH_SETTINGS, 0, nullptr);
    ASSERT_TRUE(broker.start(dir.path(), port)) << broker.log();
    ASSERT_TRUE(wait_connected()) << text_of(page, STATE_TEXT);
    // The restarted broker kept nothing: what a new dashboard finds, the panel sent again.
    mqtt_probe dashboard;
    ASSERT_TRUE(dashboard.connect(port));
    ASSERT_TRUE(dashboard.subscribe("veltra/SN-42/+"));
    ASSERT_TRUE(advance_until([&] {
        return !dashboard.on("veltra/SN-42/state").empty() && !dashboard.on("veltra/SN-42/status").empty();
    }));
    EXPECT_NE(dashboard.on("veltra/SN-42/state").back().payload.find("\"voltage_setpoint_V\":3.5"),
              std::string::npos);
    EXPECT_EQ(dashboard.on("veltra/SN-42/status").back().payload, "online");
    EXPECT_GT(count_of(page, PUBLISHED_COUNT), published_while_down);
}

// How long a step of the panel takes with such a broker is measured in telemetry_bench;
// here: the page goes on, takes no readings for nowhere, and lets go at once.
TEST_F(telemetry_page, a_broker_that_accepts_and_never_answers_keeps_the_page_going) {
    // A socket that listens but never reads: the kernel completes the connection, and
    // no MQTT answer ever comes.
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so bind picks a free one. getsockname then writes the chosen port
    // into this same structure, in network byte order, which is why ntohs is needed for the
    // settings.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr *>(&address), &size), 0);
    start_panel(broker_settings(ntohs(address.sin_port)));
    // The page goes on sampling on its clock: every reading is taken and dropped.
    ASSERT_TRUE(advance_until([&] { return count_of(page, DROPPED_COUNT) >= 20; }));
    EXPECT_FALSE(connected());
    EXPECT_EQ(count_of(page, PUBLISHED_COUNT), 0);
    // A reading that would go nowhere is not taken: the instrument is not asked.
    EXPECT_TRUE(router().of(MEASURE_VOLT).empty());
    module.handle(CORE_SHUTDOWN, CORE_ID, nullptr); // and it lets go at once
    // Closed after the shutdown and not before it, so the plug-in has to let go of a peer that is
    // still silent, not of one that has hung up.
    close(silent);
}

// ---- remote commands ----

struct remote_case {
    // Becomes the last part of the test's name, so it is limited to letters, digits and
    // underscores.
    const char *name;
    bool login;        // the broker asks for a login, and the panel has one
    const char *allow; // [Remote] Allow
    bool subscribed;   // the panel takes commands
};

class telemetry_remote : public telemetry_page {
protected:
    // A broker, the panel connected to it, and a script's client.
    void connect_all(bool login, const std::string &allow) {
        ASSERT_TRUE(login ? broker.start(dir.path(), 0, "ops", "pa55") : broker.start(dir.path()))
            << broker.log();
        // The login lines are put in front of this text further down, since they belong to
        // [Broker] and would be read as [Remote] keys if they came after the section line.
        std::string more = "[Remote]\nAllow = " + allow + "\n";
        if (login) {
            const std::string file = dir.write("secret.txt", "pa55\n");
            chmod(file.c_str(), 0600);
            more = "Username = ops\nPasswordFile = " + file + "\n" + more;
        }
        start_panel(broker_settings(broker.port(), more));
        ASSERT_TRUE(wait_connected()) << text_of(page, STATE_TEXT) << broker.log();
        ASSERT_TRUE(login ? script.connect(broker.port(), "ops", "pa55") : script.connect(broker.port()));
        // command() depends on both subscriptions: the results tell it that a command was
        // answered, the readings tell it that the panel has moved on.
        ASSERT_TRUE(script.subscribe("veltra/SN-42/set/result"));
        ASSERT_TRUE(script.subscribe("veltra/SN-42/readings"));
    }
    // Sends a command, then waits until readings published after it have come back, so
    // a command the panel took has been handled by then.
    void command(const std::string &setting, const std::string &value) {
        // Counted before the command is sent, so that even a very quick answer is counted as new.
        const std::size_t results = script.on("veltra/SN-42/set/result").size();
        ASSERT_TRUE(script.publish("veltra/SN-42/set/" + setting, value));
        const std::size_t readings = script.on("veltra/SN-42/readings").size();
        // Three further readings are asked for because one may already have been on its way when
        // the command was sent. If the panel takes no commands there is no result to wait for, and
        // the readings alone give a command the time to show an effect it should not have.
        ASSERT_TRUE(advance_until([&] {
            return script.on("veltra/SN-42/readings").size() >= readings + 3 &&
                   (!subscribed() || script.on("veltra/SN-42/set/result").size() > results);
        }));
    }
    // The remote line begins with "on: " when commands are taken. The other wordings begin with
    // "off" or "refused".
    bool subscribed() const { return text_of(page, REMOTE_TEXT).rfind("on: ", 0) == 0; }
    // An empty string means that no result has arrived at all, which is how the tests tell silence
    // from a refusal.
    std::string last_result() const {
        auto results = script.on("veltra/SN-42/set/result");
        return results.empty() ? "" : results.back().payload;
    }

    // These outlive the plug-in's shutdown: TearDown runs before the fixture's members are
    // destroyed, so the panel says goodbye to a broker that is still running.
    mosquitto_broker broker;
    mqtt_probe script;
};

class telemetry_remote_access : public telemetry_remote, public ::testing::WithParamInterface<remote_case> {};

TEST_P(telemetry_remote_access, a_command_is_taken_only_when_allowed_and_authenticated) {
    const remote_case &c = GetParam();
    connect_all(c.login, c.allow);
    EXPECT_EQ(subscribed(), c.subscribed) << text_of(page, REMOTE_TEXT);
    command("voltage", "2.5");
    // Exact comparison is fine here, since 2.5 and 5.0 have exact binary forms. 5.0 is the
    // starting value, so it shows that the setpoint was left alone.
    EXPECT_EQ(instrument.volt_setpoint, c.subscribed ? 2.5 : 5.0);
    EXPECT_EQ(count_of(page, ACCEPTED_COUNT), c.subscribed ? 1 : 0);
    // A panel that takes no commands does not answer them either: no result is published, not even
    // a refusal.
    EXPECT_EQ(last_result(), c.subscribed ? "accepted: voltage setpoint 2.5 V" : "");
}

INSTANTIATE_TEST_SUITE_P(cases, telemetry_remote_access,
                         ::testing::Values(remote_case{"not_allowed", false, "no", false},
                                           remote_case{"allowed_but_not_authenticated", false, "yes", false},
                                           remote_case{"allowed_and_authenticated", true, "yes", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(telemetry_remote, each_value_is_checked_as_an_operator_entry_and_refusals_are_answered) {
    connect_all(true, "yes");
    ASSERT_TRUE(subscribed()) << text_of(page, REMOTE_TEXT);
    command("voltage", "45");
    EXPECT_EQ(last_result(), "refused: 45 V is above the maximum of 20.00 V: not sent");
    EXPECT_EQ(instrument.volt_setpoint, 5.0);
    // Both a comma and a point appear. Read as a grouped number this would be 1000.5, and read up
    // to the comma it would be 1 V, so it is refused rather than guessed at.
    command("voltage", "1,000.5");
    EXPECT_EQ(last_result(), "refused: \"1,000.5\" is not a number (one decimal point or comma, no thousands "
                             "separators): not sent");
    command("voltage", "2.5");
    EXPECT_EQ(last_result(), "accepted: voltage setpoint 2.5 V");
    EXPECT_EQ(instrument.volt_setpoint, 2.5);
    command("output", "off");
    EXPECT_EQ(instrument.output, 0);
    // Accepted are 2.5 V and output off; refused are 45 and 1,000.5. Each command counts once, on
    // one side or the other.
    EXPECT_EQ(count_of(page, ACCEPTED_COUNT), 2);
    EXPECT_EQ(count_of(page, REFUSED_COUNT), 2);
    // The pages read the instrument again, and the status line says where it came from.
    EXPECT_FALSE(router().of(REFRESH_SETTINGS).empty());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "remote (broker 127.0.0.1:" + std::to_string(broker.port()) +
                                   ", veltra/SN-42/set/output): output off");
    for (const std::string &s : statuses)
        EXPECT_EQ(s.find("pa55"), std::string::npos);
}

TEST_F(telemetry_remote, a_retained_command_is_refused_not_carried_out_on_connect) {
    // The steps are done here and not by connect_all, because the retained command has to be on
    // the broker before the panel makes its first connection.
    ASSERT_TRUE(broker.start(dir.path(), 0, "ops", "pa55")) << broker.log();
    ASSERT_TRUE(script.connect(broker.port(), "ops", "pa55"));
    ASSERT_TRUE(script.subscribe("veltra/SN-42/set/result"));
    // Left on the broker by someone earlier: every new subscriber is handed it.
    ASSERT_TRUE(script.publish("veltra/SN-42/set/voltage", "2.5", true));
    const std::string file = dir.write("secret.txt", "pa55\n");
    chmod(file.c_str(), 0600);
    start_panel(broker_settings(broker.port(),
                                "Username = ops\nPasswordFile = " + file + "\n[Remote]\nAllow = yes\n"));
    ASSERT_TRUE(advance_until([&] { return !script.on("veltra/SN-42/set/result").empty(); }))
        << text_of(page, STATE_TEXT) << broker.log();
    EXPECT_EQ(last_result(), "refused: a retained command is not carried out (it would be again on every "
                             "connect); publish it without retain: not sent");
    EXPECT_EQ(instrument.volt_setpoint, 5.0);
    // The setpoint could also be unchanged if 5.0 had been sent again; the empty record shows that
    // no set event went out at all.
    EXPECT_TRUE(router().of(SET_VOLT_SETPOINT).empty());
    EXPECT_EQ(count_of(page, ACCEPTED_COUNT), 0);
    EXPECT_EQ(count_of(page, REFUSED_COUNT), 1);
}

TEST_F(telemetry_remote, a_command_the_instrument_cannot_get_is_refused_as_not_connected) {
    connect_all(true, "yes");
    ASSERT_TRUE(subscribed()) << text_of(page, REMOTE_TEXT);
    // The link is down: nothing is sent, and the reason is the link, not the range.
    instrument_state_report down{INSTRUMENT_NOT_ANSWERING, 0, "Not answering since 12:03:04, retrying"};
    module.handle(INSTRUMENT_STATE, 7, &down);
    // "1" is within the voltage range and also means on for the output, so the values give no
    // reason to refuse and the missing link is what remains.
    for (const char *setting : {"voltage", "output"}) {
        SCOPED_TRACE(setting);
        command(setting, "1");
        EXPECT_EQ(last_result(), "refused: not sent: instrument not connected");
    }
    EXPECT_TRUE(router().of(SET_VOLT_SETPOINT).empty());
    EXPECT_TRUE(router().of(SET_OUTPUT).empty());
    EXPECT_EQ(statuses.back(), "remote (broker 127.0.0.1:" + std::to_string(broker.port()) +
                                   ", veltra/SN-42/set/output): refused: not sent: instrument not connected");

    // The link falls while the command is sent: it is not reported as accepted.
    instrument_state_report up{INSTRUMENT_CONNECTED, 0, "VELTRA MODEL 7 at tcp:127.0.0.1:5025"};
    module.handle(INSTRUMENT_STATE, 7, &up);
    // Replaces the answer from SetUp. The loss of the link is delivered to the plug-in from inside
    // its own set event, and the event still returns success, so the plug-in must look at the link
    // again afterwards instead of trusting the return value.
    router().answer(SET_OUTPUT, [this, &down](void *) {
        module.handle(INSTRUMENT_STATE, 7, &down);
        return event_result{0};
    });
    command("output", "off");
    EXPECT_EQ(last_result(), "refused: not sent: instrument not connected");
    EXPECT_EQ(count_of(page, ACCEPTED_COUNT), 0);
    // Three refusals: voltage and output while the link was down, and the output command during
    // which it fell.
    EXPECT_EQ(count_of(page, REFUSED_COUNT), 3);
}

TEST_F(telemetry_remote, a_flood_of_commands_is_carried_out_a_few_per_poll) {
    connect_all(true, "yes");
    ASSERT_TRUE(subscribed()) << text_of(page, REMOTE_TEXT);
    // The script listens to the command topic itself. When its own eight messages have come back,
    // the broker has handled them all, and the panel's clock has not been moved in the meantime.
    ASSERT_TRUE(script.subscribe("veltra/SN-42/set/voltage"));
    // Eight commands reach the panel while its clock stands still.
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(script.publish("veltra/SN-42/set/voltage", std::to_string(i)));
    ASSERT_TRUE(
        script.wait_for([](const mqtt_probe &p) { return p.on("veltra/SN-42/set/voltage").size() >= 8; }));
    panelui::advance_time(0.1); // one poll
    // A single poll carries out no more than five commands, so a flood cannot hold up the page.
    // The rest wait for later polls: all eight are sent in the end and none is lost.
    EXPECT_LE(router().of(SET_VOLT_SETPOINT).size(), 5u);
    ASSERT_TRUE(advance_until([&] { return script.on("veltra/SN-42/set/result").size() >= 8; }));
    EXPECT_EQ(router().of(SET_VOLT_SETPOINT).size(), 8u);
    // The values rise from 1 to 8, so ending at 8 V means that the last command sent was also the
    // last one carried out.
    EXPECT_EQ(instrument.volt_setpoint, 8.0); // in the order they came
    EXPECT_EQ(count_of(page, ACCEPTED_COUNT), 8);
}

TEST(remote_command_check, takes_what_an_operator_entry_takes_and_refuses_the_rest_in_its_words) {
    // Set by hand to the ranges that the table's messages quote: 20 V and 5 A, with zero as the
    // lower end.
    remote_limits limits;
    limits.volt_max = 20;
    limits.curr_max = 5;
    // The table fixes the edges: 20 is accepted and 20.01 is not, blanks and line ends around a
    // value are ignored, and "2,5" is reported as 2.5. "nan" is refused although C's own number
    // parsing would take it. A control byte is shown as a question mark, so "1", ESC, "[2J" is
    // quoted as "1?[2J" and cannot act on a terminal.
    struct row {
        const char *setting, *payload;
        bool accepted;
        const char *description;
    } rows[] = {
        {"voltage", "2.5", true, "voltage setpoint 2.5 V"},
        {"voltage", " 2,5\r\n", true, "voltage setpoint 2.5 V"},
        {"voltage", "20", true, "voltage setpoint 20 V"},
        {"voltage", "20.01", false, "20.01 V is above the maximum of 20.00 V: not sent"},
        {"voltage", "-1", false, "-1 V is below the minimum of 0.00 V: not sent"},
        {"voltage", "2.5.1", false,
         "\"2.5.1\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {"voltage", "nan", false,
         "\"nan\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {"voltage", "", false,
         "\"\" is not a number (one decimal point or comma, no thousands separators): not sent"},
        {"current", "5.5", false, "5.5 A is above the maximum of 5.000 A: not sent"},
        {"current", "0.125", true, "current setpoint 0.125 A"},
        {"output", "ON", true, "output on"},
        {"output", "0", true, "output off"},
        {"output", "yes", false, "\"yes\" is not on or off (on, off, 1 or 0): not sent"},
        {"limit", "3", false, "\"limit\" is not a setting (voltage, current or output): not sent"},
        {"voltage", "1\x1b[2J", false,
         "\"1?[2J\" is not a number (one decimal point or comma, no thousands separators): not sent"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.setting) + " " + r.payload);
        const remote_decision d = check_remote_command(r.setting, r.payload, limits);
        EXPECT_EQ(d.accepted, r.accepted);
        EXPECT_EQ(d.description, r.description);
    }
    // One byte over the limit of 64. The length is judged before the number, or this long row of
    // ones would be refused as above the maximum instead. The value itself is not repeated in the
    // message.
    EXPECT_EQ(check_remote_command("voltage", std::string(REMOTE_PAYLOAD_MAX + 1, '1'), limits).description,
              "the value is longer than 64 bytes: not sent");
    // A range nobody knows takes nothing.
    EXPECT_EQ(check_remote_command("voltage", "1", remote_limits{}).description,
              "1 V: the instrument's range is not known: not sent");
}

// The argument is the number of failures so far: none gives 1 s, four give 16 s, and five would
// give 32 s but are held at 30 s.
TEST(reconnect_backoff, starts_at_one_second_and_doubles_up_to_thirty) {
    std::vector<int> schedule;
    for (int failures = 0; failures < 8; ++failures)
        schedule.push_back(reconnect_delay_seconds(failures));
    EXPECT_EQ(schedule, (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 30}));
    // Doubling a thousand times does not fit an int, so the cap has to take effect before the
    // arithmetic can overflow.
    EXPECT_EQ(reconnect_delay_seconds(1000), 30);
}

TEST(telemetry_json, numbers_carry_the_decimal_point_and_unknown_is_null) {
    // A whole number keeps its ".0", so a reader sees the same kind of number whether or not there
    // is a fraction.
    EXPECT_EQ(json_number(5.0), "5.0");
    EXPECT_EQ(json_number(0.125), "0.125");
    // The value that stands for "not known" must come out as null, or a dashboard would plot it as
    // a measurement.
    EXPECT_EQ(json_number(DEVICE_UNKNOWN_REAL), "null");
    EXPECT_EQ(json_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
    // Bytes that are not UTF-8 would make the message unreadable: each becomes U+FFFD.
    struct row {
        const char *text, *json;
    } rows[] = {
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c\""},
        {"a\xff"
         "b",
         "\"a\\ufffdb\""},
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},                       // cut short
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                       // overlong
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},            // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""}, // above U+10FFFF
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(json_string(r.text), r.json);
    }
    // A new sample starts with everything unknown, so each measured field must be null. The time
    // is given in milliseconds since 1970 and printed in UTC with three decimals.
    instrument_sample unknown;
    unknown.utc_ms = 1797422400000;
    EXPECT_EQ(readings_json(unknown),
              "{\"time\":\"2026-12-16T12:00:00.000Z\",\"voltage_V\":null,\"current_A\":null,"
              "\"power_W\":null,\"output\":null,\"mode\":null}");
    EXPECT_EQ(link_json(INSTRUMENT_NOT_ANSWERING, "Not answering since 12:03:04, retrying"),
              "{\"state\":\"not answering\",\"text\":\"Not answering since 12:03:04, retrying\"}");
}

TEST(telemetry_json, readings_use_the_decimal_point_in_a_comma_locale) {
    const char *const before = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the string setlocale returns may be overwritten by the next call to
    // it, and the name is needed again to restore the locale.
    const std::string saved = before ? before : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    instrument_sample s;
    s.volt = 5.0;
    s.curr = 0.5;
    s.power = 2.5;
    s.output_state = 1;
    const std::string text = readings_json(s);
    // Restored before the check, so the rest of the process goes back to its former locale whether
    // the text is right or wrong.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(
        text.find("\"voltage_V\":5.0,\"current_A\":0.5,\"power_W\":2.5,\"output\":\"on\",\"mode\":\"CV\""),
        std::string::npos)
        << text;
}

TEST_F(telemetry_remote, tls_with_a_client_certificate_counts_as_authenticated) {
    ASSERT_TRUE(make_test_certificates(dir.path()));
    const std::string d = dir.path();
    const broker_tls tls{d + "/ca.crt", d + "/server.crt", d + "/server.key"};
    ASSERT_TRUE(broker.start(d, 0, "", "", &tls)) << broker.log();
    // No user name or password is given: the client certificate alone has to count as the login
    // that remote commands require.
    start_panel(broker_settings(broker.port(), "CAFile = " + d + "/ca.crt\nCertFile = " + d +
                                                   "/client.crt\nKeyFile = " + d +
                                                   "/client.key\n[Remote]\nAllow = yes\n"));
    ASSERT_TRUE(wait_connected()) << text_of(page, STATE_TEXT) << broker.log();
    EXPECT_NE(text_of(page, BROKER_TEXT).find(", TLS"), std::string::npos);
    ASSERT_TRUE(subscribed()) << text_of(page, REMOTE_TEXT);
    // The script needs the certificates too, since it talks to the same TLS broker. The two
    // subscriptions after it are the ones command() waits on.
    ASSERT_TRUE(script.connect_tls(broker.port(), d + "/ca.crt", d + "/client.crt", d + "/client.key"));
    ASSERT_TRUE(script.subscribe("veltra/SN-42/set/result"));
    ASSERT_TRUE(script.subscribe("veltra/SN-42/readings"));
    command("current", "0.25");
    EXPECT_EQ(last_result(), "accepted: current setpoint 0.25 A");
    EXPECT_EQ(instrument.curr_setpoint, 0.25);
}

TEST_F(telemetry_remote, a_tls_broker_whose_certificate_is_not_of_the_ca_is_not_trusted) {
    ASSERT_TRUE(make_test_certificates(dir.path()));
    const std::string d = dir.path();
    const broker_tls tls{d + "/ca.crt", d + "/server.crt", d + "/server.key"};
    ASSERT_TRUE(broker.start(d, 0, "", "", &tls)) << broker.log();
    // The client certificate's file named as the CA: the broker's certificate fails the check.
    start_panel(broker_settings(broker.port(), "CAFile = " + d + "/client.crt\n"));
    ASSERT_TRUE(advance_until([&] {
        return text_of(page, STATE_TEXT).rfind("broker unreachable: ", 0) == 0;
    })) << text_of(page, STATE_TEXT);
    EXPECT_FALSE(connected());
    // A failed handshake ends no more than the attempt: the page says "retrying", and
    // the broker sees the panel come again.
    EXPECT_EQ(text_of(page, STATE_TEXT), "broker unreachable: a TLS error occurred, retrying");
    // Taken after the first failure was seen. Two more connections than this show that the panel
    // keeps trying, not merely that one attempt was still under way.
    const int seen = connections_in(broker.log());
    EXPECT_TRUE(advance_until([&] { return connections_in(broker.log()) >= seen + 2; })) << broker.log();
    EXPECT_FALSE(connected());
}

// ---- the panel killed ----

// panelhost from the staged tree with the telemetry plug-in and the simulated
// instrument, as the user's plug-in list and telemetry.ini in `dir` say.
class panel_process {
public:
    // Both files are written and the environment is set before the spawn, because the child reads
    // them on its own once it runs and the test has no later moment to hand them over.
    panel_process(const temp_dir &dir, const std::string &telemetry_ini) {
        dir.write("config/veltra-panel/plugins.ini",
                  "[telemetry]\nDirectory = telemetry\nModule = telemetry.so\n"
                  "[simulator]\nDirectory = simulator\nModule = simulator.so\n");
        dir.write("config/veltra-panel/telemetry.ini", telemetry_ini);
        // Qt's offscreen platform draws into memory, so the panel runs on a machine without a
        // display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string program = std::string(STAGE_DIR) + "/panelhost";
        char *argv[] = {program.data(), nullptr};
        // posix_spawn returns an error number and leaves the pid unspecified when it fails, so the
        // pid is set back to -1 for started() and stop() to rely on.
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    // A test that ends early on a failed ASSERT still leaves no panel running. After an explicit
    // stop this does nothing.
    ~panel_process() { stop(SIGKILL); }
    bool started() const { return pid_ > 0; }
    // Ends it with `signal` and waits for it.
    void stop(int signal) {
        // This guard matters for more than repeated calls: kill with a pid of -1 would signal
        // every process the user may signal.
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        // Waiting reaps the child, and it means that the process is really gone when stop returns.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// True if any message so far on the topic contains the part, not just the newest. "online" does
// not occur inside "offline", so the two status words cannot be confused.
bool has_payload(const mqtt_probe &probe, const std::string &topic, const std::string &part) {
    for (const mqtt_message &m : probe.on(topic))
        if (m.payload.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(telemetry_panel, killed_the_broker_publishes_offline_for_it) {
    temp_dir dir;
    mosquitto_broker broker;
    ASSERT_TRUE(broker.start(dir.path())) << broker.log();
    mqtt_probe dashboard;
    ASSERT_TRUE(dashboard.connect(broker.port()));
    ASSERT_TRUE(dashboard.subscribe("veltra/simulated/status"));
    panel_process panel(dir, "[Broker]\nHost = 127.0.0.1\nPort = " + std::to_string(broker.port()) + "\n");
    ASSERT_TRUE(panel.started());
    ASSERT_TRUE(dashboard.wait_for([](const mqtt_probe &p) {
        return has_payload(p, "veltra/simulated/status", "online");
    })) << broker.log();
    // SIGKILL cannot be caught, so the panel has no chance to say anything. The "offline" that
    // follows has to be the MQTT will it left with the broker when it connected.
    panel.stop(SIGKILL);
    EXPECT_TRUE(dashboard.wait_for([](const mqtt_probe &p) {
        return has_payload(p, "veltra/simulated/status", "offline");
    })) << broker.log();
}

TEST(telemetry_panel, a_remote_voltage_reaches_the_simulated_instrument_and_a_closed_panel_says_offline) {
    temp_dir dir;
    mosquitto_broker broker;
    ASSERT_TRUE(broker.start(dir.path(), 0, "bench", "pa55")) << broker.log();
    const std::string secret = dir.write("secret.txt", "pa55\n");
    chmod(secret.c_str(), 0600);
    mqtt_probe script;
    ASSERT_TRUE(script.connect(broker.port(), "bench", "pa55"));
    // Covers the state, the status and the command results of the simulated instrument with one
    // subscription, made before the panel starts.
    ASSERT_TRUE(script.subscribe("veltra/simulated/#"));
    panel_process panel(dir, "[Broker]\nHost = 127.0.0.1\nPort = " + std::to_string(broker.port()) +
                                 "\nUsername = bench\nPasswordFile = " + secret +
                                 "\n[Remote]\nAllow = yes\n");
    ASSERT_TRUE(panel.started());
    ASSERT_TRUE(script.wait_for([](const mqtt_probe &p) {
        return has_payload(p, "veltra/simulated/state", "voltage_setpoint_V");
    })) << broker.log();
    // The panel subscribes before it publishes its state, on the same connection: the
    // broker has the subscription once the state is here.
    ASSERT_TRUE(script.publish("veltra/simulated/set/voltage", "2,5"));
    ASSERT_TRUE(script.wait_for([](const mqtt_probe &p) {
        return !p.on("veltra/simulated/set/result").empty();
    })) << broker.log();
    EXPECT_EQ(script.on("veltra/simulated/set/result").front().payload, "accepted: voltage setpoint 2.5 V");
    // The instrument holds it: the panel read it back and published the new state.
    EXPECT_TRUE(script.wait_for([](const mqtt_probe &p) {
        return has_payload(p, "veltra/simulated/state", "\"voltage_setpoint_V\":2.5,");
    }));
    // SIGTERM can be handled, unlike the SIGKILL of the test before. The check is on the last
    // status message, so an "online" published after "offline" would fail it.
    panel.stop(SIGTERM);
    EXPECT_TRUE(script.wait_for([](const mqtt_probe &p) {
        const auto status = p.on("veltra/simulated/status");
        return !status.empty() && status.back().payload == "offline";
    }));
}

} // namespace
