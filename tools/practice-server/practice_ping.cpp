/*
 * Recognises two plain-text datagrams by exact length and content, and builds the JSON answer to
 * the LAN one.
 */
#include "practice_ping.h"

#include <nlohmann/json.hpp>

#include <cstring>

PracticeDatagram practice_datagram_kind(const uint8_t* data, size_t length) {
    if(!data)
        return PRACTICE_DATAGRAM_OTHER;
    // The length test comes first, so memcmp stays within the data and "HELLOLAN" is not taken for
    // a ping.
    if(length == 5 && memcmp(data, "HELLO", 5) == 0)
        return PRACTICE_DATAGRAM_PING;
    if(length == 8 && memcmp(data, "HELLOLAN", 8) == 0)
        return PRACTICE_DATAGRAM_LAN;
    return PRACTICE_DATAGRAM_OTHER;
}

std::string practice_lan_reply(const PracticeLanInfo& info) {
    nlohmann::json j = {{"name", info.name},
                        {"game_mode", info.game_mode},
                        {"map", info.map},
                        {"players_current", info.players_current},
                        {"players_max", info.players_max}};
    // Names come from files and the command line: replace bad UTF-8 rather than fail.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
