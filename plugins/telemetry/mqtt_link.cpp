#include "mqtt_link.h"

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// A backlog the UI thread has not taken yet is bounded: the oldest reports go first.
constexpr std::size_t INBOX_MAX = 1000;
// The loop looks at the closing flag at least this often (a message queued wakes it at once).
constexpr int LOOP_WAIT_MS = 100;
// A closing link that is connected has this long to send its goodbye.
constexpr auto GOODBYE_WAIT = std::chrono::seconds(2);

} // namespace

bool mqtt_link::open(const mqtt_options &o, std::string &error) {
    close("");
    mosquitto_lib_init();
    mosq_ = mosquitto_new(o.client_id.empty() ? nullptr : o.client_id.c_str(), true, this);
    if (!mosq_) {
        error = std::string("the MQTT client cannot be made (") + std::strerror(errno) + ")";
        return false;
    }
    auto fail = [&](const std::string &what, int rc) {
        error = what + " (" + mqtt_error_words(rc) + ")";
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        return false;
    };
    int rc = MOSQ_ERR_SUCCESS;
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The loop runs on this link's own thread, and the UI thread queues messages: the
    // library guards its queues, and a publish only wakes the loop.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, on_connect);
    mosquitto_disconnect_callback_set(mosq_, on_disconnect);
    mosquitto_message_callback_set(mosq_, on_message);
    will_topic_ = o.will_topic;
    if (!o.will_topic.empty() &&
        (rc = mosquitto_will_set(mosq_, o.will_topic.c_str(), 7, "offline", 1, true)) != MOSQ_ERR_SUCCESS)
        return fail("the last will cannot be set", rc);
    if (!o.username.empty() &&
        (rc = mosquitto_username_pw_set(mosq_, o.username.c_str(), o.password.c_str())) != MOSQ_ERR_SUCCESS)
        return fail("the login cannot be set", rc);
    if (!o.ca_file.empty() && (rc = mosquitto_tls_set(mosq_, o.ca_file.c_str(), nullptr,
                                                      o.cert_file.empty() ? nullptr : o.cert_file.c_str(),
                                                      o.key_file.empty() ? nullptr : o.key_file.c_str(),
                                                      nullptr)) != MOSQ_ERR_SUCCESS)
        return fail("TLS cannot be set up with " + o.ca_file, rc);
    attempts_ = 0;
    closing_ = false;
    // Every attempt, the first one's name lookup included, is made on the network thread.
    network_ = std::thread(&mqtt_link::run, this, o.host, o.port, o.keepalive);
    return true;
}

void mqtt_link::run(std::string host, int port, int keepalive) {
    int failures = 0; // attempts in a row that never came up
    for (bool first = true;; first = false) {
        if (closing_)
            return;
        ++attempts_;
        int rc = first ? mosquitto_connect_async(mosq_, host.c_str(), port, keepalive)
                       : mosquitto_reconnect_async(mosq_);
        if (rc != MOSQ_ERR_SUCCESS) {
            push({mqtt_event::lost, rc == MOSQ_ERR_ERRNO ? -errno : rc, {}, {}, false});
        } else {
            // Until the connection ends, for any reason: the library has reported it then.
            // Closing, a connected link sends what is queued and its goodbye first.
            bool came_up = false;
            auto give_up = std::chrono::steady_clock::time_point::max();
            while ((rc = mosquitto_loop(mosq_, LOOP_WAIT_MS, 1)) == MOSQ_ERR_SUCCESS) {
                came_up = came_up || connected_;
                if (closing_) {
                    const auto now = std::chrono::steady_clock::now();
                    if (give_up == std::chrono::steady_clock::time_point::max())
                        give_up = now + GOODBYE_WAIT;
                    if (!connected_ || now > give_up)
                        break;
                }
            }
            if (came_up)
                failures = 0;
            else // an attempt the library gave up on without a word (a failed TLS handshake)
                push({mqtt_event::lost, rc == MOSQ_ERR_ERRNO ? -errno : rc, {}, {}, false});
        }
        connected_ = false;
        if (!pause(reconnect_delay_seconds(failures++)))
            return;
    }
}

