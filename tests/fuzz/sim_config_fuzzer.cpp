// libFuzzer harness: any bytes as the simulator's configuration file, then the
// simulated instrument built from it, switched on and measured.
#include "configuration_file.h"
#include "device_records.h"
#include "fuzz_file.h"
#include "supply_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string file = fuzz_file("config_fuzz", ".ini", data, size);
    if (file.empty())
        return 0;
    sim::configuration config;
    // The reader's notes on bad values go to standard error: silenced while it reads.
    const int saved = dup(STDERR_FILENO), null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    sim::read_configuration(file, config, "fuzz");
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(null);
    if (config.firmware_text.size() >= DEVICE_TEXT_SIZE || config.info_text.size() >= DEVICE_TEXT_SIZE ||
        config.aux_text.size() >= DEVICE_TEXT_SIZE)
        __builtin_trap(); // a text the instrument could not send whole
    sim::supply model(config);
    model.set_volt_setpoint(config.volt_max / 2, 0);
    model.set_curr_limit(config.curr_max / 2);
    model.set_output(true, 0);
    model.measure(1);
    model.status(1);
    return 0;
}
