// Device events: between the pages and the instrument's device driver.
//
// Every device event is sent to BROADCAST_ID with the sender's own index as source;
// the router's result is never examined. Directions: "in" the sender fills the
// payload and receivers only read it; "out" the sender passes a buffer and the
// answering module writes the answer before its handle_event returns; "in/out" both.
// The payload is owned by the sender for the duration of the send only.
//
// Obligations of the device driver (the module that answers these events):
// - It exports plugin_init and handle_event and may have no page (0 for
//   CORE_CREATE_PANEL). It is ready to answer once every plug-in had plugin_init.
// - For every "out" and "in/out" event it writes the answer into the payload at
//   exactly the declared width: a 16-bit answer is written as int16_t, never wider,
//   because the bytes next to it may hold other live values of the sender.
// - For every "in" event it applies the value or command. It returns 0 for every
//   event. A request it cannot answer leaves the payload untouched.
// - It reports the instrument's state with INSTRUMENT_STATE: once every page exists,
//   and again on every change, a tripped over-voltage protection included
//   (INSTRUMENT_PROTECTION_TRIPPED, from the status word: read after each command it
//   sends for the operator, and from every GET_STATUS it answers). A driver that
//   waits for a connection (while the plug-ins start, too) reports
//   INSTRUMENT_CONNECTING first, so that the status bar says so during the wait.
//
// Unknown values. Because an unanswered request leaves its payload untouched, a
// sender presets every request with a value no instrument answers and shows a
// payload that comes back unchanged as unknown, never as a number or as "off":
// - double answers: NaN (DEVICE_UNKNOWN_REAL; test with isnan);
// - 16-bit answers: DEVICE_UNKNOWN_INT16, 32-bit answers: DEVICE_UNKNOWN_INT32,
//   the type's minimum, which no instrument setting takes;
// - text answers: an emptied buffer (or, for GET_FIRMWARE_VERSION, a text that does
//   not begin with a number); an empty answer is no answer.
// A driver never answers with these values: a reply it cannot read is unanswered.
// - Text answers fit DEVICE_TEXT_SIZE bytes, terminator included. The answer of
//   GET_FIRMWARE_VERSION begins with the version as a decimal number.
// - It never sends SET_SEQ_SWITCH from its handler of SET_SEQ_SWITCH: the sequence
//   page answers every such event from another module with one of its own.
#pragma once

#include "device_records.h"

#include <stdint.h>

#define DEVICE_UNKNOWN_REAL (__builtin_nan(""))
#define DEVICE_UNKNOWN_INT16 INT16_MIN
#define DEVICE_UNKNOWN_INT32 INT32_MIN

// Output settings and readings.
#define SET_VOLT_SETPOINT 0x10001   // in: double
#define SET_VOLT_LIMIT 0x10002      // in: double
#define SET_VOLT_PROTECTION 0x10003 // in: double
#define SET_CURR_SETPOINT 0x10004   // in: double
#define SET_CURR_LIMIT 0x10005      // in: double
#define MEASURE_VOLT 0x10006        // out: double, measured voltage
#define MEASURE_CURR 0x10007        // out: double, measured current
#define MEASURE_THIRD 0x10008       // out: double, the third reading, signed
#define SET_OUTPUT 0x10009          // in: int32_t, 0 off, 1 on
#define SET_AUX_INT 0x1000A         // in: int32_t
#define SET_AUX_REAL 0x1000B        // in: double
#define GET_VOLT_MAX 0x10012        // out: double, rated maximum voltage
#define GET_CURR_MAX 0x10013        // out: double, rated maximum current
#define GET_VOLT_SETPOINT 0x10019   // out: double
#define GET_VOLT_LIMIT 0x1001A      // out: double
#define GET_VOLT_PROTECTION 0x1001B // out: double
#define GET_CURR_SETPOINT 0x1001C   // out: double
#define GET_CURR_LIMIT 0x1001D      // out: double
#define GET_OUTPUT 0x1001E          // out: int16_t, 0 off, nonzero on
#define GET_AUX_INT 0x10021         // out: int16_t, the value set by SET_AUX_INT
#define GET_AUX_REAL 0x10022        // out: double, the value set by SET_AUX_REAL
#define GET_OUTPUT_STATE 0x1002A    // out: int32_t, 0 off, 1..3 on in mode 1..3
#define GET_THIRD_MAX 0x1003A       // out: double, rated maximum of the third reading

