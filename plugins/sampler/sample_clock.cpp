/*
 * Serves milliseconds and seconds from the system's clocks, or both from the panel model's virtual
 * time; one flag, set by choose_sample_clock, decides for both.
 */
#include "sample_clock.h"

#include "ini_reader.h"
#include "panelui_model.h"

#include <chrono>
#include <cmath>

namespace {

bool virtual_clock = false;

} // namespace

void choose_sample_clock(const std::string &file, const char *section) {
    ini_file ini;
    // Reset first, so a later call whose file lacks the key returns to the wall clock.
    virtual_clock = false;
    if (ini.read_file(file))
        if (const char *clock = ini.get_string(section, "Clock"))
            virtual_clock = ini_file::same_name(clock, "panel");
}

int64_t clock_utc_ms() {
    if (virtual_clock)
        return static_cast<int64_t>(std::llround(panelui::virtual_now() * 1000.0));
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double clock_seconds() {
    if (virtual_clock)
        return panelui::virtual_now();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
