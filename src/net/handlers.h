#pragma once
// The handler of every packet the client receives: each takes the record the dispatch decoded
// (dispatch.cpp: payloads the reader refuses never reach a handler, nor do packets arriving when
// the connection lacks what their table entry needs) and applies it to the game. Main thread only.
#include "net/packets.h"

#include <cstddef>
#include <cstdint>
#include <span>

void handle_PacketPositionData(const PacketPositionData& p);
void handle_PacketOrientationData(const PacketOrientationData& p);
void handle_PacketWorldUpdate(const PacketWorldUpdate& p);
void handle_PacketInputData(const PacketInputData& p);
void handle_PacketWeaponInput(const PacketWeaponInput& p);
void handle_PacketSetHP(const PacketSetHP& p);
void handle_PacketGrenade(const PacketGrenade& p);
void handle_PacketSetTool(const PacketSetTool& p);
void handle_PacketSetColor(const PacketSetColor& p);
void handle_PacketExistingPlayer(const PacketExistingPlayer& p);
void handle_PacketShortPlayerData(const PacketShortPlayerData& p);
void handle_PacketMoveObject(const PacketMoveObject& p);
void handle_PacketCreatePlayer(const PacketCreatePlayer& p);
void handle_PacketBlockAction(const PacketBlockAction& p);
void handle_PacketBlockLine(const PacketBlockLine& p);
void handle_PacketStateData(const PacketStateData& p);
void handle_PacketKillAction(const PacketKillAction& p);
void handle_PacketChatMessage(const PacketChatMessage& p);
// The map start also sees its payload: a start whose name is not whole is dropped.
void handle_PacketMapStart(const PacketMapStart& p, std::span<const uint8_t> payload);
void handle_PacketMapChunk(const PacketMapChunk& p);
void handle_PacketPlayerLeft(const PacketPlayerLeft& p);
void handle_PacketTerritoryCapture(const PacketTerritoryCapture& p);
void handle_PacketProgressBar(const PacketProgressBar& p);
void handle_PacketIntelCapture(const PacketIntelCapture& p);
void handle_PacketIntelPickup(const PacketIntelPickup& p);
void handle_PacketIntelDrop(const PacketIntelDrop& p);
void handle_PacketRestock(const PacketRestock& p);
void handle_PacketFogColor(const PacketFogColor& p);
void handle_PacketWeaponReload(const PacketWeaponReload& p);
void handle_PacketChangeWeapon(const PacketChangeWeapon& p);
void handle_PacketHandshakeInit(const PacketHandshakeInit& p);
void handle_PacketVersionGet(const PacketVersionGet& p);
void handle_PacketExtInfo(const PacketExtInfo& p);
void handle_PacketPlayerProperties(const PacketPlayerProperties& p);
