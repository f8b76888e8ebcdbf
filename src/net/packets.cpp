/*
 * Checks decoded values, builds the client's two fixed answers and names packet ids for log lines.
 * read_valid_packet reaches a packet_valid overload only after the layout has been read in full;
 * records without an overload here fall to the template that accepts everything.
 */
#include "net/packets.h"

#include "core/platform.h"

#include <cstdio>
#include <cstring>

namespace {

bool weapon_valid(uint8_t weapon) {
    return weapon < PACKET_WEAPON_COUNT;
}

bool tool_valid(uint8_t tool) {
    return tool < PACKET_TOOL_COUNT;
}

} // namespace

// No length goes out with the bytes: the reader takes all that remains, so a layout can only use
// this for its last field.
void PacketWriter::rest(std::span<const uint8_t> bytes) {
    w.raw(bytes.data(), bytes.size());
}

bool packet_valid(const PacketSetTool& p) {
    return tool_valid(p.tool);
}

bool packet_valid(const PacketExistingPlayer& p) {
    // Team 255, the spectators, passes too, so a valid team can still lie outside a two-team
    // table.
    return packet_team_valid(p.team) && weapon_valid(p.weapon) && tool_valid(p.tool);
}

bool packet_valid(const PacketCreatePlayer& p) {
    return packet_team_valid(p.team) && weapon_valid(p.weapon);
}

bool packet_valid(const PacketKillAction& p) {
    return p.kill_type < PACKET_KILL_TYPE_COUNT;
}

bool packet_valid(const PacketChangeWeapon& p) {
    return weapon_valid(p.weapon);
}

bool packet_valid(const PacketPlayerProperties& p) {
    // The layout decodes the same fields for any sub-type; refusing the others keeps their bytes
    // from being taken for hp or ammo.
    return p.sub_type == 0;
}

PacketVersionSend packet_version_answer() {
    PacketVersionSend v;
    // Servers show this text; the build identifier is always seven characters.
    snprintf(v.text, sizeof(v.text), "Glintmoor (%s) release", PLATFORM_NAME);
    return v;
}

PacketExtInfo packet_ext_info_answer() {
    PacketExtInfo e;
    const PacketExtEntry supported[] = {{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}};
    // The layout writes exactly this many entries, so it must match the table: 1 + 4 * 2 = 9
    // payload bytes.
    e.count = 4;
    for(int i = 0; i < 4; i++)
        e.entries[i] = supported[i];
    return e;
}

const char* packet_name(int id) {
    // Indexed by id, so the order must follow PacketId from 0 to 34.
    static const char* const names[35] = {
        "PositionData",    "OrientationData",  "WorldUpdate",   "InputData",     "WeaponInput",
        "SetHP",           "Grenade",          "SetTool",       "SetColor",      "ExistingPlayer",
        "ShortPlayerData", "MoveObject",       "CreatePlayer",  "BlockAction",   "BlockLine",
        "StateData",       "KillAction",       "ChatMessage",   "MapStart",      "MapChunk",
        "PlayerLeft",      "TerritoryCapture", "ProgressBar",   "IntelCapture",  "IntelPickup",
        "IntelDrop",       "Restock",          "FogColor",      "WeaponReload",  "ChangeTeam",
        "ChangeWeapon",    "HandshakeInit",    "HandshakeReturn", "VersionGet",  "VersionSend",
    };
    if(id >= 0 && id < 35)
        return names[id];
    if(id == PACKET_EXT_INFO)
        return "ExtInfo";
    if(id == PACKET_PLAYER_PROPERTIES)
        return "PlayerProperties";
    return "unknown";
}
