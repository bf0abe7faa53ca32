// The CSV log of the trend page: its text (header and sample lines) and the file it
// goes to. The file is opened for append and never truncated; each line reaches the
// disk whole before the next is written, so a crash or power cut loses at most the
// line being written.
#pragma once

#include "device_events.h"
#include "instrument_sampler.h"

#include <cstdint>
#include <string>

// The instrument's sample (unknown readings as instrument_sample keeps them), and when
// it was taken in the log's own time.
struct log_sample : instrument_sample {
    double seconds = 0; // since the log started
};

// The header: one line naming the instrument and the start time (a single quoted
// field, so a spreadsheet shows it in one cell), then the column names.
std::string csv_header(int32_t model, const std::string &firmware, int64_t start_utc_ms);

// One sample: timestamp, seconds since start, V, I, P, output state and its word; an
// unknown reading or state is an empty field, never 0.
std::string csv_line(const log_sample &sample);

// Digits after the point of the columns.
constexpr int LOG_SECONDS_DECIMALS = 3;
constexpr int LOG_READING_DECIMALS = 4;

class csv_log {
public:
    csv_log() = default;
    csv_log(const csv_log &) = delete;
    csv_log &operator=(const csv_log &) = delete;
    ~csv_log() { close(); }

    // Opens `path` for appending, creating it when it does not exist. False with the
    // reason in `error`.
    bool open(const std::string &path, std::string &error);
    // Writes `text` (whole lines) and waits until it is on the disk. On failure (disk
    // full, file removed, any write error) the partly written text is taken back so
    // the file ends with the last whole line, and `error` says why.
    bool write(const std::string &text, std::string &error);
    void close();
    bool is_open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
