/*
 * Builds the list on the first call, so static initialisers can log.
 */
#include "event_log.h"

std::vector<std::string> &event_log() {
    static std::vector<std::string> log;
    return log;
}
