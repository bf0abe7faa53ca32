// Payload records of the device events. Standard layout, natural alignment,
// little-endian; the reserved fields are spelled out and never read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Size of every text payload, terminator included. An answering module writes at
// most this many bytes.
#define DEVICE_TEXT_SIZE 256

// One step of the instrument's sequence.
typedef struct step_record {
    int32_t reg;       // register number 11..255
    int32_t reserved1; // not read
    double volt;       // step voltage
    double curr;       // step current
    double time;       // step time; 0 stands for the default step time
    int32_t mode;      // step mode code 0..5
    int32_t reserved2; // not read
} step_record;

// The range of registers that forms the sequence.
typedef struct register_range {
    int32_t first;
    int32_t last;
} register_range;

// Two signal indexes 0..9 ("Off", "On", "Out", "Mode", "Sequence", "Sig Set",
// "U Low", "U High", "I Low", "I High") and an option.
typedef struct signal_selection {
    int32_t signal_1;
    int32_t signal_2;
    int16_t option;
    int16_t reserved; // not read
} signal_selection;

// Four readings of the further-settings page.
typedef struct readings {
    double reading_1;
    double reading_2;
    double reading_3;
    double reading_4;
} readings;

// Codes of instrument_state_report.state.
#define INSTRUMENT_SIMULATED 1     // a simulated instrument inside the program
#define INSTRUMENT_CONNECTED 2     // a real (or networked) instrument that answers
#define INSTRUMENT_NOT_ANSWERING 3 // the link is lost; the driver keeps trying
#define INSTRUMENT_DISCONNECTED 4  // no link, and none is being tried
// The instrument answers, and its over-voltage protection has switched the output off
// ("Over-voltage protection tripped: output off"); reported until the instrument clears it.
#define INSTRUMENT_PROTECTION_TRIPPED 5
// A connection is being opened and its first answer awaited ("Connecting to ADDRESS");
// the window stays alive meanwhile, and requests are not answered.
#define INSTRUMENT_CONNECTING 6

// The payload of INSTRUMENT_STATE: the state and the words that tell it, such as
// "VELTRA MODEL 7 at tcp:127.0.0.1:5025" or "Not answering since 12:03:04, retrying".
typedef struct instrument_state_report {
    int32_t state;               // INSTRUMENT_SIMULATED .. INSTRUMENT_CONNECTING
    int32_t reserved;            // not read
    char text[DEVICE_TEXT_SIZE]; // UTF-8, terminated within the array
} instrument_state_report;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define DEVICE_RECORD_ASSERT static_assert
#else
#define DEVICE_RECORD_ASSERT _Static_assert
#endif

DEVICE_RECORD_ASSERT(sizeof(step_record) == 40, "step_record is 40 bytes");
DEVICE_RECORD_ASSERT(offsetof(step_record, reg) == 0, "step_record.reg");
DEVICE_RECORD_ASSERT(offsetof(step_record, reserved1) == 4, "step_record.reserved1");
DEVICE_RECORD_ASSERT(offsetof(step_record, volt) == 8, "step_record.volt");
DEVICE_RECORD_ASSERT(offsetof(step_record, curr) == 16, "step_record.curr");
DEVICE_RECORD_ASSERT(offsetof(step_record, time) == 24, "step_record.time");
DEVICE_RECORD_ASSERT(offsetof(step_record, mode) == 32, "step_record.mode");
DEVICE_RECORD_ASSERT(offsetof(step_record, reserved2) == 36, "step_record.reserved2");

DEVICE_RECORD_ASSERT(sizeof(register_range) == 8, "register_range is 8 bytes");
DEVICE_RECORD_ASSERT(offsetof(register_range, first) == 0, "register_range.first");
DEVICE_RECORD_ASSERT(offsetof(register_range, last) == 4, "register_range.last");

DEVICE_RECORD_ASSERT(sizeof(signal_selection) == 12, "signal_selection is 12 bytes");
DEVICE_RECORD_ASSERT(offsetof(signal_selection, signal_1) == 0, "signal_selection.signal_1");
DEVICE_RECORD_ASSERT(offsetof(signal_selection, signal_2) == 4, "signal_selection.signal_2");
DEVICE_RECORD_ASSERT(offsetof(signal_selection, option) == 8, "signal_selection.option");
DEVICE_RECORD_ASSERT(offsetof(signal_selection, reserved) == 10, "signal_selection.reserved");

DEVICE_RECORD_ASSERT(sizeof(readings) == 32, "readings is 32 bytes");
DEVICE_RECORD_ASSERT(offsetof(readings, reading_1) == 0, "readings.reading_1");
DEVICE_RECORD_ASSERT(offsetof(readings, reading_2) == 8, "readings.reading_2");
DEVICE_RECORD_ASSERT(offsetof(readings, reading_3) == 16, "readings.reading_3");
DEVICE_RECORD_ASSERT(offsetof(readings, reading_4) == 24, "readings.reading_4");

DEVICE_RECORD_ASSERT(sizeof(instrument_state_report) == 8 + DEVICE_TEXT_SIZE, "instrument_state_report size");
DEVICE_RECORD_ASSERT(offsetof(instrument_state_report, state) == 0, "instrument_state_report.state");
DEVICE_RECORD_ASSERT(offsetof(instrument_state_report, reserved) == 4, "instrument_state_report.reserved");
DEVICE_RECORD_ASSERT(offsetof(instrument_state_report, text) == 8, "instrument_state_report.text");
