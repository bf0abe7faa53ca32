// The trend and logging page: voltage, current and power sampled on its own timer,
// drawn on a live trend and written to a CSV log.
#pragma once

#include "plugin_abi.h"

#include <cstddef>

// Controls of loggerp.uir.
enum logger_control {
    START_BUTTON = 2,
    STOP_BUTTON = 3,
    SAMPLE_INTERVAL = 4,
    LOG_TO_FILE = 5,
    TIME_WINDOW = 6,
    PAUSE_SWITCH = 7,
    TREND_GRAPH = 8,
    LOG_FILE_TEXT = 9,
    SAMPLE_COUNT = 10,
    LAST_VOLT_TEXT = 11,
    LAST_CURR_TEXT = 12,
    LAST_POWER_TEXT = 13,
    LAST_STATE_TEXT = 14,
    SAMPLE_TIMER = 20,
};

// The samples the page keeps in memory: each plot of the trend holds at most this and
// an eighth more (the oldest are dropped in one move down to this bound), and at most
// this many are held back while the view is paused. The log file keeps every sample.
constexpr std::size_t TREND_POINTS_MAX = 100000;
// The trend is redrawn at most this many times a second, whatever the sampling rate.
constexpr double TREND_FRAMES_PER_SECOND = 5.0;
// Each value axis of the trend shows at least this share of the instrument's rated
// maximum (GET_VOLT_MAX, GET_CURR_MAX, GET_THIRD_MAX), read at each Start.
constexpr double LEAST_SPAN_OF_RATING = 0.01;

extern "C" {
PANEL_EXPORT event_result plugin_init(int32_t plugin_id, send_event_fn send_event, const char *path);
PANEL_EXPORT event_result handle_event(int32_t event_id, int32_t source_id, void *data);
PANEL_EXPORT int logger_callback(int panel, int control, int event, void *callback_data, int event_data1,
                                 int event_data2);
}
