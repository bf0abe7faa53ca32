// The panel's connection to the broker, over libmosquitto. A network thread of the link's
// own runs the library's loop: it connects, talks to the broker and, whenever a
// connection ends or an attempt fails, for whatever reason (a refused TLS handshake and
// a protocol error included), tries again after a backoff (1 s, doubling up to 30 s).
// The UI thread only queues messages and takes what the thread reported from an inbox,
// so it never waits for the broker, however slow or silent the broker is.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

struct mqtt_options {
    std::string host;
    int port = 1883;
    std::string client_id;
    std::string username, password; // both empty: no login
    std::string ca_file, cert_file, key_file;
    std::string will_topic; // the broker publishes "offline" here, retained, when the panel dies
    int keepalive = 10;     // seconds; a broker that stops answering is given up after 1.5 times this
};

// What the network thread reported, taken on the UI thread.
struct mqtt_event {
    enum kind_t { connected, refused, lost, message } kind;
    int code = 0;        // refused: the CONNACK code; lost: the library's error
    std::string topic;   // message
    std::string payload; // message, at most `payload_max` bytes kept
    bool too_long = false;
    bool retained = false; // message: the broker kept it from before (not sent just now)
};

class mqtt_link {
public:
    mqtt_link() = default;
    mqtt_link(const mqtt_link &) = delete;
    mqtt_link &operator=(const mqtt_link &) = delete;
    ~mqtt_link() { close(""); }

    // Sets the client up and starts connecting in the background. False with `error`
    // when the client cannot be set up (a TLS file that cannot be read, say).
    bool open(const mqtt_options &options, std::string &error);
    // Publishes `offline_payload` to the will topic when connected (retained), says
    // goodbye and stops the network thread. Empty payload: nothing published.
    void close(const std::string &offline_payload);
    bool is_open() const { return mosq_ != nullptr; }

    // Queues a message for the network thread. False when not connected or the
    // library refused it; the caller counts it dropped.
    bool publish(const std::string &topic, const std::string &payload, int qos, bool retain);
    bool subscribe(const std::string &topic, int qos);

    bool connected() const { return connected_; }
    std::vector<mqtt_event> take_events();
    // Attempts to connect made since `open`.
    int attempts() const { return attempts_; }

    // Messages longer than this are reported with `too_long` and no payload.
    static constexpr std::size_t payload_max = 1024;

private:
    static void on_connect(struct mosquitto *, void *self, int code);
    static void on_disconnect(struct mosquitto *, void *self, int code);
    static void on_message(struct mosquitto *, void *self, const struct mosquitto_message *message);
    void push(mqtt_event event) noexcept;
    void run(std::string host, int port, int keepalive);
    // Waits `seconds` on the network thread; false when the link is closing.
    bool pause(int seconds);

    struct mosquitto *mosq_ = nullptr;
    std::thread network_;
    std::atomic<bool> connected_{false};
    std::atomic<int> attempts_{0};
    std::mutex stop_mutex_;
    std::condition_variable stop_wake_;
    std::atomic<bool> closing_{false}; // the goodbye is queued: the thread sends it and ends
    std::mutex inbox_mutex_;
    std::vector<mqtt_event> inbox_; // made empty: nothing is allocated while the module loads
    std::string will_topic_;
};

// The wait before the next attempt after `failures` attempts in a row came to nothing
// (or a connection ended): 1 s, then doubling, at most 30 s.
constexpr int reconnect_delay_seconds(int failures) {
    return failures <= 0 ? 1 : failures >= 5 ? 30 : std::min(30, 1 << failures);
}

// The library's words for an error or a refusal, for the page; a refusal's words are
// its reason only ("not authorised").
std::string mqtt_error_words(int code);
std::string mqtt_refusal_words(int connack_code);
