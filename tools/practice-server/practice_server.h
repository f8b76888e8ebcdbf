#pragma once
// What the parts of the practice server share (not exported: practice.h is the interface): its
// state, the per-slot player record, and the calls between session and map streaming
// (practice_session.cpp), the game rules (practice_game.cpp), receiving (practice_receive.cpp) and
// the host thread (practice_host.cpp). Everything here runs on the server thread unless it says
// otherwise.
#include "practice.h"
#include "practice_map.h"
#include "practice_match.h"
#include "practice_packets.h"
#include "practice_record.h"

#include "net/packets.h"

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A joining player's name is held to what the join request carries.
constexpr size_t PRACTICE_PLAYER_NAME_MAX = PACKET_JOIN_NAME_MAX;
// The bases of the generated maps: blue in the west, green in the east.
constexpr int PRACTICE_BASE_X[2] = {PRACTICE_MAP_X / 8, PRACTICE_MAP_X * 7 / 8};
constexpr int PRACTICE_BASE_Y = PRACTICE_MAP_Y / 2;
// Each team's intel waits a few blocks from its base, towards the middle of the map.
constexpr int PRACTICE_INTEL_OFFSET[2] = {6, -6};

enum PracticePhase {
    PHASE_FREE,        // no one in this slot
    PHASE_WAIT_CACHED, // map start sent; waiting for the client's cache report
    PHASE_SENDING,     // map chunks going out at the paced rate (--map-seconds)
    PHASE_LOADED,      // map and game state sent; not joined yet
    PHASE_JOINED,
};

struct PracticePlayer {
    PracticePhase phase = PHASE_FREE;
    ENetPeer* peer = nullptr;
    uint32_t version = 0;
    // The map announced in the map start, until it has been sent.
    std::shared_ptr<const MapImage> image;
    double wait_since = 0;
    size_t map_sent = 0; // bytes of the paced map transfer sent so far
    // Map edits made while the player was still reporting its cache; they follow the map.
    std::vector<std::vector<uint8_t>> held;
    uint8_t challenge[4] = {};
    char name[PRACTICE_PLAYER_NAME_MAX + 1] = {};
    uint8_t team = PACKET_TEAM_SPECTATOR, weapon = 0, tool = 2;
    uint8_t next_team = PACKET_TEAM_SPECTATOR, next_weapon = 0;
    WireColor color = {111, 111, 111};
    WireVec3 position, orientation = {1, 0, 0};
    uint8_t input = 0, weapon_input = 0;
    int hp = 0;
    bool alive = false;
    double respawn_at = 0;
    double restock_time = -1e9;
    uint32_t kills = 0;
};

struct PracticeIntel {
    bool carried = false;
    uint8_t carrier = 0;
    WireVec3 position, home;
};

struct PracticeGrenade {
    uint8_t owner = 0;
    double explode_at = 0;
    WireVec3 position;
    WireVec3 velocity; // blocks per 1/32 s
};

struct PracticeServer {
    PracticeConfig config;
    ENetHost* host = nullptr;
    uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    PracticeRecord record;

    // Written only by the server thread, always under the lock; read by others under it.
    mutable std::mutex map_mutex;
    VoxelMap map;
    // The bytes of the map file while the map is as loaded: served as they are, so a copy of the
    // file in a client's cache matches the announced CRC.
    std::vector<uint8_t> original;
    std::string map_name;
    // The current map's image; dropped by every edit and made again for the next player.
    std::shared_ptr<const MapImage> image;

    PracticePlayer players[PRACTICE_MAX_PLAYERS];
    std::atomic<int> joined{0};
    PracticeIntel intel[2];
    WireVec3 base[2];
    uint8_t score[2] = {0, 0};
    std::vector<PracticeGrenade> grenades;
    uint32_t random = 1;
    double last_world_update = 0;

    // The game clock: real time, or at --speed the simulated time.
    double now = 0;
    // The match: its bots by slot (null: not a bot), their way-finding on this map, the 60 Hz
    // steps done so far, and the pause between rounds.
    std::unique_ptr<MatchBot> bots[PRACTICE_MAX_PLAYERS];
    RouteCacheHandle routes;
    // The last cells edits changed, and how many there were in all: a bot whose route runs through
    // one plans again.
    static constexpr int RECENT_EDITS = 64;
    RouteCell recent_edits[RECENT_EDITS];
    uint32_t edit_count = 0;
    double step_time = 0; // the game clock of the last fixed 60 Hz step
    double round_over_at = -1; // when the last round was won; -1 while a round is on
    int round = 0;
    int map_index = 0;         // of the rotation
    std::vector<std::string> rotation; // map files of config.maps_dir
    mutable std::mutex stats_mutex;
    PracticeMatchStats stats;
};

inline double practice_clock_now() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline uint32_t practice_next_random(PracticeServer& s) {
    // xorshift32: the spawn spread only needs to look random.
    uint32_t x = s.random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s.random = x;
}

