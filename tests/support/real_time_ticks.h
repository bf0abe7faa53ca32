// Waiting for a link that talks to a real server, on the panel's virtual clock.
#pragma once

#include "panelui.h"

#include <chrono>
#include <functional>
#include <thread>

// Advances the panel's clock until `done`, bounded by 30 s of real time. The clock
// first moves on to when a reconnection is due (2 s), then follows real time: an
// attempt waits for real input and output (a connection, a name resolved, the
// identity's answer), which a clock run ahead of them would time out at once.
inline bool advance_until(const std::function<bool()> &done) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(30);
    panelui::advance_time(2.0);
    for (auto last = clock::now(); !done();) {
        const auto now = clock::now();
        if (now > deadline)
            return false;
        panelui::advance_time(std::chrono::duration<double>(now - last).count());
        last = now;
        std::this_thread::yield();
    }
    return true;
}
