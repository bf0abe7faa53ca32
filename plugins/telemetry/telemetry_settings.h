// telemetry.ini: where the broker is, who the panel is to it, and whether remote
// commands are taken. Each key is read from the user's copy
// ($XDG_CONFIG_HOME/veltra-panel/telemetry.ini) when it has the key, else from the
// installed copy beside the plug-in. A value may be followed by a comment after a
// blank and ';'.
#pragma once

#include <string>

struct telemetry_settings {
    std::string host; // empty: the plug-in stays idle
    int port = 1883;
    std::string client_id; // empty: "veltra-<id>"
    std::string username;
    std::string password_file;
    std::string ca_file;   // set: TLS, the broker's certificate checked against it
    std::string cert_file; // with key_file: the panel's client certificate (TLS only)
    std::string key_file;
    std::string topic = "veltra"; // the topic root
    double interval = 1.0;        // seconds between readings, at least 0.1
    bool allow_remote = false;
};

constexpr double TELEMETRY_INTERVAL_MIN = 0.1;
constexpr double TELEMETRY_INTERVAL_MAX = 3600;

// Reads the settings. False with `problem` naming the file, the key and what it takes
// when a value is not usable; the plug-in then stays idle and shows it.
bool read_telemetry_settings(const std::string &installed_file, const std::string &user_file,
                             telemetry_settings &settings, std::string &problem);

// Is the connection authenticated as remote commands need it: a username with a
// password file, or TLS with a client certificate and its key?
bool is_authenticated(const telemetry_settings &settings);

// The password: the first line of `path`. Refused (false, `error` says why and what to
// do) when the file is not a regular file the user owns that nobody else can read or
// write, or when it is empty. The password itself never appears in `error`.
bool read_password_file(const std::string &path, std::string &password, std::string &error);
