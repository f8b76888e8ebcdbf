#pragma once
// The types of the client's copy of the game that the packet handlers keep in the session record
// (net/session.h): teams and objectives, the capture bar, the chat log and kill feed, the centred
// message; and the hooks through which the handlers reach parts that live above the network (the
// selection menu).
//
// Everything here is touched by the main thread only.
#include "world/axes.h"
#include "net/packets.h"

#include <cstddef>
#include <cstdint>

struct GameState {
    char team_1_name[PACKET_TEAM_NAME_LENGTH + 1] = {};
    char team_2_name[PACKET_TEAM_NAME_LENGTH + 1] = {};
    uint8_t team_1_color[3] = {}; // red, green, blue
    uint8_t team_2_color[3] = {};
    uint8_t gamemode = GAMEMODE_CTF;
    // Valid while gamemode is GAMEMODE_CTF; positions in wire axes.
    PacketCtfState ctf;
    // Valid while gamemode is GAMEMODE_TC; territory_count never exceeds PACKET_MAX_TERRITORIES.
    PacketTcState tc;
    bool operator==(const GameState&) const = default;
};

// Territory capture progress; the HUD extrapolates from update_time at `rate`.
struct ProgressBar {
    uint8_t team = 0;
    uint8_t territory = 0;
    float progress = 0; // 0 .. 1
    float rate = 0;
    double update_time = 0;
    bool operator==(const ProgressBar&) const = default;
};

// Packed colours: red in bits 0-7, green 8-15, blue 16-23.
constexpr uint32_t game_color(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}
constexpr uint32_t GAME_COLOR_RED = game_color(255, 0, 0);
constexpr uint32_t GAME_COLOR_WHITE = game_color(255, 255, 255);
constexpr uint32_t GAME_COLOR_YELLOW = game_color(255, 255, 0);

constexpr int CHAT_LINES = 10;
constexpr size_t CHAT_LINE_SIZE = 256; // 255 characters and the terminator

struct ChatLine {
    char text[CHAT_LINE_SIZE] = {};
    uint32_t color = 0;
    double time = 0;
    bool operator==(const ChatLine&) const = default;
};
// Slot 1 is the newest received line; slot 0 of the chat log is the line being typed.
struct ChatList {
    ChatLine lines[CHAT_LINES];
    bool operator==(const ChatList&) const = default;
};
// Shifts slots 1..8 to 2..9 and writes `text` (cut to 255 characters) into slot 1 with the
// current time. Lines added to the chat log are also logged.
void chat_add(ChatList& list, uint32_t color, const char* text);

// The one line shown in the middle of the screen.
struct CentredMessage {
    char text[CHAT_LINE_SIZE] = {};
    uint32_t color = 0;
    float duration = 0; // seconds; 0 hides it
    double start = 0;
    bool operator==(const CentredMessage&) const = default;
};
void centred_message_set(const char* text, uint32_t color, float seconds);
[[nodiscard]] bool centred_message_visible(double now);

// The weapon table of refills.
[[nodiscard]] int network_weapon_magazine(uint8_t weapon);
[[nodiscard]] int network_weapon_reserve(uint8_t weapon);
// "Rifle", "SMG", "Shotgun"; "Unknown" for anything else.
[[nodiscard]] const char* network_weapon_name(uint8_t weapon);

// The state data has arrived: the selection menu opens at team selection. Null does nothing.
extern void (*network_on_team_selection)();
