#pragma once
// Replies to the datagrams that reach the game port outside ENet: the server browser's ping
// ("HELLO", answered "HI") and the local-network discovery ("HELLOLAN", answered with a JSON
// description of the server).
#include <cstddef>
#include <cstdint>
#include <string>

enum PracticeDatagram { PRACTICE_DATAGRAM_OTHER, PRACTICE_DATAGRAM_PING, PRACTICE_DATAGRAM_LAN };

// Only the exact texts count: anything else belongs to ENet.
PracticeDatagram practice_datagram_kind(const uint8_t* data, size_t length);

struct PracticeLanInfo {
    std::string name;
    std::string game_mode;
    std::string map;
    int players_current = 0;
    int players_max = 0;
};

std::string practice_lan_reply(const PracticeLanInfo& info);
