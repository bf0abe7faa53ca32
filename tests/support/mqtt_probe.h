// A test's own MQTT client (libmosquitto): subscribes, collects what arrives on its
// network thread, and publishes as a dashboard or a script would.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

struct mqtt_message {
    std::string topic, payload;
    bool retained = false;
};

class mqtt_probe {
public:
    mqtt_probe();
    ~mqtt_probe();
    // Connects to 127.0.0.1:`port` and waits (bounded) for the broker's answer.
    bool connect(int port, const std::string &user = "", const std::string &password = "");
    // The same over TLS: the broker checked against `ca_file`, this client's certificate.
    bool connect_tls(int port, const std::string &ca_file, const std::string &cert_file,
                     const std::string &key_file);
    // Subscribes and waits (bounded) until the broker confirms it.
    bool subscribe(const std::string &topic);
    // Publishes with QoS 1 and waits (bounded) until the broker has taken it. Retained:
    // the broker keeps it and hands it to every later subscriber.
    bool publish(const std::string &topic, const std::string &payload, bool retain = false);
    std::vector<mqtt_message> messages() const;
    // Waits (bounded, 30 s) until `done` holds of what has arrived; false if it never did.
    bool wait_for(const std::function<bool(const mqtt_probe &)> &done) const;
    // The payloads received on `topic`, in order.
    std::vector<mqtt_message> on(const std::string &topic) const;

private:
    bool wait(const std::function<bool()> &done) const;

    struct mosquitto *mosq_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_; // a message, an answer or an acknowledgement came
    unsigned long generation_ = 0;            // counts what came, under mutex_
    std::vector<mqtt_message> messages_;
    int connack_ = -1;
    std::vector<int> acked_;
};
