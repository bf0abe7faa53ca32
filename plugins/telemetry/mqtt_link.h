// The panel's connection to the broker, over libmosquitto. The library's own network
// thread connects, reconnects with backoff (1 s, doubling up to 30 s) and talks to the
// broker; the UI thread only queues messages and takes what the thread reported from
// an inbox, so it never waits for the broker, however slow or silent the broker is.
#pragma once

#include <atomic>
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
    // The error of the first attempt to connect, when it failed at once (0 otherwise).
    int first_attempt_error() const { return first_error_; }

    // Messages longer than this are reported with `too_long` and no payload.
    static constexpr std::size_t payload_max = 1024;

private:
    static void on_connect(struct mosquitto *, void *self, int code);
    static void on_disconnect(struct mosquitto *, void *self, int code);
    static void on_message(struct mosquitto *, void *self, const struct mosquitto_message *message);
    void push(mqtt_event event) noexcept;

    struct mosquitto *mosq_ = nullptr;
    std::thread starter_; // makes the first attempt (a name lookup may take a while)
    std::atomic<bool> connected_{false};
    std::atomic<int> first_error_{0};
    std::mutex inbox_mutex_;
    std::vector<mqtt_event> inbox_; // made empty: nothing is allocated while the module loads
    std::string will_topic_;
};

// The library's words for an error or a refusal, for the page.
std::string mqtt_error_words(int code);
std::string mqtt_refusal_words(int connack_code);
