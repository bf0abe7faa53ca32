// A log shared by the tests and the fixture modules they load: one shared library,
// so a module loaded with dlopen writes into the same list the test reads.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> &event_log();
