// A view that fails on every control change, to see that an entry point of a
// plug-in lets nothing thrown out. Observes the panel model while it lives.
#pragma once

#include "panelui_model.h"

#include <stdexcept>

class failing_view : public panelui::observer {
public:
    failing_view() { panelui::set_observer(this); }
    ~failing_view() override { panelui::set_observer(nullptr); }
    failing_view(const failing_view &) = delete;
    failing_view &operator=(const failing_view &) = delete;

    void panel_loaded(int) override {}
    void panel_changed(int) override {}
    void control_changed(int, int, panelui::change) override { throw std::runtime_error("view failed"); }
};
