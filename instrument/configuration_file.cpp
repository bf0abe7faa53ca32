/*
 * Lays the values of an ini file over a configuration that already holds its defaults. Each key is
 * looked up on its own and assigned only when it is present and parses, so one bad value does not
 * stop the keys after it. Nothing is returned, so the caller is not told whether the file was
 * read.
 */
#include "configuration_file.h"

#include "decimal.h"
#include "device_records.h"
#include "ini_reader.h"

#include <climits>
#include <cstdio>
#include <optional>

namespace sim {

void read_configuration(const std::string &file, configuration &config, const char *who) {
    ini_file ini;
    if (!ini.read_file(file))
        return;
    auto number = [&](const char *key, double &out) {
        if (const char *text = ini.get_string("Simulator", key)) {
            if (std::optional<double> value = parse_decimal(text))
                out = *value;
            else
                std::fprintf(stderr, "%s: %s: %s is not a number, kept %s\n", who, file.c_str(), key,
                             format_shortest(out).c_str());
        }
    };
    auto text = [&](const char *key, std::string &out) {
        // A longer text is cut to DEVICE_TEXT_SIZE - 1 bytes, without a message.
        if (const char *value = ini.get_string("Simulator", key))
            out = std::string(value).substr(0, DEVICE_TEXT_SIZE - 1);
    };
    if (const char *text_value = ini.get_string("Simulator", "Model")) {
        // Not read through number, which would let a fraction into a whole-number field.
        if (std::optional<int> value = parse_int_in(text_value, INT32_MIN, INT32_MAX))
            config.model = *value;
        else
            std::fprintf(stderr, "%s: %s: Model is not a whole number, kept %d\n", who, file.c_str(),
                         config.model);
    }
    text("Firmware", config.firmware_text);
    text("InfoText", config.info_text);
    text("AuxText", config.aux_text);
    number("VoltMax", config.volt_max);
    number("CurrMax", config.curr_max);
    number("LoadOhms", config.load_ohms);
    number("Noise", config.noise);
}

} // namespace sim
