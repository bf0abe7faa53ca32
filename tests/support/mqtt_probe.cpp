/*
 * Requests go out on the test's thread and their answers come in on libmosquitto's network thread,
 * whose callbacks store them under mutex_, raise generation_ and wake the waiters. A request then
 * blocks until the stored state shows its answer. connect starts that thread, so subscribe and
 * publish can be confirmed only after it.
 */
#include "mqtt_probe.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>

mqtt_probe::mqtt_probe() {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq_, [](mosquitto *, void *self, int rc) {
        auto *p = static_cast<mqtt_probe *>(self);
        std::lock_guard lock(p->mutex_);
        p->connack_ = rc;
        ++p->generation_;
        p->changed_.notify_all();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
        auto *p = static_cast<mqtt_probe *>(self);
        std::lock_guard lock(p->mutex_);
        // The library frees the message once the callback returns, and a payload carries no
        // terminator, so the bytes are copied here by their length.
        p->messages_.push_back(
            {m->topic,
             std::string(static_cast<const char *>(m->payload), static_cast<std::size_t>(m->payloadlen)),
             m->retain});
        ++p->generation_;
        p->changed_.notify_all();
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *self, int mid, int, const int *) {
        auto *p = static_cast<mqtt_probe *>(self);
        std::lock_guard lock(p->mutex_);
        p->acked_.push_back(mid);
        ++p->generation_;
        p->changed_.notify_all();
    });
    mosquitto_publish_callback_set(mosq_, [](mosquitto *, void *self, int mid) {
        auto *p = static_cast<mqtt_probe *>(self);
        std::lock_guard lock(p->mutex_);
        p->acked_.push_back(mid);
        ++p->generation_;
        p->changed_.notify_all();
    });
}

// Disconnecting first lets the network thread run out; stopping without force waits for it, and
// only then may the client the callbacks use be freed.
mqtt_probe::~mqtt_probe() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

bool mqtt_probe::wait(const std::function<bool()> &done) const {
    std::unique_lock lock(mutex_);
    // `done` runs with mutex_ held, so it has to read the fields directly: a call to messages()
    // would lock the same mutex twice.
    return changed_.wait_for(lock, std::chrono::seconds(30), done);
}

bool mqtt_probe::wait_for(const std::function<bool(const mqtt_probe &)> &done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock lock(mutex_);
    for (;;) {
        // The count is taken before the check, so an arrival during `done` is not missed: with 4
        // seen and a message raising it to 5 meanwhile, the wait below ends at once and the check
        // runs again.
        const unsigned long seen = generation_;
        lock.unlock(); // `done` reads the messages through the locking accessors
        if (done(*this))
            return true;
        lock.lock();
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; }))
            return false;
    }
}

bool mqtt_probe::connect(int port, const std::string &user, const std::string &password) {
    if (!user.empty())
        mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS)
        return false;
    // connack_ is -1 until the broker answers; a refusal such as 5 ends the wait early but still
    // gives false.
    return wait([&] { return connack_ >= 0; }) && connack_ == 0;
}

bool mqtt_probe::connect_tls(int port, const std::string &ca_file, const std::string &cert_file,
                             const std::string &key_file) {
    return mosquitto_tls_set(mosq_, ca_file.c_str(), nullptr, cert_file.c_str(), key_file.c_str(), nullptr) ==
               MOSQ_ERR_SUCCESS &&
           connect(port);
}

bool mqtt_probe::subscribe(const std::string &topic) {
    int mid = 0;
    if (mosquitto_subscribe(mosq_, &mid, topic.c_str(), 1) != MOSQ_ERR_SUCCESS)
        return false;
    // The acknowledgement may come before the wait begins; its id stays in acked_, so it is found
    // anyway.
    return wait([&] { return std::find(acked_.begin(), acked_.end(), mid) != acked_.end(); });
}

bool mqtt_probe::publish(const std::string &topic, const std::string &payload, bool retain) {
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          retain) != MOSQ_ERR_SUCCESS)
        return false;
    return wait([&] { return std::find(acked_.begin(), acked_.end(), mid) != acked_.end(); });
}

std::vector<mqtt_message> mqtt_probe::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<mqtt_message> mqtt_probe::on(const std::string &topic) const {
    std::vector<mqtt_message> found;
    for (const mqtt_message &m : messages())
        if (m.topic == topic)
            found.push_back(m);
    return found;
}