inline bool practice_is_bot(const PracticeServer& s, int id) {
    return s.bots[id] != nullptr;
}

inline bool practice_in_game(const PracticePlayer& p) {
    return p.phase == PHASE_LOADED || p.phase == PHASE_JOINED;
}

// Joined, alive and in a team: may build, shoot and carry the intel.
inline bool practice_playing(const PracticePlayer& p) {
    return p.phase == PHASE_JOINED && p.alive && p.team != PACKET_TEAM_SPECTATOR;
}

// --- Session and map streaming (practice_session.cpp)
void practice_send(PracticePlayer& p, const std::vector<uint8_t>& bytes, bool reliable = true);
void practice_broadcast(PracticeServer& s, const std::vector<uint8_t>& bytes, int except = -1, bool reliable = true);
// Map edits also reach the players whose map is still on its way.
void practice_broadcast_edit(PracticeServer& s, const std::vector<uint8_t>& bytes);
int practice_slot_of(ENetPeer* peer);
// Sends the map from byte `from` up to `to` in chunks; returns where it stopped.
size_t practice_send_map_part(PracticePlayer& p, const MapImage& image, size_t from, size_t to);
void practice_enter_game(PracticeServer& s, int id);
void practice_send_map_and_enter(PracticeServer& s, int id, std::shared_ptr<const MapImage> image);
void practice_on_connect(PracticeServer& s, ENetPeer* peer, uint32_t version);
void practice_on_disconnect(PracticeServer& s, ENetPeer* peer, uint32_t data);
// The cache report shares its id with the handshake; it is read here, in any phase.
void practice_on_map_cached(PracticeServer& s, int id, const uint8_t* d, size_t n);
void practice_on_join(PracticeServer& s, int id, const PacketExistingPlayer& j);
void practice_on_handshake_return(PracticeServer& s, int id, const PacketHandshakeReturn& m);
void practice_on_version(PracticeServer& s, int id, const PacketVersionSend& m);
void practice_on_ext_info(PracticeServer& s, int id, const PacketExtInfo& m);

// --- The game rules (practice_game.cpp)
// Where an object lying on the ground at column (x, y) sits.
WireVec3 practice_on_ground(const PracticeServer& s, int x, int y);
// The deepest spot of the column a player can stand on: the floor of a building, not its roof.
WireVec3 practice_on_floor(const PracticeServer& s, int x, int y);
// The first solid block at or below a point, where a dropped object comes to rest.
WireVec3 practice_ground_below(const PracticeServer& s, WireVec3 at);
void practice_spawn(PracticeServer& s, int id);
void practice_drop_intel(PracticeServer& s, int id);
PacketStateData practice_state_for(const PracticeServer& s, int id);
// Map pacing, respawns, explosions, world updates and the objectives.
void practice_tick(PracticeServer& s, double now);
// One fixed 1/60 s step of the grenades' flight, as the clients fly them.
void practice_fly_grenades(PracticeServer& s);
// What a joined player sends.
void practice_on_position(PracticeServer& s, int id, const PacketPositionData& m);
void practice_on_orientation(PracticeServer& s, int id, const PacketOrientationData& m);
void practice_on_input(PracticeServer& s, int id, PacketInputData m);
void practice_on_weapon_input(PracticeServer& s, int id, PacketWeaponInput m);
void practice_on_hit(PracticeServer& s, int id, const PacketHit& hit);
void practice_on_grenade(PracticeServer& s, int id, PacketGrenade m);
void practice_on_set_tool(PracticeServer& s, int id, PacketSetTool m);
void practice_on_set_color(PracticeServer& s, int id, PacketSetColor m);
void practice_on_block_action(PracticeServer& s, int id, PacketBlockAction a);
void practice_on_block_line(PracticeServer& s, int id, PacketBlockLine l);
void practice_on_chat(PracticeServer& s, int id, PacketChatMessage c);
void practice_on_weapon_reload(PracticeServer& s, int id, PacketWeaponReload m);
void practice_on_change_team(PracticeServer& s, int id, const PacketChangeTeam& c);
void practice_on_change_weapon(PracticeServer& s, int id, const PacketChangeWeapon& c);

// --- Receiving (practice_receive.cpp)
// One received packet of player `id`, id byte first.
void practice_on_receive(PracticeServer& s, int id, const uint8_t* data, size_t length);

template <class P>
void match_send(PracticeServer& s, int id, const P& packet) {
    std::vector<uint8_t> bytes = practice_encode(packet);
    practice_on_receive(s, id, bytes.data(), bytes.size());
}

// --- The map (practice_host.cpp)
// Puts a new map in place for the next round: every client receives it as on joining, and joins
// again; the bots stay in their slots and spawn on it.
void practice_change_map(PracticeServer& s, VoxelMap map, std::vector<uint8_t> original, std::string name);
// The next map of the rotation, for a new round.
void practice_next_map(PracticeServer& s);
// Sends the map start (and, for version 3, the map) to a connected player, as on connecting.
void practice_send_map_start(PracticeServer& s, int id);
