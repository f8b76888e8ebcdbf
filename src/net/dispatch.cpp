/*
 * Routes a raw packet to the handler registered for its first byte. network_handlers_init fills
 * the table and must run before network_dispatch, which otherwise finds no handler and logs each
 * packet as invalid. Demo playback sends its recorded packets through the same network_dispatch,
 * so they reach the handlers by this table as well.
 */
#include "core/log.h"
#include "net/handlers.h"
#include "net/network.h"

#include <cstdio>

// The handler table. Kept apart from the transport so that the dispatch can be driven without a
// socket.

char network_custom_reason[NETWORK_CUSTOM_REASON_MAX + 4] = {};
// One slot for each value of the id byte, so a lookup by uint8_t cannot leave the table. A null
// slot means that the id is not handled.
PacketHandler packet_handlers[256] = {};

void network_handlers_init() {
    // Clearing first makes a repeated call give the same table, without entries left from before.
    // Ids not assigned below stay null.
    for(PacketHandler& h : packet_handlers)
        h = nullptr;
    packet_handlers[PACKET_POSITION_DATA] = handle_PacketPositionData;
    packet_handlers[PACKET_ORIENTATION_DATA] = handle_PacketOrientationData;
    packet_handlers[PACKET_WORLD_UPDATE] = handle_PacketWorldUpdate;
    packet_handlers[PACKET_INPUT_DATA] = handle_PacketInputData;
    packet_handlers[PACKET_WEAPON_INPUT] = handle_PacketWeaponInput;
    packet_handlers[PACKET_SET_HP] = handle_PacketSetHP;
    packet_handlers[PACKET_GRENADE] = handle_PacketGrenade;
    packet_handlers[PACKET_SET_TOOL] = handle_PacketSetTool;
    packet_handlers[PACKET_SET_COLOR] = handle_PacketSetColor;
    packet_handlers[PACKET_EXISTING_PLAYER] = handle_PacketExistingPlayer;
    packet_handlers[PACKET_SHORT_PLAYER_DATA] = handle_PacketShortPlayerData;
    packet_handlers[PACKET_MOVE_OBJECT] = handle_PacketMoveObject;
    packet_handlers[PACKET_CREATE_PLAYER] = handle_PacketCreatePlayer;
    packet_handlers[PACKET_BLOCK_ACTION] = handle_PacketBlockAction;
    packet_handlers[PACKET_BLOCK_LINE] = handle_PacketBlockLine;
    packet_handlers[PACKET_STATE_DATA] = handle_PacketStateData;
    packet_handlers[PACKET_KILL_ACTION] = handle_PacketKillAction;
    packet_handlers[PACKET_CHAT_MESSAGE] = handle_PacketChatMessage;
    packet_handlers[PACKET_MAP_START] = handle_PacketMapStart;
    packet_handlers[PACKET_MAP_CHUNK] = handle_PacketMapChunk;
    packet_handlers[PACKET_PLAYER_LEFT] = handle_PacketPlayerLeft;
    packet_handlers[PACKET_TERRITORY_CAPTURE] = handle_PacketTerritoryCapture;
    packet_handlers[PACKET_PROGRESS_BAR] = handle_PacketProgressBar;
    packet_handlers[PACKET_INTEL_CAPTURE] = handle_PacketIntelCapture;
    packet_handlers[PACKET_INTEL_PICKUP] = handle_PacketIntelPickup;
    packet_handlers[PACKET_INTEL_DROP] = handle_PacketIntelDrop;
    packet_handlers[PACKET_RESTOCK] = handle_PacketRestock;
    packet_handlers[PACKET_FOG_COLOR] = handle_PacketFogColor;
    packet_handlers[PACKET_WEAPON_RELOAD] = handle_PacketWeaponReload;
    packet_handlers[PACKET_CHANGE_WEAPON] = handle_PacketChangeWeapon;
    packet_handlers[PACKET_HANDSHAKE_INIT] = handle_PacketHandshakeInit;
    packet_handlers[PACKET_VERSION_GET] = handle_PacketVersionGet;
    packet_handlers[PACKET_EXT_INFO] = handle_PacketExtInfo;
    packet_handlers[PACKET_PLAYER_PROPERTIES] = handle_PacketPlayerProperties;
}

void network_set_custom_reason(const char* text) {
    // The text goes through "%s", so percent signs in it are copied as they are. Longer text is
    // cut to NETWORK_CUSTOM_REASON_MAX characters plus the terminator, and null gives an empty
    // reason.
    snprintf(network_custom_reason, NETWORK_CUSTOM_REASON_MAX + 1, "%s", text ? text : "");
}

void network_dispatch(const uint8_t* packet, size_t length) {
    // An empty packet has not even an id.
    if(length == 0) {
        log_warn_limited("Empty packet dropped");
        return;
    }
    uint8_t id = packet[0];
    if(PacketHandler handler = packet_handlers[id]) {
        log_debug("Packet id %i", id);
        // The handler gets the payload without the id: a 5-byte packet arrives as 4 bytes, and a
        // packet of only an id as length 0. Checking that the payload is long enough is therefore
        // left to the handler's side.
        handler(packet + 1, length - 1);
    } else {
        // The logged length leaves out the id byte, the same count a handler would have been
        // given. The packet is then dropped.
        log_error_limited("Invalid packet id %i, length: %i", id, (int)(length - 1));
    }
}