// Further settings.
#define SET_INT_SETTING_B 0x1000C    // in: int32_t
#define SET_INT_SETTING_A 0x1000D    // in: int32_t
#define SET_INT_SETTING_C 0x1000E    // in: int32_t
#define SET_SIGNAL_SELECTION 0x10010 // in: signal_selection
#define SET_INPUT_ACTION 0x10011     // in: int32_t index 0..5
#define ACTION_COMMAND 0x1001F       // none (null payload)
#define READ_READINGS 0x10020        // out: readings
#define GET_INT_SETTING_A 0x10024    // out: int16_t
#define GET_INT_SETTING_B 0x10025    // out: int32_t
#define GET_INT_SETTING_C 0x10026    // out: int16_t
#define GET_INT_SETTING_D 0x10027    // out: int16_t
#define GET_SIGNAL_SELECTION 0x10028 // out: signal_selection
#define GET_INPUT_ACTION 0x10029     // out: int32_t

// Sequence.
#define SET_SEQ_STEP 0x1002B         // in: step_record
#define SEQ_COMMAND 0x1002C          // in: int32_t command code 0..5
#define SET_SEQ_SWITCH 0x1002D       // in: int32_t, 0 off, nonzero on
#define SET_SEQ_PARAMETER 0x1002E    // in: int32_t
#define SET_SEQ_RANGE 0x1002F        // in: register_range
#define SET_SEQ_DEFAULT_TIME 0x10030 // in: double
#define GET_SEQ_STEP 0x10031         // in/out: step_record; in reg; out volt, curr, time, mode
#define GET_SEQ_SWITCH 0x10032       // out: int16_t
#define GET_SEQ_PARAMETER 0x10033    // out: int32_t
#define GET_SEQ_RANGE 0x10034        // out: register_range
#define GET_SEQ_DEFAULT_TIME 0x10035 // out: double
#define GET_STATUS 0x10036           // in/out: int32_t; in 2; out the status word (0x80: running)

// Identity, texts and setups. Text buffers are DEVICE_TEXT_SIZE bytes.
#define GET_INFO_TEXT 0x10014        // in/out: text buffer emptied by the sender
#define FACILITY_ACTION 0x10015      // none (null payload)
#define GET_AUX_TEXT 0x10016         // in/out: text buffer emptied by the sender
#define GET_FIRMWARE_VERSION 0x10017 // out: text buffer (not emptied), begins with the version
#define REFRESH_SETTINGS 0x10023     // none: the pages re-read their settings
#define STORE_SETUP 0x10037          // in: int32_t setup number
#define RECALL_SETUP 0x10038         // in: int32_t setup number
#define GET_MODEL 0x10039            // out: int32_t model number
#define QUERY_COMMAND 0x1003B        // in/out: text buffer; the reply replaces the command
#define WRITE_COMMAND 0x1003C        // in: text buffer holding a command text

// The instrument's state, from the device driver to BROADCAST_ID (the host core shows
// it in the window's status bar on every page). In: instrument_state_report, owned
// by the driver for the duration of the send; receivers copy what they keep.
#define INSTRUMENT_STATE 0x1003D

// Errors the instrument reports for what the panel sent. After each command it sends
// for an "in" event, the driver reads the instrument's error queue once; an error goes
// on the window's status line (CORE_SET_STATUS to CORE_ID) in the operator's words,
// with the action that caused it: "Instrument refused: recall setup 9 (-221 Settings
// conflict)". A run of SET_SEQ_STEP (an upload) is reported once, when the run ends
// (the next other event, or the driver's next timer tick): "Upload: 2 of 10 steps
// refused (register 14: -222 Data out of range)", naming the first refused register.
// A command the driver cannot send because the instrument is unreachable is not
// shown as done: "Not sent: instrument not connected" on the status line, and
// REFRESH_SETTINGS follows (outside the sender's call), so the page that sent it
// shows the setting as unknown. The words are in plugins/skeleton/refusal_words.h.

// The status word bit that tells a sequence is running.
#define STATUS_SEQUENCE_RUNNING 0x80
// The status word bit that tells a running sequence is held (paused).
#define STATUS_SEQUENCE_HELD 0x40
// The status word bit that tells the over-voltage protection has tripped (the output is
// off until the instrument clears it: FACILITY_ACTION, or the output switched on again).
#define STATUS_OVP_TRIPPED 0x01
