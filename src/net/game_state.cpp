/*
 * Helpers for the chat lists, the one centred message and the weapon refill table. Chat lines and
 * the message are stamped with clock_now() when set and nothing here counts them down, so whether
 * the message still shows follows from the time passed in, which must come from the same clock.
 * The weapon lookups fall back to 0 or "Unknown" when weapon_info has no entry.
 */
#include "net/game_state.h"

#include "core/clock.h"
#include "core/log.h"
#include "game/weapon.h"
#include "net/network.h"
#include "net/session.h"

#include <cstdio>
#include <cstring>

void (*network_on_team_selection)() = nullptr;

void chat_add(ChatList& list, uint32_t color, const char* text) {
    // Copies from the oldest slot down, so that no line is overwritten before it has moved.
    for(int i = CHAT_LINES - 1; i > 1; i--)
        list.lines[i] = list.lines[i - 1];
    ChatLine& line = list.lines[1];
    snprintf(line.text, sizeof(line.text), "%s", text ? text : "");
    line.color = color;
    line.time = clock_now();
    // Chat is kept in the log, but a server (or a player flooding it) must not fill the disk.
    if(&list == &network_session.chat_log)
        log_limited_to(30, LOG_INFO, "%s", line.text);
}

void centred_message_set(const char* text, uint32_t color, float seconds) {
    snprintf(network_session.centred_message.text, sizeof(network_session.centred_message.text), "%s", text ? text : "");
    network_session.centred_message.color = color;
    network_session.centred_message.duration = seconds;
    network_session.centred_message.start = clock_now();
}

bool centred_message_visible(double now) {
    return now - network_session.centred_message.start < network_session.centred_message.duration;
}

int network_weapon_magazine(uint8_t weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->magazine : 0;
}

int network_weapon_reserve(uint8_t weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->reserve : 0;
}

const char* network_weapon_name(uint8_t weapon) {
    const WeaponInfo* w = weapon_info(weapon);
    return w ? w->name : "Unknown";
}
