#include "net/network.h"
#include "net/demo_session.h"

#include "game/game_map.h"
#include "game/player.h"

#include "core/clock.h"
#include "core/log.h"
#include "game/game.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/session.h"
#include "game/requests.h"
#include "world/chunk.h"
#include "world/world.h"

#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

NetworkSession network_session;
bool network_connected = false;

namespace {

// The local player's slot as the physics and the input keep it.
bool local_player_from_slot(NetworkLocalPlayer* out) {
    const Player& p = game_map.players[local_player.id];
    out->id = local_player.id;
    out->team = p.team;
    out->alive = p.alive;
    out->input = p.input;
    out->weapon_input = p.weapon_input;
    out->tool = p.tool;
    Vec3f wire = player_wire_position(p);
    out->wire_position = {wire.x, wire.y, wire.z};
    out->orientation = p.orientation;
    return p.connected;
}

ENetHost* host = nullptr;
ENetPeer* peer = nullptr;

// ENet waits of the connection, in ms.
constexpr enet_uint32 CONNECT_WAIT = 2500;
constexpr enet_uint32 DISCONNECT_WAIT = 3000;
// How long a new connection must survive before it counts.
constexpr double PROBE_SECONDS = 1.0;

const char* const reason_texts[20] = {
    "Banned",  "Connection limit", "Wrong protocol", "Server full", "Server shutdown",
    "Unknown", "Unknown",          "Unknown",        "Unknown",     "Kicked",
    "Unknown", "Unknown",          "Unknown",        "Unknown",     "Unknown",
    "Unknown", "Unknown",          "Unknown",        "Unknown",     "Invalid name",
};

void show_message(const char* text, float seconds) {
    centred_message_set(text, GAME_COLOR_RED, seconds);
}

// Waits for the server to confirm a disconnect we asked for. The whole wait is bounded as well as
// each call, so a server that keeps sending cannot hold the exit forever.
void finish_disconnect() {
    double deadline = clock_now() + DISCONNECT_WAIT / 1000.0;
    ENetEvent event;
    for(;;) {
        if(enet_host_service(host, &event, DISCONNECT_WAIT) <= 0) {
            enet_peer_reset(peer);
            break;
        }
        if(event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
        if(clock_now() > deadline) {
            enet_peer_reset(peer);
            break;
        }
    }
    peer = nullptr;
}

void shift_stats() {
    double now = clock_now();
    if(now - network_session.stats_time < 1.0)
        return;
    std::copy_backward(network_session.stats, network_session.stats + NETWORK_STATS_COUNT - 1, network_session.stats + NETWORK_STATS_COUNT);
    network_session.stats[0].outgoing = 0;
    network_session.stats[0].incoming = 0;
    network_session.stats[0].ping = peer ? peer->roundTripTime : 0;
    network_session.stats_time = now;
}

void upload_local_player() {
    NetworkLocalPlayer player;
    if(!network_session.logged_in || !network_local_player(&player))
        return;
    if(player.team == PACKET_TEAM_SPECTATOR || !player.alive)
        return;
    NetworkOutgoing out[NETWORK_UPLOAD_MAX];
    int n = network_upload_plan(network_session.upload, player, clock_now(), network_connected, out);
    for(int i = 0; i < n; i++)
        network_send(out[i].id, out[i].payload, out[i].length);
}

// A new host is a new socket on a new port. Each connection attempt opens one: a server that
// resends its disconnect of the last connection (its acknowledgement was late) would otherwise
// reach the new peer while it still connects, where ENet cannot tell sessions apart, and the
// attempt would fail as if nobody answered.
bool open_host() {
    if(host)
        enet_host_destroy(host);
    peer = nullptr;
    host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(!host) {
        log_error("could not create the ENet host");
        return false;
    }
    // Both ends must compress the same way or no connection forms.
    if(enet_host_compress_with_range_coder(host) != 0)
        log_error("could not enable the range coder");
    return true;
}

} // namespace

NetworkLocalPlayerSource network_local_player = local_player_from_slot;
void (*network_on_dropped)() = nullptr;
void (*network_on_connecting)(const char*, int) = nullptr;
NetworkSendCapture network_send_capture = nullptr;

void network_init() {
    if(host)
        return;
    if(enet_initialize() != 0) {
        log_error("ENet could not be initialised");
        return;
    }
    if(!open_host())
        return;
    network_handlers_init();
    game_request_sink = network_send_request;
}

bool network_parse_address(const char* text, NetworkAddress& out) {
    const char* scheme = text ? strstr(text, "qbl://") : nullptr;
    if(!scheme)
        return false;
    const char* rest = scheme + 6;
    const char* colon = strchr(rest, ':');
    size_t host_length = colon ? (size_t)(colon - rest) : strlen(rest);
    unsigned long port = NETWORK_DEFAULT_PORT;
    if(colon) {
        // Digits only: a sign, blanks or anything after the number make the port unusable.
        const char* digits = colon + 1;
        size_t n = strspn(digits, "0123456789");
        port = n && n <= 5 && !digits[n] ? strtoul(digits, nullptr, 10) : 0;
    }
    if(port < 1 || port > 65535) {
        log_error("Invalid port in '%s'", text);
        return false;
    }
    if(host_length == 0) {
        log_error("No host in '%s'", text);
        return false;
    }
    if(host_length >= sizeof(out.host)) {
        log_error("Host name too long in '%s'", text);
        return false;
    }
    char host_part[sizeof(out.host)];
    memcpy(host_part, rest, host_length);
    host_part[host_length] = 0;
    bool all_digits = strspn(host_part, "0123456789") == host_length;
    if(all_digits) {
        // The server list's numeric form: the address as one number, lowest byte first.
        unsigned long long v = strtoull(host_part, nullptr, 10);
        if(host_length > 10 || v > 0xFFFFFFFFull) {
            log_error("Invalid address in '%s'", text);
            return false;
        }
        snprintf(out.host, sizeof(out.host), "%u.%u.%u.%u", (unsigned)(v & 255), (unsigned)(v >> 8 & 255),
                 (unsigned)(v >> 16 & 255), (unsigned)(v >> 24 & 255));
    } else if(strcasecmp(host_part, "localhost") == 0) {
        // Answered here, so that it never depends on (or waits for) a resolver.
        snprintf(out.host, sizeof(out.host), "127.0.0.1");
    } else {
        // A dotted address, or a name that the connection resolves.
        memcpy(out.host, host_part, host_length + 1);
    }
    out.port = (int)port;
    return true;
}

const char* network_reason_text(uint32_t code) {
    if(code >= 1 && code <= 20)
        return reason_texts[code - 1];
    return "Unknown";
}

bool network_connect(const char* address) {
    NetworkAddress a;
    if(!network_parse_address(address, a))
        return false;
    log_info("Connecting to %s at port %i", a.host, a.port);
    if(!host && !open_host()) {
        log_error("No network host");
        return false;
    }
    if(network_connected && peer) {
        enet_peer_disconnect(peer, 0);
        network_connected = false;
        network_session.logged_in = false;
        finish_disconnect();
    }
    if(network_try_connect(a.host, a.port, 3) || network_try_connect(a.host, a.port, 4))
        return true;
    network_connected = false;
    return false;
}

bool network_try_connect(const char* host_name, int port, int version) {
    ENetAddress address;
    if(enet_address_set_host(&address, host_name) != 0) {
        log_error("Could not resolve %s", host_name);
        return false;
    }
    address.port = (enet_uint16)port;
    if(!open_host())
        return false;
    peer = enet_host_connect(host, &address, 1, (enet_uint32)version);
    {
        char text[300];
        snprintf(text, sizeof(text), "qbl://%s:%d", host_name, port);
        demo_record_connection(text, version);
    }
    network_session_reset();
    if(!peer)
        return false;
    if(network_on_connecting)
        network_on_connecting(host_name, port);

    ENetEvent event{};
    if(enet_host_service(host, &event, CONNECT_WAIT) <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
        if(event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        log_warn("No response from %s:%i with protocol version %i", host_name, port, version);
        show_message("No response", 3.0f);
        enet_peer_reset(peer);
        peer = nullptr;
        return false;
    }

    network_connected = true;
    // A server that speaks the other version drops us within this second.
    double start = clock_now();
    while(clock_now() - start < PROBE_SECONDS) {
        if(!network_update()) {
            if(peer)
                enet_peer_reset(peer);
            peer = nullptr;
            return false;
        }
    }
    return true;
}

NetworkDispatchBudget network_dispatch_budget() {
    return {clock_now()};
}

bool NetworkDispatchBudget::spent() const {
    return clock_now() - start >= NETWORK_DISPATCH_BUDGET;
}

bool network_update() {
    if(network_connected && peer) {
        shift_stats();
        ENetEvent event;
        // ENet keeps what is not serviced, in order; it reads the socket only once its queue is empty.
        const NetworkDispatchBudget budget = network_dispatch_budget();
        bool spent = false;
        while(host && enet_host_service(host, &event, 0) > 0) {
            if(event.type == ENET_EVENT_TYPE_RECEIVE) {
                network_session.stats[0].incoming += (uint32_t)event.packet->dataLength;
                demo_record_packet(event.packet->data, event.packet->dataLength, clock_now());
                network_dispatch(event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                if((spent = budget.spent()))
                    break;
            } else if(event.type == ENET_EVENT_TYPE_DISCONNECT) {
                char reason[sizeof(network_session.custom_reason)];
                snprintf(reason, sizeof(reason), "%s",
                         network_session.custom_reason[0] ? network_session.custom_reason : network_reason_text(event.data));
                // Cleared first: the server list must not wait on a peer that is gone.
                network_connected = false;
                peer = nullptr; // ENet has reset it
                demo_record_disconnect();
                if(network_on_dropped)
                    network_on_dropped();
                network_session_reset();
                // Shown over the fresh state: the reason is what the player reads next.
                show_message(reason, 10.0f);
                log_error("server disconnected! reason: %s", reason);
                return false;
            }
        }
        upload_local_player();
        // The acknowledgements and the upload go out even while a flood keeps ENet's queue full.
        if(spent && host)
            enet_host_flush(host);
    }
    chunk_queue_pending();
    return true;
}

void network_upload_forget_tool() {
    network_session.upload.tool = NetworkUploadState{}.tool;
}

void network_upload_now() {
    if(network_connected)
        upload_local_player();
}

bool network_send(int id, const void* data, size_t length) {
    if(network_send_capture && network_connected) {
        network_send_capture(id, (const uint8_t*)data, length);
        network_session.stats[0].outgoing += (uint32_t)(length + 1);
        demo_record_sent(id, (const uint8_t*)data, length, clock_now());
        return true;
    }
    if(!network_connected || !peer)
        return false;
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if(!packet)
        return false;
    packet->data[0] = (uint8_t)id;
    if(length)
        memcpy(packet->data + 1, data, length);
    if(enet_peer_send(peer, 0, packet) != 0) {
        // ENet only takes the packet on success.
        enet_packet_destroy(packet);
        return false;
    }
    network_session.stats[0].outgoing += (uint32_t)(length + 1);
    demo_record_sent(id, (const uint8_t*)data, length, clock_now());
    return true;
}

uint32_t network_round_trip() {
    return network_connected && peer ? peer->roundTripTime : 0;
}

bool network_send_weapon_input(uint8_t player_id, uint8_t bits) {
    bits &= 3;
    if(bits == (network_session.upload.weapon_input & 3))
        return false;
    if(!network_send_packet(PacketWeaponInput{player_id, bits}))
        return false;
    network_session.upload.weapon_input = bits;
    return true;
}

void network_disconnect() {
    if(!network_connected || !peer)
        return;
    enet_peer_disconnect(peer, 0);
    demo_record_disconnect();
    network_connected = false;
    finish_disconnect();
    network_session_reset();
}

void network_session_reset() {
    network_session = NetworkSession{};
    game_connection_reset();
}

int network_upload_plan(NetworkUploadState& last, const NetworkLocalPlayer& p, double now, bool connected,
                        NetworkOutgoing out[NETWORK_UPLOAD_MAX]) {
    int n = 0;
    auto add = [&](uint8_t id, const ByteWriter& w) {
        if(!connected)
            return;
        out[n].id = id;
        out[n].length = (uint8_t)w.bytes.size();
        memcpy(out[n].payload, w.bytes.data(), w.bytes.size());
        n++;
    };
    if(p.input != last.input) {
        ByteWriter w;
        write_packet(w, PacketInputData{p.id, p.input});
        add(PACKET_INPUT_DATA, w);
        last.input = p.input;
    }
    // While sprinting the weapon cannot act; the change goes out once sprinting stops.
    if(p.weapon_input != last.weapon_input && !(p.input & 0x80)) {
        ByteWriter w;
        write_packet(w, PacketWeaponInput{p.id, (uint8_t)(p.weapon_input & 3)});
        add(PACKET_WEAPON_INPUT, w);
        last.weapon_input = p.weapon_input;
    }
    if(p.tool != last.tool) {
        ByteWriter w;
        write_packet(w, PacketSetTool{p.id, p.tool});
        add(PACKET_SET_TOOL, w);
        last.tool = p.tool;
    }
    float dx = p.wire_position.x - last.wire_position.x, dy = p.wire_position.y - last.wire_position.y,
          dz = p.wire_position.z - last.wire_position.z;
    if(now - last.position_time > 1.0 && dx * dx + dy * dy + dz * dz > 0.01f) {
        last.position_time = now;
        last.wire_position = p.wire_position;
        ByteWriter w;
        write_packet(w, PacketPositionData{p.wire_position});
        add(PACKET_POSITION_DATA, w);
    }
    const Vec3f &a = p.orientation, &b = last.orientation;
    float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    // Rounding can carry the dot product of nearly equal vectors past 1, where acos is undefined.
    dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
    if(now - last.orientation_time > 0.008333334 && acosf(dot) > 0.008726389f) {
        last.orientation_time = now;
        last.orientation = p.orientation;
        ByteWriter w;
        write_packet(w, PacketOrientationData{axes_direction_to_wire(p.orientation)});
        add(PACKET_ORIENTATION_DATA, w);
    }
    return n;
}
