// A real mosquitto broker for one test, as a child process: a configuration generated
// in the test's folder, listening on a free port of 127.0.0.1 only, with no
// persistence (a restart forgets every retained message). Start waits (bounded) for
// the broker's own word that it runs; nothing sleeps.
#pragma once

#include <string>

// The files of a TLS listener that asks every client for a certificate of its CA.
struct broker_tls {
    std::string ca_file, cert_file, key_file;
};

// A CA, a certificate for 127.0.0.1 signed by it and a client certificate, made with
// openssl in `dir`: <dir>/ca.crt, server.crt/.key, client.crt/.key. False when openssl
// failed.
bool make_test_certificates(const std::string &dir);

class mosquitto_broker {
public:
    ~mosquitto_broker() { stop(); }
    // Starts mosquitto with its files in `dir`. `port` 0 picks a free port; a given
    // port (a restart) is used again. With `user` set, only that user with `password`
    // may connect; otherwise anyone may.
    // With `tls`, the listener speaks TLS only and requires a client certificate.
    bool start(const std::string &dir, int port = 0, const std::string &user = "",
               const std::string &password = "", const broker_tls *tls = nullptr);
    // Ends the broker (SIGTERM) and waits for it.
    void stop();
    int port() const { return port_; }
    // The broker's log so far, up to its last line.
    std::string log() const;

private:
    bool start_on(const std::string &dir, int port, const std::string &user, const std::string &password,
                  const broker_tls *tls);

    int pid_ = -1;
    int port_ = 0;
    std::string log_file_;
};

// A port of 127.0.0.1 free now (bound and released).
int free_loopback_port();
