#include "core/log.h"
#include "net/network.h"

#include <cstdio>

// The handler table and what stands in it until the game applies packets. Kept apart from the
// transport so that the dispatch can be driven without a socket.

char network_custom_reason[NETWORK_CUSTOM_REASON_MAX + 4] = {};
PacketHandler packet_handlers[256] = {};

namespace {

template <class P>
void trace_packet(const P&, size_t length) {
    log_trace("%s: %zu bytes", packet_name(P::ID), length);
}

void trace_packet(const PacketWorldUpdate& p, size_t length) {
    log_trace("WorldUpdate: %d players%s", p.count, p.with_ids ? " with ids" : "");
}

void trace_packet(const PacketExistingPlayer& p, size_t) {
    log_trace("ExistingPlayer: id %u team %u weapon %u tool %u name '%s'", p.player_id, p.team, p.weapon,
              p.tool, p.name);
}

void trace_packet(const PacketCreatePlayer& p, size_t) {
    log_trace("CreatePlayer: id %u team %u weapon %u name '%s'", p.player_id, p.team, p.weapon, p.name);
}

void trace_packet(const PacketStateData& p, size_t) {
    log_trace("StateData: id %u teams '%s' and '%s', mode %u", p.player_id, p.team_1_name, p.team_2_name,
              p.gamemode);
}

void trace_packet(const PacketChatMessage& p, size_t) {
    log_trace("ChatMessage: from %u type %u '%s'", p.player_id, p.chat_type, p.message);
    // The server names the reason of a coming disconnect in a system line of its own.
    if(p.player_id == 255 && p.chat_type == 2)
        network_set_custom_reason(p.message);
}

void trace_packet(const PacketMapStart& p, size_t) {
    log_trace("MapStart: %u bytes, crc %s 0x%08X, name '%s'", p.map_size, p.has_crc ? "" : "absent", p.crc32,
              p.map_name);
}

void trace_packet(const PacketExtInfo& p, size_t) {
    log_trace("ExtInfo: %u extensions", p.count);
}

template <class P, bool (*Read)(const uint8_t*, size_t, P&)>
void trace_handler(const uint8_t* data, size_t length) {
    P packet;
    if(!Read(data, length, packet)) {
        log_warn("Dropped %s packet of %zu bytes", packet_name(P::ID), length);
        return;
    }
    trace_packet(packet, length);
}

} // namespace

void network_handlers_init() {
    for(PacketHandler& h : packet_handlers)
        h = nullptr;
#define GM_TRACE(id, P) packet_handlers[id] = trace_handler<P, read_##P>
    GM_TRACE(PACKET_POSITION_DATA, PacketPositionData);
    GM_TRACE(PACKET_ORIENTATION_DATA, PacketOrientationData);
    GM_TRACE(PACKET_WORLD_UPDATE, PacketWorldUpdate);
    GM_TRACE(PACKET_INPUT_DATA, PacketInputData);
    GM_TRACE(PACKET_WEAPON_INPUT, PacketWeaponInput);
    GM_TRACE(PACKET_SET_HP, PacketSetHP);
    GM_TRACE(PACKET_GRENADE, PacketGrenade);
    GM_TRACE(PACKET_SET_TOOL, PacketSetTool);
    GM_TRACE(PACKET_SET_COLOR, PacketSetColor);
    GM_TRACE(PACKET_EXISTING_PLAYER, PacketExistingPlayer);
    GM_TRACE(PACKET_SHORT_PLAYER_DATA, PacketShortPlayerData);
    GM_TRACE(PACKET_MOVE_OBJECT, PacketMoveObject);
    GM_TRACE(PACKET_CREATE_PLAYER, PacketCreatePlayer);
    GM_TRACE(PACKET_BLOCK_ACTION, PacketBlockAction);
    GM_TRACE(PACKET_BLOCK_LINE, PacketBlockLine);
    GM_TRACE(PACKET_STATE_DATA, PacketStateData);
    GM_TRACE(PACKET_KILL_ACTION, PacketKillAction);
    GM_TRACE(PACKET_CHAT_MESSAGE, PacketChatMessage);
    GM_TRACE(PACKET_MAP_START, PacketMapStart);
    GM_TRACE(PACKET_MAP_CHUNK, PacketMapChunk);
    GM_TRACE(PACKET_PLAYER_LEFT, PacketPlayerLeft);
    GM_TRACE(PACKET_TERRITORY_CAPTURE, PacketTerritoryCapture);
    GM_TRACE(PACKET_PROGRESS_BAR, PacketProgressBar);
    GM_TRACE(PACKET_INTEL_CAPTURE, PacketIntelCapture);
    GM_TRACE(PACKET_INTEL_PICKUP, PacketIntelPickup);
    GM_TRACE(PACKET_INTEL_DROP, PacketIntelDrop);
    GM_TRACE(PACKET_RESTOCK, PacketRestock);
    GM_TRACE(PACKET_FOG_COLOR, PacketFogColor);
    GM_TRACE(PACKET_WEAPON_RELOAD, PacketWeaponReload);
    GM_TRACE(PACKET_CHANGE_WEAPON, PacketChangeWeapon);
    GM_TRACE(PACKET_HANDSHAKE_INIT, PacketHandshakeInit);
    GM_TRACE(PACKET_VERSION_GET, PacketVersionGet);
    GM_TRACE(PACKET_EXT_INFO, PacketExtInfo);
    GM_TRACE(PACKET_PLAYER_PROPERTIES, PacketPlayerProperties);
#undef GM_TRACE
}

void network_set_custom_reason(const char* text) {
    snprintf(network_custom_reason, NETWORK_CUSTOM_REASON_MAX + 1, "%s", text ? text : "");
}

void network_dispatch(const uint8_t* packet, size_t length) {
    // An empty packet has not even an id.
    if(length == 0) {
        log_warn("Empty packet dropped");
        return;
    }
    uint8_t id = packet[0];
    if(PacketHandler handler = packet_handlers[id]) {
        log_debug("Packet id %i", id);
        handler(packet + 1, length - 1);
    } else {
        log_error("Invalid packet id %i, length: %i", id, (int)(length - 1));
    }
}

