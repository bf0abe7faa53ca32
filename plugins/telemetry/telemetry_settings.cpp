/*
 * Merges the installed and the user's telemetry.ini into one telemetry_settings, and loads the
 * broker password from a file of its own. Text values are taken over first, then the numbers and
 * the yes/no switch are parsed, and last come the rules that span several keys. The first value
 * that fails ends the read with a sentence the page can show. The struct is filled in place, so
 * after a failure it holds a partly read mix that the caller must not connect with. The password
 * stays out of the struct and is read separately.
 */
#include "telemetry_settings.h"

#include "decimal.h"
#include "ini_reader.h"
#include "layered_ini.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *SECTION_BROKER = "Broker";
constexpr const char *SECTION_REMOTE = "Remote";

// The value without a trailing comment (" ; ..."), blanks trimmed; null when absent.
std::optional<std::string> setting(const layered_ini &ini, const char *section, const char *key) {
    const char *value = ini.get_string(section, key);
    if (!value)
        return std::nullopt;
    std::string text = value;
    // Starts at 1 so that text[i - 1] exists. A ';' cuts only after a blank: "a ;b" becomes "a ",
    // then "a", while "a;b" stays whole.
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == ';' && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
            text.erase(i);
            break;
        }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return text.substr(start);
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as below 0x20.
bool has_control_characters(const std::string &text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A topic root: levels of printable characters, no wildcards, no empty level.
bool is_topic_root(const std::string &topic) {
    // The empty test must come first: front() and back() are undefined on an empty string.
    if (topic.empty() || topic.front() == '/' || topic.back() == '/' || topic.find("//") != std::string::npos)
        return false;
    return topic.find_first_of("+#") == std::string::npos && !has_control_characters(topic) &&
           topic.size() <= 200;
}

} // namespace

bool read_telemetry_settings(const std::string &installed_file, const std::string &user_file,
                             telemetry_settings &s, std::string &problem) {
    // Back to the defaults first, so a key missing from both files does not keep a value from an
    // earlier read.
    s = telemetry_settings{};
    const layered_ini ini(installed_file, user_file);
    auto text = [&](const char *section, const char *key, std::string &into) {
        if (auto value = setting(ini, section, key))
            into = *value;
    };
    text(SECTION_BROKER, "Host", s.host);
    text(SECTION_BROKER, "ClientId", s.client_id);
    text(SECTION_BROKER, "Username", s.username);
    text(SECTION_BROKER, "PasswordFile", s.password_file);
    text(SECTION_BROKER, "CAFile", s.ca_file);
    text(SECTION_BROKER, "CertFile", s.cert_file);
    text(SECTION_BROKER, "KeyFile", s.key_file);
    text(SECTION_BROKER, "Topic", s.topic);
    auto bad = [&](const char *key, const std::string &value, const char *takes) {
        problem = "telemetry.ini: [" + std::string(key) + "] is \"" + value + "\"; it takes " + takes;
        return false;
    };
    // A port left empty counts as absent and keeps the default 1883.
    if (auto port = setting(ini, SECTION_BROKER, "Port"); port && !port->empty()) {
        const std::optional<int> value = parse_int_in(*port, 1, 65535);
        if (!value)
            return bad("Broker] Port", *port, "a whole number from 1 to 65535");
        s.port = *value;
    }
    if (auto interval = setting(ini, SECTION_BROKER, "Interval"); interval && !interval->empty()) {
        const std::optional<double> value = parse_decimal(*interval);
        // Both bounds are allowed values. The message spells them out, so a change of the
        // constants in the header needs new words here too.
        if (!value || *value < TELEMETRY_INTERVAL_MIN || *value > TELEMETRY_INTERVAL_MAX)
            return bad("Broker] Interval", *interval, "seconds from 0.1 to 3600, with a decimal point");
        s.interval = *value;
    }
    if (auto allow = setting(ini, SECTION_REMOTE, "Allow"); allow && !allow->empty()) {
        if (ini_file::same_name(*allow, "yes"))
            s.allow_remote = true;
        else if (!ini_file::same_name(*allow, "no"))
            return bad("Remote] Allow", *allow, "yes or no");
    }
    if (!is_topic_root(s.topic))
        return bad("Broker] Topic", s.topic, "topic levels joined by /, without + or #");
    if (has_control_characters(s.host) || s.host.find(' ') != std::string::npos)
        return bad("Broker] Host", s.host, "a host name or address");
    if (s.client_id.find_first_of("+#/") != std::string::npos || has_control_characters(s.client_id) ||
        s.client_id.size() > 64)
        return bad("Broker] ClientId", s.client_id, "up to 64 characters without /, + or #");
    // Unequal emptiness means exactly one of the two is set, whichever it is.
    if (s.username.empty() != s.password_file.empty()) {
        problem = "telemetry.ini: [Broker] Username and PasswordFile go together; set both or neither";
        return false;
    }
    if (s.cert_file.empty() != s.key_file.empty()) {
        problem = "telemetry.ini: [Broker] CertFile and KeyFile go together; set both or neither";
        return false;
    }
    // The pair check above has passed, so testing the certificate covers its key as well.
    if (!s.cert_file.empty() && s.ca_file.empty()) {
        problem = "telemetry.ini: [Broker] CertFile needs CAFile: a client certificate is used only over TLS";
        return false;
    }
    return true;
}

// Looks at which settings are present and opens none of the files they name.
bool is_authenticated(const telemetry_settings &s) {
    return (!s.username.empty() && !s.password_file.empty()) ||
           (!s.ca_file.empty() && !s.cert_file.empty() && !s.key_file.empty());
}

bool read_password_file(const std::string &path, std::string &password, std::string &error) {
    password.clear();
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_NONBLOCK
    // keeps a named pipe from holding up the caller until a writer comes; the regular-file check
    // then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = "the password file " + path + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "the password file " + path + " is not a regular file";
        return false;
    }
    // Any group or other bit refuses the file: 0640 leaves 040 here, 0600 leaves 0.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        error = "the password file " + path +
                " can be read or changed by others: not used; make it yours only (chmod 600)";
        return false;
    }
    if (info.st_uid != getuid()) {
        ::close(fd);
        error = "the password file " + path + " belongs to another user: not used";
        return false;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got < 0) {
        error = "the password file " + path + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    if (got > 0)
        password.assign(buffer, static_cast<std::size_t>(got));
    explicit_bzero(buffer, sizeof buffer); // no copy of the password is left on the stack
    // Drops the line end an editor adds: "abc\r\n" gives "abc". A blank first line gives an empty
    // password, refused below.
    if (const auto end = password.find_first_of("\r\n"); end != std::string::npos)
        password.erase(end);
    if (password.empty()) {
        error = "the password file " + path + " holds no password";
        return false;
    }
    return true;
}
