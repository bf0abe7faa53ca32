#include "csv_log.h"

#include "decimal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text from the instrument as one CSV field: line breaks and other control
// characters become blanks, and the field is quoted with its quotes doubled.
std::string quoted_field(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            out += ' ';
        else if (c == '"')
            out += "\"\"";
        else
            out += c;
    }
    return out + "\"";
}

} // namespace

std::string csv_header(int32_t model, const std::string &firmware, int64_t start_utc_ms) {
    const std::string model_text = model > 0 ? std::to_string(model) : "unknown";
    const std::string firmware_text = firmware.empty() ? "unknown" : firmware;
    return quoted_field("# VELTRA model " + model_text + ", firmware " + firmware_text + ", log started " +
                        iso_utc(start_utc_ms)) +
           "\ntime_utc,seconds,voltage_V,current_A,power_W,output_state,output_mode\n";
}

namespace {

std::string reading_field(double value) {
    return std::isnan(value) ? std::string() : format_fixed(value, LOG_READING_DECIMALS);
}

} // namespace

std::string csv_line(const log_sample &s) {
    const std::string state =
        s.output_state == DEVICE_UNKNOWN_INT32 ? std::string() : std::to_string(s.output_state);
    return iso_utc(s.utc_ms) + "," + format_fixed(s.seconds, LOG_SECONDS_DECIMALS) + "," +
           reading_field(s.volt) + "," + reading_field(s.curr) + "," + reading_field(s.power) + "," + state +
           "," + (state.empty() ? "" : output_mode_word(s.output_state)) + "\n";
}

bool csv_log::open(const std::string &path, std::string &error) {
    close();
    // O_NONBLOCK: a FIFO with no reader would block the open (and the page) forever.
    // Read access, where granted, is for the check of the last byte below.
    constexpr int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    fd_ = ::open(path.c_str(), O_RDWR | flags, 0644);
    if (fd_ < 0 && errno == EACCES)
        fd_ = ::open(path.c_str(), O_WRONLY | flags, 0644);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
        error = std::strerror(errno);
        close();
        return false;
    }
    // A regular file, or a device such as /dev/full; a FIFO or socket could stall
    // every write, so it is refused.
    if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
        error = "not a regular file";
        close();
        return false;
    }
    const int now = fcntl(fd_, F_GETFL);
    if (now == -1 || fcntl(fd_, F_SETFL, now & ~O_NONBLOCK) == -1) {
        error = std::strerror(errno);
        close();
        return false;
    }
    // A file whose last line has no line break gets one, so the header starts a line.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        char last = '\n';
        if (pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n')
            return write("\n", error) || (close(), false);
    }
    return true;
}

bool csv_log::write(const std::string &text, std::string &error) {
    if (fd_ < 0) {
        error = "the log file is not open";
        return false;
    }
    const off_t before = lseek(fd_, 0, SEEK_END);
    std::size_t done = 0;
    int failure = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Special files (a pipe, /dev/full) cannot be synced; that alone is no failure.
    if (failure == 0 && fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        failure = errno;
    struct stat info {};
    if (failure == 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 0)
        failure = ENOENT; // removed while being written: nothing written now would be kept
    if (failure == 0)
        return true;
    if (done > 0 && before >= 0) {
        const int taken_back = ftruncate(fd_, before); // the file ends with its last whole line again
        (void)taken_back;
    }
    error = std::strerror(failure);
    return false;
}

void csv_log::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
