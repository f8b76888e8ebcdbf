#pragma once
// The handler of every packet the client receives: each takes the payload after the id byte,
// decodes it with its reader (dropping payloads the reader refuses) and applies it to the game.
// Main thread only.
#include "core/log.h"
#include "net/packets.h"

#include <cstddef>
#include <cstdint>

// Decodes a payload with its reader; one the reader refuses (too short, a value out of range) is
// logged and dropped.
template <class P>
[[nodiscard]] bool packet_decode(bool (*read)(const uint8_t*, size_t, P&), const uint8_t* data, size_t length, P& out) {
    if(read(data, length, out))
        return true;
    log_warn_limited("Dropped %s packet of %zu bytes", packet_name(P::ID), length);
    return false;
}

void handle_PacketPositionData(const uint8_t* data, size_t length);
void handle_PacketOrientationData(const uint8_t* data, size_t length);
void handle_PacketWorldUpdate(const uint8_t* data, size_t length);
void handle_PacketInputData(const uint8_t* data, size_t length);
void handle_PacketWeaponInput(const uint8_t* data, size_t length);
void handle_PacketSetHP(const uint8_t* data, size_t length);
void handle_PacketGrenade(const uint8_t* data, size_t length);
void handle_PacketSetTool(const uint8_t* data, size_t length);
void handle_PacketSetColor(const uint8_t* data, size_t length);
void handle_PacketExistingPlayer(const uint8_t* data, size_t length);
void handle_PacketShortPlayerData(const uint8_t* data, size_t length);
void handle_PacketMoveObject(const uint8_t* data, size_t length);
void handle_PacketCreatePlayer(const uint8_t* data, size_t length);
void handle_PacketBlockAction(const uint8_t* data, size_t length);
void handle_PacketBlockLine(const uint8_t* data, size_t length);
void handle_PacketStateData(const uint8_t* data, size_t length);
void handle_PacketKillAction(const uint8_t* data, size_t length);
void handle_PacketChatMessage(const uint8_t* data, size_t length);
void handle_PacketMapStart(const uint8_t* data, size_t length);
void handle_PacketMapChunk(const uint8_t* data, size_t length);
void handle_PacketPlayerLeft(const uint8_t* data, size_t length);
void handle_PacketTerritoryCapture(const uint8_t* data, size_t length);
void handle_PacketProgressBar(const uint8_t* data, size_t length);
void handle_PacketIntelCapture(const uint8_t* data, size_t length);
void handle_PacketIntelPickup(const uint8_t* data, size_t length);
void handle_PacketIntelDrop(const uint8_t* data, size_t length);
void handle_PacketRestock(const uint8_t* data, size_t length);
void handle_PacketFogColor(const uint8_t* data, size_t length);
void handle_PacketWeaponReload(const uint8_t* data, size_t length);
void handle_PacketChangeWeapon(const uint8_t* data, size_t length);
void handle_PacketHandshakeInit(const uint8_t* data, size_t length);
void handle_PacketVersionGet(const uint8_t* data, size_t length);
void handle_PacketExtInfo(const uint8_t* data, size_t length);
void handle_PacketPlayerProperties(const uint8_t* data, size_t length);
