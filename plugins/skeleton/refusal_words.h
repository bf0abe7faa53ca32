// The operator's words for what the instrument refused. A device driver that finds
// an error the instrument reported for a command the panel sent puts it on the status
// line (CORE_SET_STATUS) in these words, with the action that caused it:
//   "Instrument refused: recall setup 9 (-221 Settings conflict)"
//   "Upload: 2 of 10 steps refused (register 14: -222 Data out of range)"
// An upload (a run of SET_SEQ_STEP) is reported once, when the run ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// "recall setup 9", "voltage limit 40", "output off": the action a set event asks
// for, in the operator's words. Empty for an event that sets nothing.
std::string action_words(int32_t event_id, const void *payload);

// "-221 Settings conflict" from an error queue entry `-221,"Settings conflict"`.
std::string error_words(const std::string &entry);

// "Instrument refused: <action> (<error>)".
std::string refusal_text(int32_t event_id, const void *payload, const std::string &entry);

// The steps of one upload: each step's answer is noted; the run's report, when a
// step was refused, is taken once the run ends.
class upload_tally {
public:
    void note(int32_t reg, const std::string &refusal_entry); // entry empty: stored
    bool open() const { return steps_ > 0; }
    // The report of the run ("Upload: ..."), or nothing when every step was stored;
    // the tally starts again.
    std::optional<std::string> finish();

private:
    int steps_ = 0, refused_ = 0;
    int32_t first_reg_ = 0;
    std::string first_entry_;
};
