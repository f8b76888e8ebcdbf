#pragma once
// The connection to a game server: one ENet peer on one channel, range-coder compressed.
#include "world/axes.h"
#include "net/packets.h"
#include "game/requests.h"

#include <cstddef>
#include <cstdint>

struct NetworkStats {
    uint32_t outgoing = 0; // bytes handed to ENet, id bytes included
    uint32_t incoming = 0; // bytes received, id bytes included
    uint32_t ping = 0;     // round trip in ms when the second began
    bool operator==(const NetworkStats&) const = default;
};

constexpr int NETWORK_STATS_COUNT = 40;
constexpr int NETWORK_DEFAULT_PORT = 32887;
constexpr size_t NETWORK_CUSTOM_REASON_MAX = 16;

// Login, traffic statistics and the disconnect reason live in the session record (net/session.h).
extern bool network_connected;

// What a packet needs of the connection before its handler may run; the dispatch drops (and logs
// at debug level) one that arrives without it.
enum PacketNeeds : uint8_t {
    PACKET_NEEDS_NOTHING,
    PACKET_NEEDS_MAP_TRANSFER, // between a map start and the state data that ends it
    PACKET_NEEDS_CTF,          // the game mode is capture the intel
    PACKET_NEEDS_TC,           // the game mode is territory control
};
// One slot of the handler table: what the packet needs, and the step that decodes the payload
// after the id byte once, checks `needs` and calls the packet's handler with the record.
struct PacketHandler {
    PacketNeeds needs = PACKET_NEEDS_NOTHING;
    void (*receive)(const uint8_t* data, size_t length, PacketNeeds needs) = nullptr;
};
// Indexed by packet id; a slot without `receive` is an id the client does not accept.
extern PacketHandler packet_handlers[256];

// What the upload needs of the local player.
struct NetworkLocalPlayer {
    uint8_t id = 0;
    uint8_t team = 0;
    bool alive = false;
    uint8_t input = 0;        // movement bits, sprint in bit 7
    uint8_t weapon_input = 0; // primary and secondary action in bits 0 and 1
    uint8_t tool = 0;
    // In wire axes, as the movement step keeps it (Player::wire_pos): sent as it stands, since a
    // round trip through game axes can move it by a float step high in the map.
    WireVec3 wire_position;
    Vec3f orientation;
};
// Fills `out` and returns true when there is a local player to upload.
using NetworkLocalPlayerSource = bool (*)(NetworkLocalPlayer* out);
// The default reads the local player's slot; tests may set their own.
extern NetworkLocalPlayerSource network_local_player;

// Hooks into the parts above the network; null ones do nothing.
// A connection attempt to host:port is about to wait for the server's answer (the attempt blocks
// the frame loop, so the client shows a screen of its own meanwhile).
extern void (*network_on_connecting)(const char* host, int port);
// The server dropped the client: back to the server list.
extern void (*network_on_dropped)();

// Takes every packet network_send would hand to ENet while it is set (tests record what the client
// sends without a server); the connected flag and the traffic count apply as for a real send.
using NetworkSendCapture = void (*)(int id, const uint8_t* payload, size_t length);
extern NetworkSendCapture network_send_capture;

void network_init();
// Connects to "...qbl://<ip>[:<port>]..."; false when no connection could be made.
[[nodiscard]] bool network_connect(const char* address);
// One attempt with one protocol version; true once the server kept us for a second.
[[nodiscard]] bool network_try_connect(const char* host, int port, int version);
// Receives and dispatches packets, sends the local player's state, hands edited chunks to the
// workers. False when the server disconnected the client during this call.
bool network_update();
// Runs the local player upload now (what changed since the last one goes out), so a change the
// server must know before what follows it, such as the held tool, is not left for the next update.
void network_upload_now();
// The server set the held tool itself (a spawn gives the gun): the upload sends the tool again
// next time, so that a change back to the tool held before the death is not taken for no change.
void network_upload_forget_tool();
// Sends one reliable packet on channel 0; false (nothing sent) when not connected or ENet refused.
bool network_send(int id, const void* data, size_t length);
// Round-trip time of the server connection in ms; 0 while not connected.
[[nodiscard]] uint32_t network_round_trip();
// Sends the local player's weapon-input bits when they differ from those last sent (the upload's
// record), and remembers them.
bool network_send_weapon_input(uint8_t player_id, uint8_t bits);
// Sends what the game asks of the server (the game's request sink, installed by network_init);
// nothing while not connected.
void network_send_request(const GameRequest& request);
// Polite disconnect (leaving a game, exit); the session state is reset afterwards.
void network_disconnect();
// What lives for one connection back to its start: a fresh session record (net/session.h) and the
// game's per-connection state (game_connection_reset). Every connection attempt and every
// disconnect calls it.
void network_session_reset();

template <class P>
bool network_send_packet(const P& packet) {
    if(!network_connected)
        return false;
    ByteWriter w;
    write_packet(w, packet);
    return network_send(P::ID, w.bytes.data(), w.bytes.size());
}

struct NetworkAddress {
    char host[256] = {};
    int port = 0;
};
// The address part of network_connect; false when there is no scheme or the port is not 1..65535.
[[nodiscard]] bool network_parse_address(const char* text, NetworkAddress& out);
const char* network_reason_text(uint32_t code);
// Keeps the first 16 characters.
void network_set_custom_reason(const char* text);
// One received packet, id byte first, through the handler table.
void network_dispatch(const uint8_t* packet, size_t length);

// Seconds of one frame that the packets received (live or from a demo) may take. Once they are
// spent the rest wait, in order, for the next frame: a flood slows the game down instead of
// stopping the frame loop, which keeps drawing and answering the window.
constexpr double NETWORK_DISPATCH_BUDGET = 0.008;
// The frame's budget from its first packet on (clock_now); at least one packet runs per frame.
struct NetworkDispatchBudget {
    double start;
    [[nodiscard]] bool spent() const;
};
[[nodiscard]] NetworkDispatchBudget network_dispatch_budget();
// Fills the handler table (network_init does it; the fuzzer calls it alone).
void network_handlers_init();

// The throttled local player upload, apart from the transport so that it can be tested.
struct NetworkUploadState {
    uint8_t input = 0;
    uint8_t weapon_input = 0;
    uint8_t tool = 255;
    WireVec3 wire_position;
    double position_time = 0;
    Vec3f orientation;
    double orientation_time = 0;
    bool operator==(const NetworkUploadState&) const = default;
};
struct NetworkOutgoing {
    uint8_t id = 0;
    uint8_t length = 0;
    uint8_t payload[12] = {};
};
constexpr int NETWORK_UPLOAD_MAX = 5;
// Compares the player with what was last sent and returns how many packets to send (into out).
// The last-sent copy is updated whether or not `connected`, as a disconnected client sends nothing.
int network_upload_plan(NetworkUploadState& last, const NetworkLocalPlayer& player, double now, bool connected,
                        NetworkOutgoing out[NETWORK_UPLOAD_MAX]);
