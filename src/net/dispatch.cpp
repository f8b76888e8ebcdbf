#include "core/log.h"
#include "net/game_state.h"
#include "net/handlers.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"

#include <cstdio>
#include <span>
#include <type_traits>

// The handler table. Kept apart from the transport so that the dispatch can be driven without a
// socket.

PacketHandler packet_handlers[256] = {};

namespace {

// The record a handler takes.
template <class F>
struct HandlerRecord;
template <class P>
struct HandlerRecord<void (*)(const P&)> {
    using type = P;
};
template <class P>
struct HandlerRecord<void (*)(const P&, std::span<const uint8_t>)> {
    using type = P;
};

// Whether the connection has what a packet needs: the one place that drops (and logs) a packet
// arriving without it.
bool needs_met(PacketNeeds needs, uint8_t id, size_t length) {
    const char* missing = nullptr;
    switch(needs) {
    case PACKET_NEEDS_NOTHING: break;
    case PACKET_NEEDS_MAP_TRANSFER:
        if(!network_session.map_transfer.active)
            missing = "a map transfer";
        break;
    case PACKET_NEEDS_CTF:
        if(network_session.gamestate.gamemode != GAMEMODE_CTF)
            missing = "capture the intel";
        break;
    case PACKET_NEEDS_TC:
        if(network_session.gamestate.gamemode != GAMEMODE_TC)
            missing = "territory control";
        break;
    }
    if(!missing)
        return true;
    log_debug("%s packet of %zu bytes outside %s ignored", packet_name(id), length, missing);
    return false;
}

// The common prologue of every handler: decode once (a payload the client's reader refuses, too
// short or with a value out of range, is logged and dropped), check what the packet needs, then
// hand over the record.
template <auto handle>
void receive(const uint8_t* data, size_t length, PacketNeeds needs) {
    using P = typename HandlerRecord<decltype(handle)>::type;
    static P p; // records of up to 7 KiB: kept off the stack
    if(!read_valid_packet(data, length, p)) {
        log_warn_limited("Dropped %s packet of %zu bytes", packet_name(P::ID), length);
        return;
    }
    if(!needs_met(needs, P::ID, length))
        return;
    if constexpr(std::is_invocable_v<decltype(handle), const P&, std::span<const uint8_t>>)
        handle(p, std::span<const uint8_t>(data, data ? length : 0));
    else
        handle(p);
}

template <auto handle>
void on(PacketNeeds needs = PACKET_NEEDS_NOTHING) {
    using P = typename HandlerRecord<decltype(handle)>::type;
    packet_handlers[P::ID] = {needs, receive<handle>};
}

} // namespace

void network_handlers_init() {
    for(PacketHandler& h : packet_handlers)
        h = PacketHandler{};
    on<handle_PacketPositionData>();
    on<handle_PacketOrientationData>();
    on<handle_PacketWorldUpdate>();
    on<handle_PacketInputData>();
    on<handle_PacketWeaponInput>();
    on<handle_PacketSetHP>();
    on<handle_PacketGrenade>();
    on<handle_PacketSetTool>();
    on<handle_PacketSetColor>();
    on<handle_PacketExistingPlayer>();
    on<handle_PacketShortPlayerData>();
    on<handle_PacketMoveObject>();
    on<handle_PacketCreatePlayer>();
    on<handle_PacketBlockAction>();
    on<handle_PacketBlockLine>();
    on<handle_PacketStateData>();
    on<handle_PacketKillAction>();
    on<handle_PacketChatMessage>();
    on<handle_PacketMapStart>();
    on<handle_PacketMapChunk>(PACKET_NEEDS_MAP_TRANSFER);
    on<handle_PacketPlayerLeft>();
    on<handle_PacketTerritoryCapture>(PACKET_NEEDS_TC);
    on<handle_PacketProgressBar>(PACKET_NEEDS_TC);
    on<handle_PacketIntelCapture>(PACKET_NEEDS_CTF);
    on<handle_PacketIntelPickup>(PACKET_NEEDS_CTF);
    on<handle_PacketIntelDrop>(PACKET_NEEDS_CTF);
    on<handle_PacketRestock>();
    on<handle_PacketFogColor>();
    on<handle_PacketWeaponReload>();
    on<handle_PacketChangeWeapon>();
    on<handle_PacketHandshakeInit>();
    on<handle_PacketVersionGet>();
    on<handle_PacketExtInfo>();
    on<handle_PacketPlayerProperties>();
}

void network_set_custom_reason(const char* text) {
    snprintf(network_session.custom_reason, NETWORK_CUSTOM_REASON_MAX + 1, "%s", text ? text : "");
}

void network_dispatch(const uint8_t* packet, size_t length) {
    // An empty packet has not even an id.
    if(length == 0) {
        log_warn_limited("Empty packet dropped");
        return;
    }
    uint8_t id = packet[0];
    const PacketHandler& handler = packet_handlers[id];
    if(handler.receive) {
        log_debug("Packet id %i", id);
        handler.receive(packet + 1, length - 1, handler.needs);
    } else {
        log_error_limited("Invalid packet id %i, length: %i", id, (int)(length - 1));
    }
}
