// Stands for the view's event loop in headless tests: keep_window_alive() lands here
// while a plug-in waits for the outside world. Each call is counted and runs
// `each_wait`, which is what happens in the window meanwhile.
#pragma once

#include "panelui_model.h"

#include <functional>

class waiting_window final : public panelui::loop_driver {
public:
    std::function<void()> each_wait;
    int waits = 0;
    void run() override {}
    void quit() override {}
    void draw_now() override {}
    void keep_alive() override {
        ++waits;
        if (each_wait)
            each_wait();
    }
};
