// The instrument's command line in a test: a model with small ratings (20 V, 2 A into
// 10 ohms), its interpreter, and a count of the state file writes it asked for.
#pragma once

#include "scpi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

sim::configuration test_config() {
    sim::configuration config;
    config.model = 7;
    config.firmware_text = "3.102 test firmware";
    config.info_text = "info, with \"quotes\"";
    config.aux_text = "aux";
    config.volt_max = 20;
    config.curr_max = 2;
    config.load_ohms = 10;
    return config;
}

class scpi : public ::testing::Test {
protected:
    std::string run(const std::string &line) {
        sim::scpi_reply reply = interpreter.execute(line, now);
        return reply.text;
    }
    sim::supply model{test_config()};
    int saves = 0;
    sim::scpi_interpreter interpreter{model, [this] { ++saves; }};
    double now = 0;
};

struct exchange {
    const char *command;
    const char *reply; // "" for a command without a reply
};

} // namespace