bool mqtt_link::pause(int seconds) {
    std::unique_lock lock(stop_mutex_);
    return !stop_wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return closing_.load(); });
}

void mqtt_link::close(const std::string &offline_payload) {
    if (!mosq_)
        return;
    if (connected_ && !offline_payload.empty() && !will_topic_.empty())
        mosquitto_publish(mosq_, nullptr, will_topic_.c_str(), static_cast<int>(offline_payload.size()),
                          offline_payload.data(), 1, true);
    mosquitto_disconnect(mosq_);
    {
        std::lock_guard lock(stop_mutex_);
        closing_ = true;
    }
    stop_wake_.notify_all();
    if (network_.joinable())
        network_.join();
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    connected_ = false;
    std::lock_guard lock(inbox_mutex_);
    inbox_.clear();
}

bool mqtt_link::publish(const std::string &topic, const std::string &payload, int qos, bool retain) {
    if (!mosq_ || !connected_)
        return false;
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                             qos, retain) == MOSQ_ERR_SUCCESS;
}

bool mqtt_link::subscribe(const std::string &topic, int qos) {
    return mosq_ && connected_ && mosquitto_subscribe(mosq_, nullptr, topic.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

std::vector<mqtt_event> mqtt_link::take_events() {
    std::lock_guard lock(inbox_mutex_);
    std::vector<mqtt_event> events;
    events.swap(inbox_);
    return events;
}

// Called from the library's C code: nothing may be thrown back into it. A report
// that cannot be kept (no memory) is lost; the connected flag still tells the state.
void mqtt_link::push(mqtt_event event) noexcept {
    try {
        std::lock_guard lock(inbox_mutex_);
        if (inbox_.size() >= INBOX_MAX)
            inbox_.erase(inbox_.begin());
        inbox_.push_back(std::move(event));
    } catch (...) {
    }
}

// The callbacks run on the network thread: they only note what happened.
void mqtt_link::on_connect(struct mosquitto *, void *self, int code) {
    auto *link = static_cast<mqtt_link *>(self);
    link->connected_ = code == 0;
    link->push({code == 0 ? mqtt_event::connected : mqtt_event::refused, code, {}, {}, false});
}

void mqtt_link::on_disconnect(struct mosquitto *, void *self, int code) {
    auto *link = static_cast<mqtt_link *>(self);
    link->connected_ = false;
    link->push({mqtt_event::lost, code, {}, {}, false});
}

void mqtt_link::on_message(struct mosquitto *, void *self, const struct mosquitto_message *m) {
    auto *link = static_cast<mqtt_link *>(self);
    try {
        mqtt_event e{mqtt_event::message, 0, m->topic ? m->topic : "", {}, false, m->retain};
        const auto length = static_cast<std::size_t>(m->payloadlen > 0 ? m->payloadlen : 0);
        if (length > payload_max)
            e.too_long = true;
        else if (length > 0)
            e.payload.assign(static_cast<const char *>(m->payload), length);
        link->push(std::move(e));
    } catch (...) { // no memory for the message: it is lost, as a QoS 0 message may be
    }
}

namespace {

// The library's sentence as part of the page's: "the connection was lost".
std::string as_clause(std::string words) {
    while (!words.empty() && words.back() == '.')
        words.pop_back();
    if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z'))
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

} // namespace

std::string mqtt_error_words(int code) {
    return as_clause(code < 0 ? std::strerror(-code) : mosquitto_strerror(code));
}

std::string mqtt_refusal_words(int code) {
    // The page says "the broker refused the connection" itself: only the reason is kept.
    std::string words = as_clause(mosquitto_connack_string(code));
    const std::string lead = "connection refused: ";
    if (words.size() > lead.size() && std::equal(lead.begin(), lead.end(), words.begin(),
                                                 [](char a, char b) { return a == std::tolower(b); }))
        words.erase(0, lead.size());
    return words;
}
