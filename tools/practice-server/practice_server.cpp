/*
 * Runs a practice game server over ENet: a caller starts it with practice_start, and one thread
 * then handles packets and advances the game until the handle is destroyed. server_run drains
 * network events through handle_event into the on_ handlers, then calls tick for paced maps,
 * respawns, grenades and objectives. Handlers check a packet against the client's phase and the
 * game rules, note refusals in the record and apply what they accept, usually with a broadcast.
 * Game state belongs to that thread; other callers use the atomic player count, the locked map and
 * record, or values fixed earlier.
 */
#include "practice.h"

#include "mapgen.h"
#include "practice_map.h"
#include "practice_packets.h"
#include "practice_ping.h"
#include "practice_record.h"
#include "practice_rules.h"

#include "core/log.h"
#include "net/packets.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Seconds between world updates. The objectives are checked in the same step, so a touch on an
// intel or a base can go unnoticed for about this long.
constexpr double WORLD_UPDATE_INTERVAL = 0.1;
// A client that never says whether it has the map cached gets it anyway after this long.
constexpr double MAP_CACHED_TIMEOUT = 5;
// Seconds before a player who stays at, or returns to, the home base is restocked again.
constexpr double RESTOCK_INTERVAL = 15;
// Upper limit in seconds on waiting for disconnect acknowledgements; it bounds how long destroying
// a handle can be held up by a silent client.
constexpr double SHUTDOWN_WAIT = 0.5;
// How near a player's feet must come to an intel or a base to take or capture it.
constexpr float TOUCH_DISTANCE = 3;
// A player's position is its eye; the feet are this far below (wire z grows downward).
constexpr float FEET_BELOW_EYE = 2.25f;
constexpr size_t PLAYER_NAME_MAX = PACKET_JOIN_NAME_MAX;

// The bases of the generated maps: blue in the west, green in the east.
constexpr int BASE_X[2] = {PRACTICE_MAP_X / 8, PRACTICE_MAP_X * 7 / 8};
constexpr int BASE_Y = PRACTICE_MAP_Y / 2;
// Each team's intel waits a few blocks from its base, towards the middle of the map.
constexpr int INTEL_OFFSET[2] = {6, -6};
constexpr WireColor TEAM_COLOR[2] = {{0xC8, 0x56, 0x2E}, {0x3E, 0x9E, 0x2F}};
constexpr const char* TEAM_NAME[2] = {"Blue", "Green"};
constexpr WireColor FOG_COLOR = {0xFF, 0xE8, 0x80};

// Damage by weapon and body part (torso, head, arms, legs); a spade blow is the same for all.
constexpr int HIT_DAMAGE[PACKET_WEAPON_COUNT][4] = {{49, 100, 33, 33}, {29, 75, 18, 18}, {27, 37, 16, 16}};
constexpr int MELEE_DAMAGE = 80;
// Also the row length of HIT_DAMAGE: hit types below this value index that table, so a melee hit
// has to be told apart before the lookup.
constexpr int HIT_MELEE = 4;
constexpr uint8_t KILL_WEAPON = 0, KILL_HEADSHOT = 1, KILL_SPADE = 2, KILL_GRENADE = 3, KILL_TEAM_CHANGE = 5,
                  KILL_WEAPON_CHANGE = 6;

// Progress of one client. Version 4 goes from the map start to PHASE_WAIT_CACHED, version 3 skips
// that step; PHASE_SENDING occurs only when map_seconds is above zero. Handlers compare the phase
// to decide which packets count, and in_game covers the last two values.
enum Phase {
    PHASE_FREE,        // no one in this slot
    PHASE_WAIT_CACHED, // map start sent; waiting for the client's cache report
    PHASE_SENDING,     // map chunks going out at the paced rate (--map-seconds)
    PHASE_LOADED,      // map and game state sent; not joined yet
    PHASE_JOINED,
};

// What the server knows about one client. on_connect and on_disconnect assign a fresh Player{}, so
// the defaults here are also the reset values, and nothing carries over to the next client in the
// slot.
struct Player {
    Phase phase = PHASE_FREE;
    // Null while the slot is free, which makes send() do nothing. ENet owns the peer; it is not
    // freed through this pointer.
    ENetPeer* peer = nullptr;
    uint32_t version = 0;
    // The map announced in the map start, until it has been sent.
    std::shared_ptr<const MapImage> image;
    // Start of the current wait: first the moment the map start was sent, then, if the map is
    // paced, the moment the transfer began.
    double wait_since = 0;
    size_t map_sent = 0; // bytes of the paced map transfer sent so far
    // Map edits made while the player was still reporting its cache; they follow the map.
    std::vector<std::vector<uint8_t>> held;
    // Bytes sent in the handshake and compared with the client's answer. A mismatch is recorded
    // but does not hold the client back.
    uint8_t challenge[4] = {};
    char name[PLAYER_NAME_MAX + 1] = {};
    uint8_t team = PACKET_TEAM_SPECTATOR, weapon = 0, tool = 2;
    // What the player asked for last. spawn() copies these into team and weapon, so until the
    // respawn the old team and weapon still decide hits and damage.
    uint8_t next_team = PACKET_TEAM_SPECTATOR, next_weapon = 0;
    WireColor color = {111, 111, 111};
    WireVec3 position, orientation = {1, 0, 0};
    uint8_t input = 0, weapon_input = 0;
    int hp = 0;
    bool alive = false;
    // Compared with clock_now() time by tick; it has meaning only while a joined player is dead.
    double respawn_at = 0;
    // Far enough in the past that the first touch of the home base restocks at once instead of
    // after RESTOCK_INTERVAL.
    double restock_time = -1e9;
    uint32_t kills = 0;
};

// One team's intel, stored at the index of the team that owns it. It is either carried, when
// position is stale and carrier counts, or on the ground, when position counts and carrier is
// stale.
struct Intel {
    bool carried = false;
    uint8_t carrier = 0;
    // home is fixed at start; position returns to it after a capture, and follows the carrier's
    // last place on a drop.
    WireVec3 position, home;
};

// A thrown grenade waiting for its fuse. The owner is kept as a slot number, so explode() has to
// look at that slot again to learn whether anyone is there.
struct LiveGrenade {
    uint8_t owner = 0;
    double explode_at = 0;
    WireVec3 position;
};

// Seconds since the first call, from a steady clock, so a change of the system time cannot stretch
// or cut respawns, fuses or timeouts.
double clock_now() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The whole server behind the opaque handle. start_server fills it before the thread exists; from
// then on the thread owns the game state, and the members other threads touch are the atomics, the
// record with its own mutex, and the map under map_mutex.
struct PracticeServer {
    PracticeConfig config;
    ENetHost* host = nullptr;
    uint16_t port = 0;
    std::thread thread;
    // Set by the deleter and read once per round of server_run, so the thread notices it after the
    // current service wait and tick.
    std::atomic<bool> stop{false};
    PracticeRecord record;

    // Written only by the server thread, always under the lock; read by others under it.
    mutable std::mutex map_mutex;
    // The server thread may read this without the lock, as on_ground does, because no other thread
    // writes it. Its own writes go through edit_map, which locks out a concurrent
    // practice_map_vxl.
    VoxelMap map;
    // The bytes of the map file while the map is as loaded: served as they are, so a copy of the
    // file in a client's cache matches the announced CRC.
    std::vector<uint8_t> original;
    std::string map_name;
    // The current map's image; dropped by every edit and made again for the next player.
    std::shared_ptr<const MapImage> image;

    // The index is the player id used on the wire. Loops stop at config.max_players, which
    // start_server clamps to this array's size.
    Player players[PRACTICE_MAX_PLAYERS];
    // Players in PHASE_JOINED, raised in on_join and lowered in on_disconnect; atomic because
    // practice_player_count reads it from other threads.
    std::atomic<int> joined{0};
    Intel intel[2];
    WireVec3 base[2];
    // A byte is enough: the capture limit is at most 255, and reaching it resets both scores
    // before another capture can add to them.
    uint8_t score[2] = {0, 0};
    std::vector<LiveGrenade> grenades;
    // State of next_random. It must not be zero, since xorshift would then yield zero forever.
    uint32_t random = 1;
    double last_world_update = 0;
};

namespace {

// ENet's intercept callback has no user pointer, so the server thread leaves its server here.
// Being per thread, it lets several servers run in one process without seeing each other's.
thread_local PracticeServer* intercepting = nullptr;

// Advances the shared state and returns it. The sequence depends on the seed and on how many draws
// came before, so spawns and handshake challenges draw from the same run of numbers.
uint32_t next_random(PracticeServer& s) {
    // xorshift32: the spawn spread only needs to look random.
    uint32_t x = s.random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s.random = x;
}

// Packs a colour as 0xRRGGBB for the map functions: the blue team's {0xC8, 0x56, 0x2E} becomes
// 0xC8562E.
uint32_t color_rgb(WireColor c) {
    return (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

// NaN fails each range comparison but infinity and NaN both slip through plain arithmetic, so
// client vectors are tested here before they reach positions or distances.
bool finite(WireVec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Anywhere a player or a thrown grenade can be: over the map, up to a map's height above it.
bool position_ok(WireVec3 v) {
    return finite(v) && v.x >= 0 && v.x <= PRACTICE_MAP_X && v.y >= 0 && v.y <= PRACTICE_MAP_Y &&
           v.z >= -PRACTICE_MAP_Z && v.z <= PRACTICE_MAP_Z;
}

// Has the map and the game state, joined or not. broadcast() uses this test, so a client still
// choosing its team already follows the game.
bool in_game(const Player& p) {
    return p.phase == PHASE_LOADED || p.phase == PHASE_JOINED;
}

// Joined, alive and in a team: may build, shoot and carry the intel.
bool playing(const Player& p) {
    return p.phase == PHASE_JOINED && p.alive && p.team != PACKET_TEAM_SPECTATOR;
}

// Queues one packet on channel 0, the single channel the host is created with. ENet takes over the
// packet when enet_peer_send succeeds; on failure it is still ours and has to be destroyed here.
void send(Player& p, const std::vector<uint8_t>& bytes, bool reliable = true) {
    if(!p.peer)
        return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if(packet && enet_peer_send(p.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

// Sends to the clients that are in the game. `except` is usually the sender, which has already
// applied its own action; -1 matches no slot and leaves nobody out.
void broadcast(PracticeServer& s, const std::vector<uint8_t>& bytes, int except = -1, bool reliable = true) {
    for(int i = 0; i < s.config.max_players; i++)
        if(i != except && in_game(s.players[i]))
            send(s.players[i], bytes, reliable);
}

// Map edits also reach the players whose map is still on its way.
void broadcast_edit(PracticeServer& s, const std::vector<uint8_t>& bytes) {
    // A client that is still loading gets the map as it was when it connected. Holding later edits
    // in order and sending them after that map brings it to the current state; dropping them would
    // leave its map different from the server's.
    for(int i = 0; i < s.config.max_players; i++) {
        Player& p = s.players[i];
        if(in_game(p))
            send(p, bytes);
        else if(p.phase == PHASE_WAIT_CACHED || p.phase == PHASE_SENDING)
            p.held.push_back(bytes);
    }
}

// The one way the running server changes the map. The edit runs under the lock, and both cached
// forms are then discarded, because the image and the original file bytes no longer describe the
// map; current_image encodes the new state when the next client connects.
template <class Edit>
void edit_map(PracticeServer& s, Edit edit) {
    std::lock_guard lock(s.map_mutex);
    edit(s.map);
    s.image.reset();
    s.original.clear();
    s.original.shrink_to_fit();
}

// Returns the compressed map to announce and send, building it if an edit or the start left none.
// The result is null when compression fails. Callers keep a shared pointer, so a later edit drops
// the server's reference without taking the image from a client still receiving it.
std::shared_ptr<const MapImage> current_image(PracticeServer& s) {
    if(s.image)
        return s.image;
    // Unedited file bytes go out unchanged; encoding the map again could give different bytes and
    // so a different CRC. A generated map or one passed in has no original and takes the other
    // branch.
    if(!s.original.empty()) {
        s.image = practice_map_image(s.original);
    } else {
        std::vector<uint8_t> vxl;
        {
            // The lock is held for the encoding alone; the compression below works on the private
            // copy and does not block readers of the map.
            std::lock_guard lock(s.map_mutex);
            vxl = vxl_encode(s.map);
        }
        s.image = practice_map_image(vxl);
    }
    return s.image;
}

// Where an object lying on the ground at column (x, y) sits.
WireVec3 on_ground(const PracticeServer& s, int x, int y) {
    // Clamping lets callers pass spread-out spawn columns or a player at the very edge:
    // position_ok admits x equal to PRACTICE_MAP_X, whose column would be one past the last.
    x = std::clamp(x, 0, PRACTICE_MAP_X - 1);
    y = std::clamp(y, 0, PRACTICE_MAP_Y - 1);
    // The half puts the object in the middle of its column: column 10 gives 10.5.
    return {x + 0.5f, y + 0.5f, (float)practice_ground_z(s.map, x, y)};
}

// Picks where a player's eye starts. Teams 0 and 1 get a random column around their base, while
// any higher team number is treated as a spectator.
WireVec3 spawn_point(PracticeServer& s, uint8_t team) {
    if(team > 1) {
        // Spectators look down on the middle of the map.
        WireVec3 p = on_ground(s, PRACTICE_MAP_X / 2, PRACTICE_MAP_Y / 2);
        // Smaller z is higher, so this lifts the view 12 blocks above the ground; the limit stops
        // it at the top of the map.
        p.z = std::max(0.0f, p.z - 12);
        return p;
    }
    // The remainder is 0 to 16, so the offset runs from -8 to 8 and the spawn stays within a 17 by
    // 17 square centred on the base.
    int x = BASE_X[team] + (int)(next_random(s) % 17) - 8;
    int y = BASE_Y + (int)(next_random(s) % 17) - 8;
    WireVec3 p = on_ground(s, x, y);
    // Turns a ground height into an eye height with a small gap under the feet. With the ground at
    // 40 the eye is at 37.6 and the feet at 39.85.
    p.z -= FEET_BELOW_EYE + 0.15f;
    return p;
}

// Tests an upright cylinder rather than a sphere: 3 blocks across the ground from the target and,
// separately, 3 blocks up or down measured from the feet. A target 2 away in x and 2 in y has a
// squared distance of 8, within 9, and counts.
bool touching(const Player& p, WireVec3 target) {
    float dx = p.position.x - target.x, dy = p.position.y - target.y;
    float feet = p.position.z + FEET_BELOW_EYE;
    return dx * dx + dy * dy <= TOUCH_DISTANCE * TOUCH_DISTANCE && std::fabs(feet - target.z) <= TOUCH_DISTANCE;
}

// on_connect stores the slot plus one, so that slot 0 differs from null. Peers that were refused
// keep null and give -1 here, which makes later events from them harmless to the players.
int slot_of(ENetPeer* peer) {
    return peer->data ? (int)(intptr_t)peer->data - 1 : -1;
}

// Printable names of at most 15 characters, unique among the players in the game.
void choose_name(PracticeServer& s, int id, const char* wanted, char* out) {
    // Unprintable bytes are skipped before the length is counted, so they use up none of the
    // space. Trimming comes after that, and a name of nothing but spaces ends up empty and gets
    // the fallback.
    std::string name;
    for(const char* c = wanted; *c && name.size() < PLAYER_NAME_MAX; c++)
        if((unsigned char)*c >= 0x20 && *c != 0x7f)
            name += *c;
    while(!name.empty() && name.back() == ' ')
        name.pop_back();
    while(!name.empty() && name.front() == ' ')
        name.erase(name.begin());
    // Appended, not "Player" + to_string(): GCC 12 warns falsely (-Wrestrict) on that form.
    if(name.empty())
        name.append("Player").append(std::to_string(id));
    // Only joined players are compared, since other slots have no chosen name yet. The slot itself
    // is left out.
    for(int i = 0; i < s.config.max_players; i++) {
        if(i != id && s.players[i].phase == PHASE_JOINED && name == s.players[i].name) {
            std::string suffix = std::string("#").append(std::to_string(id));
            // The name is shortened to make room for the suffix. With a limit of 15, a taken
            // 15-character name in slot 12 keeps its first 12 characters and gains "#12".
            name = name.substr(0, PLAYER_NAME_MAX - suffix.size()) + suffix;
            break;
        }
    }
    snprintf(out, PLAYER_NAME_MAX + 1, "%s", name.c_str());
}

// Puts a joined player into the world, on joining and after each death. The pending team and
// weapon take effect here, before spawn_point reads the team, and the player itself is among the
// receivers of the creation packet.
void spawn(PracticeServer& s, int id) {
    Player& p = s.players[id];
    p.team = p.next_team;
    p.weapon = p.next_weapon;
    p.alive = true;
    p.hp = 100;
    // Back to the gun, whatever was held at death. The tool checks rely on this value until the
    // client reports another tool.
    p.tool = 2;
    p.input = 0;
    p.weapon_input = 0;
    p.position = spawn_point(s, p.team);
    // Each team starts facing the middle: the green base lies in the east, so team 1 looks towards
    // lower x.
    p.orientation = {p.team == 1 ? -1.0f : 1.0f, 0, 0};
    PacketCreatePlayer create;
    create.player_id = (uint8_t)id;
    create.weapon = p.weapon;
    create.team = p.team;
    create.position = p.position;
    snprintf(create.name, sizeof(create.name), "%s", p.name);
    broadcast(s, practice_encode(create));
    // Creating a player resets its colour in every client.
    PacketSetColor color;
    color.player_id = (uint8_t)id;
    color.color = p.color;
    broadcast(s, practice_encode(color));
    practice_record_add(s.record, "spawn id=%d team=%u weapon=%u x=%.1f y=%.1f z=%.1f", id, p.team, p.weapon,
                        p.position.x, p.position.y, p.position.z);
}

// Used after a capture and when a win resets the round. It ends any carrying without a drop
// message, so a carrier other than the one who just captured should go through drop_intel first.
void move_intel_home(PracticeServer& s, int team) {
    Intel& in = s.intel[team];
    in.carried = false;
    in.position = in.home;
    PacketMoveObject move;
    move.object_id = (uint8_t)team;
    move.team = (uint8_t)team;
    move.position = in.position;
    broadcast(s, practice_encode(move));
}

// Leaves whatever intel this player carries on the ground below its position, and does nothing if
// it carries none. The player's slot must still hold its position, so this runs before a
// disconnected slot is cleared.
void drop_intel(PracticeServer& s, int id) {
    for(int t = 0; t < 2; t++) {
        Intel& in = s.intel[t];
        if(!in.carried || in.carrier != id)
            continue;
        const Player& p = s.players[id];
        in.carried = false;
        // floor picks the column the player stands in, and on_ground supplies the height, so an
        // intel dropped by a jumping player does not hang in the air.
        in.position = on_ground(s, (int)std::floor(p.position.x), (int)std::floor(p.position.y));
        PacketIntelDrop drop;
        drop.player_id = (uint8_t)id;
        drop.position = in.position;
        broadcast(s, practice_encode(drop));
        practice_record_add(s.record, "intel_drop id=%d intel=%d", id, t);
    }
}

// Ends a life, by damage or by a change of team or weapon. A second call for the same death
// returns at once, so kills, drops and messages are not doubled; tick respawns the player once
// respawn_at has passed.
void kill(PracticeServer& s, int victim, int killer, uint8_t type) {
    Player& v = s.players[victim];
    if(!v.alive)
        return;
    v.alive = false;
    v.hp = 0;
    v.input = 0;
    v.weapon_input = 0;
    v.respawn_at = clock_now() + s.config.respawn_seconds;
    // Killing oneself earns nothing. The phase test covers a killer whose slot is no longer in the
    // game.
    if(killer != victim && s.players[killer].phase == PHASE_JOINED)
        s.players[killer].kills++;
    drop_intel(s, victim);
    PacketKillAction k;
    k.victim_id = (uint8_t)victim;
    k.killer_id = (uint8_t)killer;
    k.kill_type = type;
    // The packet holds whole seconds in one byte, so the time is rounded up: 2.5 seconds is
    // announced as 3, while the server itself respawns after 2.5.
    k.respawn_time = (uint8_t)std::min(255.0f, std::ceil(s.config.respawn_seconds));
    broadcast(s, practice_encode(k));
    practice_record_add(s.record, "kill victim=%d killer=%d type=%u", victim, killer, type);
}

// Takes hit points from a living player; callers check playing() first. The victim alone is told
// its new health, while a death goes through kill() and is broadcast. The source coordinates
// accompany the health message.
void damage(PracticeServer& s, int victim, int attacker, int amount, uint8_t kill_type, float source_x,
            float source_y) {
    Player& v = s.players[victim];
    v.hp -= amount;
    if(v.hp <= 0) {
        kill(s, victim, attacker, kill_type);
        return;
    }
    PacketSetHP hp;
    // Fits a byte: health starts at 100, only falls, and is at least 1 here.
    hp.hp = (uint8_t)v.hp;
    hp.type = 1;
    hp.source_x = source_x;
    hp.source_y = source_y;
    send(v, practice_encode(hp));
}

// Opens a hole at the grenade's block and hurts enemies nearby. The thrower and its team are
// spared. The hole is skipped when the block lies outside the map, as for a grenade above it, but
// damage is still dealt.
void explode(PracticeServer& s, const LiveGrenade& g) {
    WireBlock b = {(int)std::floor(g.position.x), (int)std::floor(g.position.y), (int)std::floor(g.position.z)};
    if(practice_block_inside(b)) {
        edit_map(s, [&](VoxelMap& map) { practice_apply_block_action(map, 3, b, 0); });
        PacketBlockAction action;
        action.player_id = g.owner;
        action.action = 3;
        action.block = b;
        broadcast_edit(s, practice_encode(action));
    }
    const Player& owner = s.players[g.owner];
    // The thrower may have left while the fuse burned. Then there is no team to spare, and each
    // victim is named as its own killer so that nobody is credited.
    bool owner_here = owner.phase == PHASE_JOINED;
    for(int i = 0; i < s.config.max_players; i++) {
        Player& v = s.players[i];
        if(i == g.owner || !playing(v) || (owner_here && v.team == owner.team))
            continue;
        float dx = v.position.x - g.position.x, dy = v.position.y - g.position.y, dz = v.position.z - g.position.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        // Squared distance, so the blast reaches just under 8 blocks, measured to the eye. Walls
        // between are not considered.
        if(d2 >= 64)
            continue;
        // Falls with the squared distance and is capped at full health: 3 blocks away d2 is 9 and
        // the damage 300 / 10 = 30, while at d2 of 2 or less it is 100. Near the edge it is still
        // 4.
        int amount = std::min(100, (int)(300 / (d2 + 1)));
        if(amount > 0)
            damage(s, i, owner_here ? g.owner : i, amount, KILL_GRENADE, g.position.x, g.position.y);
    }
    practice_record_add(s.record, "explode id=%u x=%d y=%d z=%d", g.owner, b.x, b.y, b.z);
}

// Describes the game as it stands for a client that has just received the map. Dropped and carried
// intels are included, so a late joiner needs no earlier pickup or drop messages.
PacketStateData state_for(const PracticeServer& s, int id) {
    PacketStateData st;
    st.player_id = (uint8_t)id;
    st.fog_color = FOG_COLOR;
    st.team_1_color = TEAM_COLOR[0];
    st.team_2_color = TEAM_COLOR[1];
    snprintf(st.team_1_name, sizeof(st.team_1_name), "%s", TEAM_NAME[0]);
    snprintf(st.team_2_name, sizeof(st.team_2_name), "%s", TEAM_NAME[1]);
    st.gamemode = GAMEMODE_CTF;
    st.ctf.team_1_score = s.score[0];
    st.ctf.team_2_score = s.score[1];
    st.ctf.capture_limit = (uint8_t)s.config.capture_limit;
    PacketIntel* intels[2] = {&st.ctf.team_1_intel, &st.ctf.team_2_intel};
    for(int t = 0; t < 2; t++) {
        if(s.intel[t].carried) {
            // Bit t says that team t's intel is carried and its entry holds the carrier; with the
            // bit clear the entry holds a position. Both carried gives flags of 3.
            st.ctf.intel_flags |= (uint8_t)(1 << t);
            intels[t]->carrier = s.intel[t].carrier;
        } else {
            intels[t]->position = s.intel[t].position;
        }
    }
    st.ctf.team_1_base = s.base[0];
    st.ctf.team_2_base = s.base[1];
    return st;
}

// Sends the map from byte `from` up to `to` in chunks; returns where it stopped.
size_t send_map_part(Player& p, const MapImage& image, size_t from, size_t to) {
    std::span<const uint8_t> all(image.compressed);
    to = std::min(to, all.size());
    size_t at = from;
    // Chunks are not cut at `to`: the last may run past it, up to the end of the image. With
    // 1000-byte chunks, a target of 2500 sends three and returns 3000, and the next call resumes
    // there. If `from` has already reached `to`, nothing is sent.
    for(; at < to; at += PRACTICE_MAP_CHUNK_SIZE)
        send(p, practice_encode_map_chunk(all.subspan(at, std::min(PRACTICE_MAP_CHUNK_SIZE, all.size() - at))));
    return std::min(at, all.size());
}

void send_map(PracticeServer&, Player& p, const MapImage& image) {
    send_map_part(p, image, 0, image.compressed.size());
}

// After the map: the game state, the edits held back, the players already in, and the optional
// exchanges a client answers (their answers land in the record).
void enter_game(PracticeServer& s, int id) {
    Player& p = s.players[id];
    // The client no longer needs the image. Callers that still use it hold their own shared
    // pointer.
    p.image.reset();
    send(p, practice_encode(state_for(s, id)));
    // From here on broadcasts reach the client directly and broadcast_edit stops holding edits
    // back. The state is queued before that, so it precedes any live message.
    p.phase = PHASE_LOADED;
    // Oldest first, on the same reliable channel as the map, so the edits arrive after it and in
    // the order they were made.
    for(const auto& bytes : p.held)
        send(p, bytes);
    p.held.clear();
    for(int i = 0; i < s.config.max_players; i++) {
        const Player& q = s.players[i];
        if(i == id || q.phase != PHASE_JOINED)
            continue;
        PacketExistingPlayer e;
        e.player_id = (uint8_t)i;
        e.team = q.team;
        e.weapon = q.weapon;
        e.tool = q.tool;
        e.kills = q.kills;
        e.color = q.color;
        snprintf(e.name, sizeof(e.name), "%s", q.name);
        send(p, practice_encode(e));
    }
    // Fresh bytes for each client, taken from the low byte of each random number.
    for(uint8_t& b : p.challenge)
        b = (uint8_t)next_random(s);
    PacketHandshakeInit handshake;
    handshake.challenge = p.challenge;
    send(p, practice_encode(handshake));
    send(p, practice_encode(PacketVersionGet{}));
    send(p, practice_encode(PacketExtInfo{}));
}

// The map and then the game: at once, or paced over config.map_seconds by the tick.
void send_map_and_enter(PracticeServer& s, int id, std::shared_ptr<const MapImage> image) {
    Player& p = s.players[id];
    // The paced path keeps the image in the player and returns at once; tick sends the parts and
    // calls enter_game at the end. Phase, start time and byte count are set together because tick
    // works from all three.
    if(s.config.map_seconds > 0) {
        p.phase = PHASE_SENDING;
        p.image = std::move(image);
        p.wait_since = clock_now();
        p.map_sent = 0;
        return;
    }
    send_map(s, p, *image);
    enter_game(s, id);
}

// A protocol setting of 0 admits both versions 3 and 4; any other setting admits that version
// alone.
bool version_accepted(const PracticeServer& s, uint32_t version) {
    if(s.config.protocol == 0)
        return version == 3 || version == 4;
    return version == (uint32_t)s.config.protocol;
}

// Admits a client or turns it away. A refusal leaves peer->data null, so the disconnect event that
// follows does not touch a slot. An admitted client gets the map start first; version 4 then waits
// for the cache report, while version 3 is sent the map straight away.
void on_connect(PracticeServer& s, ENetPeer* peer, uint32_t version) {
    peer->data = nullptr;
    if(!version_accepted(s, version)) {
        practice_record_add(s.record, "refuse version=%u reason=%u", version, PRACTICE_REASON_WRONG_PROTOCOL);
        enet_peer_disconnect(peer, PRACTICE_REASON_WRONG_PROTOCOL);
        return;
    }
    int id = -1;
    // Takes the lowest free slot; the id < 0 condition ends the search at the first one found.
    for(int i = 0; i < s.config.max_players && id < 0; i++)
        if(s.players[i].phase == PHASE_FREE)
            id = i;
    if(id < 0) {
        practice_record_add(s.record, "refuse version=%u reason=%u", version, PRACTICE_REASON_SERVER_FULL);
        enet_peer_disconnect(peer, PRACTICE_REASON_SERVER_FULL);
        return;
    }
    // Made before the slot is claimed, so a failure here needs no slot to be given back.
    std::shared_ptr<const MapImage> image = current_image(s);
    if(!image) {
        log_error("cannot compress the map for a joining player");
        enet_peer_disconnect(peer, 0);
        return;
    }
    Player& p = s.players[id];
    p = Player{};
    p.peer = peer;
    p.version = version;
    peer->data = (void*)(intptr_t)(id + 1);
    practice_record_add(s.record, "connect id=%d version=%u", id, version);

    PacketMapStart start;
    start.map_size = (uint32_t)image->compressed.size();
    if(version == 4) {
        // The CRC and name let the client look for the map in its cache. Both describe this image,
        // so the player keeps the same one for the later transfer even if the map is edited
        // meanwhile.
        start.has_crc = true;
        start.crc32 = image->crc32;
        snprintf(start.map_name, sizeof(start.map_name), "%s", s.map_name.c_str());
        send(p, practice_encode(start));
        p.phase = PHASE_WAIT_CACHED;
        p.image = image;
        p.wait_since = clock_now();
        return;
    }
    send(p, practice_encode(start));
    send_map_and_enter(s, id, image);
}

void on_disconnect(PracticeServer& s, ENetPeer* peer, uint32_t data) {
    int id = slot_of(peer);
    peer->data = nullptr;
    // Refused peers end here, as they never had a slot.
    if(id < 0)
        return;
    Player& p = s.players[id];
    practice_record_add(s.record, "disconnect id=%d data=%u", id, data);
    // The intel is dropped while the slot still has its position. The phase is cleared before the
    // departure is broadcast, so nothing is queued for the peer that has gone. A client that never
    // joined leaves without a message to the others.
    if(p.phase == PHASE_JOINED) {
        drop_intel(s, id);
        s.joined--;
        p.phase = PHASE_FREE;
        PacketPlayerLeft left;
        left.player_id = (uint8_t)id;
        broadcast(s, practice_encode(left));
    }
    p = Player{};
}

// Handles the client's word on whether it has the map. It counts only while the server waits for
// it: a second report, or one after the timeout, is recorded as unexpected and cannot start
// another transfer.
void on_map_cached(PracticeServer& s, int id, const uint8_t* d, size_t n) {
    Player& p = s.players[id];
    PacketMapCached cached;
    if(p.phase != PHASE_WAIT_CACHED || !practice_read(d, n, cached)) {
        practice_record_add(s.record, "map_cached id=%d unexpected", id);
        return;
    }
    practice_record_add(s.record, "map_cached id=%d cached=%u", id, cached.cached);
    // Exactly 1 skips the transfer; any other value is taken as not cached. Edits held meanwhile
    // are sent in both cases by enter_game.
    if(cached.cached != 1)
        send_map_and_enter(s, id, p.image);
    else
        enter_game(s, id);
}

// Turns a loaded client into a player. A join before the map is done, a repeated one, a wrong id,
// or an invalid team or weapon is refused, which also keeps p.weapon within HIT_DAMAGE.
void on_join(PracticeServer& s, int id, const uint8_t* d, size_t n) {
    Player& p = s.players[id];
    PacketExistingPlayer j;
    if(!practice_read(d, n, j)) {
        practice_record_add(s.record, "malformed id=%d packet=%s length=%zu", id, packet_name(PACKET_EXISTING_PLAYER), n);
        return;
    }
    // The requested name goes into a refusal line in this one-line form; an accepted join records
    // the name actually given by choose_name.
    std::string wanted = practice_record_text(j.name);
    if(p.phase != PHASE_LOADED || j.player_id != id || !packet_team_valid(j.team) || j.weapon >= PACKET_WEAPON_COUNT) {
        practice_record_add(s.record, "join id=%d team=%u weapon=%u name=%s refused", id, j.team, j.weapon,
                            wanted.c_str());
        return;
    }
    choose_name(s, id, j.name, p.name);
    p.next_team = j.team;
    p.next_weapon = j.weapon;
    p.color = j.color;
    p.kills = 0;
    // Set before spawn(), after which playing() holds for anyone in a team.
    p.phase = PHASE_JOINED;
    s.joined++;
    practice_record_add(s.record, "join id=%d team=%u weapon=%u name=%s", id, j.team, j.weapon, p.name);
    spawn(s, id);
}

// Judges a hit the client claims and applies the damage. The shooter is the sending connection,
// while the packet's player_id is the victim.
void on_hit(PracticeServer& s, int id, const PacketHit& hit) {
    Player& p = s.players[id];
    int v = hit.player_id;
    // Broken rules: no such victim, oneself, a spectator shooting, the wrong tool, an aim that
    // cannot reach. Late or harmless: a dead shooter or victim, a teammate (no friendly fire).
    const char* verdict = "";
    // The range test comes first because v comes from the client and indexes players; a byte can
    // exceed max_players.
    bool victim_ok = v < s.config.max_players && v != id && s.players[v].phase == PHASE_JOINED;
    if(hit.hit_type > HIT_MELEE || !victim_ok || p.team == PACKET_TEAM_SPECTATOR ||
       !practice_tool_fits_hit(hit.hit_type, p.tool))
        verdict = " refused";
    else if(!p.alive || !playing(s.players[v]))
        verdict = " ignored";
    else if(!practice_hit_plausible(p.position, p.orientation, s.players[v].position, hit.hit_type))
        verdict = " refused";
    else if(s.players[v].team == p.team)
        verdict = " ignored";
    // Written before the damage, so the hit line precedes the kill line it may cause.
    practice_record_add(s.record, "hit id=%d victim=%u type=%u%s", id, hit.player_id, hit.hit_type, verdict);
    if(*verdict)
        return;
    // The verdict above leaves hit types 0 to 4. Type 4 takes the fixed damage, so the table sees
    // 0 to 3. With weapon 0 a head hit takes 100 and kills at once, while two torso hits take 98
    // and leave 2.
    int amount = hit.hit_type == HIT_MELEE ? MELEE_DAMAGE : HIT_DAMAGE[p.weapon][hit.hit_type];
    uint8_t type = hit.hit_type == HIT_MELEE ? KILL_SPADE : hit.hit_type == 1 ? KILL_HEADSHOT : KILL_WEAPON;
    damage(s, v, id, amount, type, p.position.x, p.position.y);
}

// Builds or digs for a player. The packet is taken by value because its player_id is overwritten
// before it is passed on. Bad actions, places outside the map and a tool that does not fit are
// refused; a dead player's edit is ignored.
void on_block_action(PracticeServer& s, int id, PacketBlockAction a) {
    Player& p = s.players[id];
    // Grenade holes (action 3) are the server's to make. A player killed a moment ago may still
    // have an edit on its way: that is late, not wrong.
    const char* verdict = "";
    if(p.team == PACKET_TEAM_SPECTATOR || a.action > 2 || !practice_block_inside(a.block) ||
       !practice_tool_fits_block_action(a.action, p.tool))
        verdict = " refused";
    else if(!playing(p))
        verdict = " ignored";
    practice_record_add(s.record, "block_action id=%d action=%u x=%d y=%d z=%d tool=%u%s", id, a.action, a.block.x,
                        a.block.y, a.block.z, p.tool, verdict);
    if(*verdict)
        return;
    // Uses the colour the server has stored for the player, so a colour change has to arrive
    // before the block it is meant for.
    edit_map(s, [&](VoxelMap& map) { practice_apply_block_action(map, a.action, a.block, color_rgb(p.color)); });
    a.player_id = (uint8_t)id;
    // The sender is included, so its client sees the edit confirmed, and clients still loading get
    // it held for later.
    broadcast_edit(s, practice_encode(a));
}

// Places a line of blocks between two ends, both of which must be inside the map. Unlike a single
// action it has one valid tool, the block tool (1).
void on_block_line(PracticeServer& s, int id, PacketBlockLine l) {
    Player& p = s.players[id];
    const char* verdict = "";
    if(p.team == PACKET_TEAM_SPECTATOR || !practice_block_inside(l.start) || !practice_block_inside(l.end) ||
       p.tool != 1)
        verdict = " refused";
    else if(!playing(p))
        verdict = " ignored";
    practice_record_add(s.record, "block_line id=%d x1=%d y1=%d z1=%d x2=%d y2=%d z2=%d tool=%u%s", id, l.start.x,
                        l.start.y, l.start.z, l.end.x, l.end.y, l.end.z, p.tool, verdict);
    if(*verdict)
        return;
    edit_map(s, [&](VoxelMap& map) { practice_apply_block_line(map, l.start, l.end, color_rgb(p.color)); });
    l.player_id = (uint8_t)id;
    broadcast_edit(s, practice_encode(l));
}

// Records and relays chat. Text with control characters is recorded with them replaced and marked
// refused, and is not relayed.
void on_chat(PracticeServer& s, int id, PacketChatMessage c) {
    Player& p = s.players[id];
    std::string text = practice_record_text(c.message);
    bool ok = practice_text_printable(c.message);
    practice_record_add(s.record, "chat id=%d type=%u text=%s%s", id, c.chat_type, text.c_str(), ok ? "" : " refused");
    if(!ok)
        return;
    // Players speak to all or to their team; the other types are the server's own messages.
    c.chat_type = c.chat_type == 1 ? 1 : 0;
    c.player_id = (uint8_t)id;
    std::vector<uint8_t> bytes = practice_encode(c);
    for(int i = 0; i < s.config.max_players; i++) {
        Player& q = s.players[i];
        if(!in_game(q))
            continue;
        // Team chat goes to joined members of the sender's team. Chat to all also reaches clients
        // that have loaded but not joined, and the sender receives its own message either way.
        if(c.chat_type == 1 && (q.phase != PHASE_JOINED || q.team != p.team))
            continue;
        send(q, bytes);
    }
}

// Stores the wished team and kills a living player so that it respawns there. It is compared with
// next_team, not team, so repeating a request changes nothing, and a dead player can still change
// its mind before respawning.
void on_change_team(PracticeServer& s, int id, const PacketChangeTeam& c) {
    Player& p = s.players[id];
    bool ok = packet_team_valid(c.team);
    practice_record_add(s.record, "team id=%d team=%u%s", id, c.team, ok ? "" : " refused");
    if(!ok || c.team == p.next_team)
        return;
    p.next_team = c.team;
    if(p.alive)
        kill(s, id, id, KILL_TEAM_CHANGE);
}

// Works like a team change: the weapon is switched at the next spawn, and a living player dies for
// it without anyone gaining a kill.
void on_change_weapon(PracticeServer& s, int id, const PacketChangeWeapon& c) {
    Player& p = s.players[id];
    bool ok = c.weapon < PACKET_WEAPON_COUNT;
    practice_record_add(s.record, "weapon id=%d weapon=%u%s", id, c.weapon, ok ? "" : " refused");
    if(!ok || c.weapon == p.next_weapon)
        return;
    p.next_weapon = c.weapon;
    if(p.alive)
        kill(s, id, id, KILL_WEAPON_CHANGE);
}

// Reads a packet body into `out`, or records it as malformed and returns false. Callers must not
// use `out` after a false result.
template <class P>
bool decode(PracticeServer& s, int id, const uint8_t* d, size_t n, P& out) {
    if(practice_read(d, n, out))
        return true;
    practice_record_add(s.record, "malformed id=%d packet=%s length=%zu", id, packet_name(P::ID), n);
    return false;
}

// Packets whose first byte names the sending player.
bool names_sender(uint8_t type) {
    switch(type) {
    case PACKET_INPUT_DATA: case PACKET_WEAPON_INPUT: case PACKET_GRENADE: case PACKET_SET_TOOL:
    case PACKET_SET_COLOR: case PACKET_BLOCK_ACTION: case PACKET_BLOCK_LINE: case PACKET_CHAT_MESSAGE:
    case PACKET_WEAPON_RELOAD: case PACKET_CHANGE_TEAM: case PACKET_CHANGE_WEAPON:
        return true;
    default:
        return false;
    }
}

// Handles the packets of a joined player; on_receive keeps the others away. The slot of the
// connection decides who acts, and the id is written again into packets passed on to other
// clients.
void on_game_packet(PracticeServer& s, int id, uint8_t type, const uint8_t* d, size_t n) {
    Player& p = s.players[id];
    // The length test protects the read of the first byte; an empty body goes on to decode, which
    // deals with it.
    if(names_sender(type) && n >= 1 && d[0] != id) {
        practice_record_add(s.record, "claimed id=%d packet=%s claimed=%u refused", id, packet_name(type), d[0]);
        return;
    }
    switch(type) {
    case PACKET_POSITION_DATA: {
        PacketPositionData m;
        if(!decode(s, id, d, n, m))
            return;
        WireVec3 v = m.position;
        bool ok = position_ok(v);
        practice_record_add(s.record, "position id=%d x=%.2f y=%.2f z=%.2f%s", id, v.x, v.y, v.z, ok ? "" : " refused");
        // A dead player's positions are recorded but not taken over, so late ones cannot move the
        // place where it died before the respawn sets a new one.
        if(ok && p.alive)
            p.position = v;
        return;
    }
    case PACKET_ORIENTATION_DATA: {
        PacketOrientationData m;
        if(!decode(s, id, d, n, m))
            return;
        // Only refusals are recorded for orientations; accepted ones are stored silently and reach
        // the others with the next world update.
        if(!practice_orientation_ok(m.orientation)) {
            practice_record_add(s.record, "orientation id=%d x=%.3f y=%.3f z=%.3f refused", id, m.orientation.x,
                                m.orientation.y, m.orientation.z);
            return;
        }
        p.orientation = m.orientation;
        return;
    }
    case PACKET_INPUT_DATA: {
        PacketInputData m;
        if(!decode(s, id, d, n, m))
            return;
        practice_record_add(s.record, "input id=%d keys=%u", id, m.keys);
        p.input = m.keys;
        m.player_id = (uint8_t)id;
        broadcast(s, practice_encode(m), id);
        return;
    }
    case PACKET_WEAPON_INPUT: {
        PacketWeaponInput m;
        if(!decode(s, id, d, n, m))
            return;
        practice_record_add(s.record, "weapon_input id=%d input=%u", id, m.input);
        // Keeps the two low bits: an input of 7 is stored and passed on as 3, while the record
        // line above shows the 7.
        p.weapon_input = m.input & 3;
        m.player_id = (uint8_t)id;
        m.input = p.weapon_input;
        broadcast(s, practice_encode(m), id);
        return;
    }
    case PACKET_SET_HP: {
        PacketHit m;
        if(decode(s, id, d, n, m))
            on_hit(s, id, m);
        return;
    }
    case PACKET_GRENADE: {
        PacketGrenade m;
        if(!decode(s, id, d, n, m))
            return;
        const char* verdict = "";
        // The fuse has to be finite before it is clamped: NaN would pass through std::clamp, and a
        // time of NaN is never reached, so the grenade would stay in the list for good.
        if(p.team == PACKET_TEAM_SPECTATOR || !position_ok(m.position) || !finite(m.velocity) ||
           !std::isfinite(m.fuse) || p.tool != 3)
            verdict = " refused";
        else if(!playing(p))
            verdict = " ignored";
        practice_record_add(s.record, "grenade id=%d fuse=%.2f x=%.1f y=%.1f z=%.1f%s", id, m.fuse, m.position.x,
                            m.position.y, m.position.z, verdict);
        if(*verdict)
            return;
        // A negative fuse goes off at the next tick, and one of 10 seconds is cut to 3. The
        // clamped value is sent on, so clients and server count the same time.
        m.fuse = std::clamp(m.fuse, 0.0f, 3.0f);
        m.player_id = (uint8_t)id;
        broadcast(s, practice_encode(m), id);
        // The server does not fly the grenade: it goes off where it was thrown from.
        s.grenades.push_back({(uint8_t)id, clock_now() + m.fuse, m.position});
        return;
    }
    case PACKET_SET_TOOL: {
        PacketSetTool m;
        if(!decode(s, id, d, n, m))
            return;
        bool ok = m.tool < PACKET_TOOL_COUNT;
        practice_record_add(s.record, "tool id=%d tool=%u%s", id, m.tool, ok ? "" : " refused");
        if(!ok)
            return;
        // Later hits, edits and grenades are judged against this, so a tool change must arrive
        // before the action that needs it. It is accepted while dead too, though spawn() sets the
        // gun again.
        p.tool = m.tool;
        m.player_id = (uint8_t)id;
        broadcast(s, practice_encode(m), id);
        return;
    }
    case PACKET_SET_COLOR: {
        PacketSetColor m;
        if(!decode(s, id, d, n, m))
            return;
        practice_record_add(s.record, "color id=%d r=%u g=%u b=%u", id, m.color.red, m.color.green, m.color.blue);
        p.color = m.color;
        m.player_id = (uint8_t)id;
        broadcast(s, practice_encode(m), id);
        return;
    }
    case PACKET_BLOCK_ACTION: {
        PacketBlockAction m;
        if(decode(s, id, d, n, m))
            on_block_action(s, id, m);
        return;
    }
    case PACKET_BLOCK_LINE: {
        PacketBlockLine m;
        if(decode(s, id, d, n, m))
            on_block_line(s, id, m);
        return;
    }
    case PACKET_CHAT_MESSAGE: {
        PacketChatMessage m;
        if(decode(s, id, d, n, m))
            on_chat(s, id, m);
        return;
    }
    case PACKET_WEAPON_RELOAD: {
        PacketWeaponReload m;
        if(!decode(s, id, d, n, m))
            return;
        practice_record_add(s.record, "reload id=%d ammo=%u reserve=%u", id, m.ammo, m.reserve);
        m.player_id = (uint8_t)id;
        broadcast(s, practice_encode(m), id);
        return;
    }
    case PACKET_CHANGE_TEAM: {
        PacketChangeTeam m;
        if(decode(s, id, d, n, m))
            on_change_team(s, id, m);
        return;
    }
    case PACKET_CHANGE_WEAPON: {
        PacketChangeWeapon m;
        if(decode(s, id, d, n, m))
            on_change_weapon(s, id, m);
        return;
    }
    default:
        practice_record_add(s.record, "unknown id=%d packet=%u length=%zu", id, type, n);
        return;
    }
}

// Splits off the type byte and sorts packets by when they may come. The handshake answers, the
// version, the extension list and the join are handled before a player has joined; anything else
// that comes too early is recorded as such and dropped.
void on_receive(PracticeServer& s, int id, const uint8_t* data, size_t length) {
    if(length == 0)
        return;
    uint8_t type = data[0];
    const uint8_t* d = data + 1;
    size_t n = length - 1;
    Player& p = s.players[id];
    switch(type) {
    case PACKET_HANDSHAKE_INIT: // the client's cache report shares the id
        on_map_cached(s, id, d, n);
        return;
    case PACKET_HANDSHAKE_RETURN: {
        PacketHandshakeReturn m;
        if(!decode(s, id, d, n, m))
            return;
        // The size is compared first so that memcmp does not read past a short answer.
        bool ok = m.challenge.size() == sizeof(p.challenge) && memcmp(m.challenge.data(), p.challenge, 4) == 0;
        practice_record_add(s.record, "handshake id=%d ok=%d", id, ok ? 1 : 0);
        return;
    }
    case PACKET_VERSION_SEND: {
        PacketVersionSend m;
        if(!decode(s, id, d, n, m))
            return;
        std::string text = practice_record_text(m.text);
        // The client letter is a raw byte, so an unprintable one is shown as '?' to keep the line
        // readable.
        practice_record_add(s.record, "version id=%d client=%c %u.%u.%u text=%s", id,
                            m.client >= 0x20 && m.client < 0x7f ? m.client : '?', m.major, m.minor, m.revision,
                            text.c_str());
        return;
    }
    case PACKET_EXT_INFO: {
        PacketExtInfo m;
        if(!decode(s, id, d, n, m))
            return;
        std::string list;
        for(int i = 0; i < m.count; i++) {
            char entry[16];
            snprintf(entry, sizeof(entry), " 0x%02X:%u", m.entries[i].id, m.entries[i].version);
            list += entry;
        }
        practice_record_add(s.record, "ext_info id=%d count=%u%s", id, m.count, list.c_str());
        return;
    }
    case PACKET_EXISTING_PLAYER:
        on_join(s, id, d, n);
        return;
    default:
        break;
    }
    if(p.phase != PHASE_JOINED) {
        practice_record_add(s.record, "early id=%d packet=%u length=%zu", id, type, n);
        return;
    }
    on_game_packet(s, id, type, d, n);
}

// Sends positions and orientations to the clients in the game. It goes out unreliably: a lost
// update is replaced by the next a tenth of a second later, and sending it again would deliver old
// positions.
void world_update(PracticeServer& s) {
    int count = 0;
    for(int i = 0; i < s.config.max_players; i++)
        if(s.players[i].phase == PHASE_JOINED)
            count = i + 1;
    if(count == 0)
        return;
    // Records for every slot up to the last joined one: the id-less form cannot be misread.
    auto update = std::make_unique<PacketWorldUpdate>();
    update->with_ids = false;
    // With players in slots 0 and 3 the count is 4, and slots 1 and 2 go out with default values.
    // Dead players are left at the defaults too.
    update->count = count;
    for(int i = 0; i < count; i++) {
        const Player& p = s.players[i];
        update->players[i].player_id = (uint8_t)i;
        if(p.phase == PHASE_JOINED && p.alive) {
            update->players[i].position = p.position;
            update->players[i].orientation = p.orientation;
        }
    }
    broadcast(s, practice_encode(*update), -1, false);
}

// Lets each living player take the enemy intel, capture it and restock, in that order, so one pass
// can hold more than one of these. Whoever is in the lower slot gets an intel that two players
// reach together.
void objectives(PracticeServer& s, double now) {
    for(int id = 0; id < s.config.max_players; id++) {
        Player& p = s.players[id];
        if(!playing(p))
            continue;
        // Playing implies team 0 or 1, so the other team is 1 - t and both are valid indexes.
        int t = p.team, e = 1 - t;
        Intel& enemy = s.intel[e];
        if(!enemy.carried && touching(p, enemy.position)) {
            enemy.carried = true;
            enemy.carrier = (uint8_t)id;
            PacketIntelPickup pickup;
            pickup.player_id = (uint8_t)id;
            broadcast(s, practice_encode(pickup));
            practice_record_add(s.record, "intel_pickup id=%d intel=%d", id, e);
        }
        // The carrier has to reach its own base. Whether its own team's intel is at home plays no
        // part.
        if(enemy.carried && enemy.carrier == id && touching(p, s.base[t])) {
            s.score[t]++;
            bool winning = s.score[t] >= s.config.capture_limit;
            // A capture counts as ten kills.
            p.kills += 10;
            PacketIntelCapture capture;
            capture.player_id = (uint8_t)id;
            capture.winning = winning;
            broadcast(s, practice_encode(capture));
            practice_record_add(s.record, "intel_capture id=%d team=%d score=%u winning=%d", id, t, s.score[t],
                                winning ? 1 : 0);
            // Sends the captured intel home before the win is handled, so the carried test below
            // cannot find it with this player.
            move_intel_home(s, e);
            if(winning) {
                // A win starts a new round: scores go to zero, an intel still carried is dropped
                // first so that its carrier is released, and both go home. Players stay where they
                // are.
                s.score[0] = s.score[1] = 0;
                for(int k = 0; k < 2; k++) {
                    if(s.intel[k].carried)
                        drop_intel(s, s.intel[k].carrier);
                    move_intel_home(s, k);
                }
            }
        }
        if(touching(p, s.base[t]) && now - p.restock_time >= RESTOCK_INTERVAL) {
            p.restock_time = now;
            send(p, practice_encode(PacketRestock{}));
        }
    }
}

// Advances whatever depends on time. Per player, one step at most happens in a call: a cache
// report that timed out, the next part of a paced map, or a respawn. Grenades follow, then the
// periodic update.
void tick(PracticeServer& s, double now) {
    for(int id = 0; id < s.config.max_players; id++) {
        Player& p = s.players[id];
        if(p.phase == PHASE_WAIT_CACHED && now - p.wait_since > MAP_CACHED_TIMEOUT) {
            practice_record_add(s.record, "map_cached id=%d cached=none", id);
            // The image is passed by value, so it survives enter_game clearing p.image.
            send_map_and_enter(s, id, p.image);
        } else if(p.phase == PHASE_SENDING) {
            size_t total = p.image->compressed.size();
            // The share of the map that should be out by now: one second into a four-second
            // transfer of 100000 bytes it is 0.25, so the target is 25000. The limit of 1 makes
            // the target exactly the whole map at the end, however late the tick.
            double part = std::min(1.0, (now - p.wait_since) / s.config.map_seconds);
            p.map_sent = send_map_part(p, *p.image, p.map_sent, (size_t)(part * (double)total));
            if(p.map_sent >= total)
                enter_game(s, id);
        } else if(p.phase == PHASE_JOINED && !p.alive && now >= p.respawn_at) {
            spawn(s, id);
        }
    }
    // The index moves on only when nothing was removed, because erasing shifts the next grenade
    // into the same place.
    for(size_t i = 0; i < s.grenades.size();) {
        if(now >= s.grenades[i].explode_at) {
            // Copied before the erase, which would leave a reference into the vector pointing at
            // another grenade or past the end.
            LiveGrenade g = s.grenades[i];
            s.grenades.erase(s.grenades.begin() + (long)i);
            explode(s, g);
        } else {
            i++;
        }
    }
    if(now - s.last_world_update >= WORLD_UPDATE_INTERVAL) {
        s.last_world_update = now;
        world_update(s);
        // After the update, and at its rate rather than with each tick.
        objectives(s, now);
    }
}

// Datagrams on the game port that are not ENet's: pings and local-network discovery.
int ENET_CALLBACK intercept_datagram(ENetHost* host, ENetEvent*) {
    // Runs inside enet_host_service on the server thread. Returning 0 hands the datagram on to
    // ENet, returning 1 marks it as dealt with.
    PracticeServer* s = intercepting;
    PracticeDatagram kind = practice_datagram_kind(host->receivedData, host->receivedDataLength);
    if(!s || kind == PRACTICE_DATAGRAM_OTHER)
        return 0;
    const ENetAddress& from = host->receivedAddress;
    // Replies never leave the machine.
    if(((const uint8_t*)&from.host)[0] != 127)
        return 1;
    std::string reply = "HI";
    if(kind == PRACTICE_DATAGRAM_LAN) {
        PracticeLanInfo info;
        info.name = s->config.name;
        info.game_mode = "ctf";
        info.map = s->map_name;
        info.players_current = s->joined;
        info.players_max = s->config.max_players;
        reply = practice_lan_reply(info);
    }
    ENetBuffer buffer;
    buffer.data = reply.data();
    buffer.dataLength = reply.size();
    enet_socket_send(host->socket, &from, &buffer, 1);
    practice_record_add(s->record, "ping kind=%s", kind == PRACTICE_DATAGRAM_PING ? "hello" : "lan");
    return 1;
}

// Routes one ENet event to its handler. A received packet belongs to the application, so it is
// destroyed here even when the peer has no slot; handlers must not keep pointers into it.
void handle_event(PracticeServer& s, ENetEvent& e) {
    switch(e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        on_connect(s, e.peer, e.data);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        on_disconnect(s, e.peer, e.data);
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        int id = slot_of(e.peer);
        if(id >= 0)
            on_receive(s, id, e.packet->data, e.packet->dataLength);
        enet_packet_destroy(e.packet);
        break;
    }
    default:
        break;
    }
}

// Body of the server thread: serve events, tick, flush, and repeat until stop is set, then say
// goodbye to the clients.
void server_run(PracticeServer& s) {
    intercepting = &s;
    while(!s.stop.load()) {
        ENetEvent e;
        // Waits up to 5 ms for the first event, which sets the pace of the loop when idle; the
        // inner loop then empties the queue without waiting, so the tick sees the input that has
        // arrived.
        int r = enet_host_service(s.host, &e, 5);
        while(r > 0) {
            handle_event(s, e);
            r = enet_host_service(s.host, &e, 0);
        }
        // A failing service call returns without waiting, so the sleep keeps the loop from using a
        // whole core.
        if(r < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tick(s, clock_now());
        // Sends what the tick queued now instead of at the next service call.
        enet_host_flush(s.host);
    }
    // Tell everyone, then give the goodbyes a moment to be acknowledged.
    int waiting = 0;
    for(Player& p : s.players)
        if(p.peer) {
            enet_peer_disconnect(p.peer, PRACTICE_REASON_SHUTDOWN);
            waiting++;
        }
    double until = clock_now() + SHUTDOWN_WAIT;
    // Ends when each client has acknowledged or the time is up. Packets still arriving are
    // destroyed unread. Clearing peer->data keeps a peer from being counted twice, and peers
    // without a slot are not counted.
    while(waiting > 0 && clock_now() < until) {
        ENetEvent e;
        int r = enet_host_service(s.host, &e, 10);
        if(r > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT && slot_of(e.peer) >= 0) {
            e.peer->data = nullptr;
            waiting--;
        } else if(r > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(e.packet);
        }
    }
    practice_record_add(s.record, "shutdown");
    intercepting = nullptr;
}

// Common path of both practice_start forms: checks the map size, limits the settings, places the
// bases, opens the host and starts the thread last, so the thread finds everything ready. Returns
// null on failure.
PracticeServerHandle start_server(const PracticeConfig& config, VoxelMap map, std::vector<uint8_t> original,
                                  std::string map_name) {
    if(map.size_x != PRACTICE_MAP_X || map.size_y != PRACTICE_MAP_Y || map.size_z != PRACTICE_MAP_Z) {
        log_error("the practice server needs a %dx%dx%d map", PRACTICE_MAP_X, PRACTICE_MAP_Y, PRACTICE_MAP_Z);
        return nullptr;
    }
    if(enet_initialize() != 0) {
        log_error("cannot initialise ENet");
        return nullptr;
    }
    // From here the handle owns the server, so an early return runs the deleter, which copes with
    // a thread that was not started and a host that was not created.
    PracticeServerHandle s(std::make_unique<PracticeServer>().release());
    s->config = config;
    PracticeConfig& c = s->config;
    // The loops over players and the casts to a byte depend on these limits; NaN is handled apart
    // because std::min would not remove it reliably.
    c.max_players = std::clamp(c.max_players, 1, PRACTICE_MAX_PLAYERS);
    if(!std::isfinite(c.respawn_seconds) || c.respawn_seconds < 0)
        c.respawn_seconds = 0;
    c.respawn_seconds = std::min(c.respawn_seconds, 255.0f);
    c.capture_limit = std::clamp(c.capture_limit, 1, 255);
    s->map = std::move(map);
    s->original = std::move(original);
    s->map_name = std::move(map_name);
    // The multiplication spreads neighbouring seeds apart, and setting the lowest bit keeps the
    // state from being zero even for seed 0.
    s->random = config.seed * 2654435761u | 1;
    if(!c.record_path.empty() && !practice_record_open(s->record, c.record_path.c_str()))
        return nullptr;

    // Needs s->map in place, since on_ground looks up the height of each column.
    for(int t = 0; t < 2; t++) {
        s->base[t] = on_ground(*s, BASE_X[t], BASE_Y);
        s->intel[t].home = on_ground(*s, BASE_X[t] + INTEL_OFFSET[t], BASE_Y);
        s->intel[t].position = s->intel[t].home;
    }

    ENetAddress address;
    if(enet_address_set_host_ip(&address, "127.0.0.1") != 0)
        return nullptr;
    address.port = c.port;
    // A few spare peers, so that a full server can still say so.
    s->host = enet_host_create(&address, (size_t)c.max_players + 4, 1, 0, 0);
    if(!s->host) {
        log_error("cannot listen on 127.0.0.1:%u", c.port);
        return nullptr;
    }
    // Both ends must use the same compressor, so clients need the range coder enabled as well.
    enet_host_compress_with_range_coder(s->host);
    s->host->intercept = intercept_datagram;
    s->port = s->host->address.port;
    log_info("practice server on 127.0.0.1:%u, map %s", s->port, s->map_name.c_str());
    // The thread keeps the plain pointer because the handle is moved to the caller, while the
    // server object itself stays where it is.
    PracticeServer* raw = s.get();
    s->thread = std::thread([raw] { server_run(*raw); });
    return s;
}

} // namespace

// Destroying the handle stops the server. The thread is joined first because it uses the host, the
// record and the map; those are released next, and `owned` frees the object on the way out.
void PracticeServerDeleter::operator()(PracticeServer* server) const {
    std::unique_ptr<PracticeServer> owned(server);
    server->stop = true;
    if(server->thread.joinable())
        server->thread.join();
    if(server->host)
        enet_host_destroy(server->host);
    practice_record_close(server->record);
    vxl_free(server->map);
}

// Starts from a map file if a path is given, otherwise from a generated map. The file's bytes are
// kept so that an unedited map is served exactly as it was read.
PracticeServerHandle practice_start(const PracticeConfig& config) {
    VoxelMap map;
    std::vector<uint8_t> original;
    std::string name;
    if(!config.map_path.empty()) {
        if(!practice_map_load(config.map_path.c_str(), map, original))
            return nullptr;
        name = config.map_path;
        // Reduces the path to a name: "maps/old.town.vxl" becomes "old.town". A dot in first place
        // is kept, so ".vxl" does not turn into an empty name.
        size_t slash = name.find_last_of('/');
        if(slash != std::string::npos)
            name.erase(0, slash + 1);
        size_t dot = name.rfind('.');
        if(dot != std::string::npos && dot > 0)
            name.erase(dot);
    } else {
        if(!mapgen_generate(map, config.seed)) {
            log_error("cannot generate a map with seed %u", config.seed);
            return nullptr;
        }
        name = "generated-" + std::to_string(config.seed);
    }
    return start_server(config, std::move(map), std::move(original), std::move(name));
}

// Takes over a map built by the caller. With no file bytes it is encoded when the first client
// connects.
PracticeServerHandle practice_start(const PracticeConfig& config, VoxelMap map) {
    return start_server(config, std::move(map), {}, "practice");
}

// Fixed before the thread starts, so it can be read without a lock.
uint16_t practice_port(const PracticeServer& server) {
    return server.port;
}

std::vector<std::string> practice_record(const PracticeServer& server) {
    return practice_record_lines(server.record);
}

// Polls the record until a line begins with `prefix` or the time runs out. The whole record is
// searched, so a line written before the call counts too, and at least one look is taken even with
// zero seconds.
bool practice_wait_record(const PracticeServer& server, const std::string& prefix, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for(;;) {
        for(const std::string& line : practice_record_lines(server.record))
            if(line.compare(0, prefix.size(), prefix) == 0)
                return true;
        if(std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Encodes the current map, edits included, for a caller on another thread; the lock keeps an edit
// from happening halfway through.
std::vector<uint8_t> practice_map_vxl(const PracticeServer& server) {
    std::lock_guard lock(server.map_mutex);
    return vxl_encode(server.map);
}

int practice_player_count(const PracticeServer& server) {
    return server.joined;
}

// The limit after clamping, which can differ from the number in the caller's config.
int practice_max_players(const PracticeServer& server) {
    return server.config.max_players;
}

// Returns a reference into the server, valid for as long as the handle lives.
const std::string& practice_map_name(const PracticeServer& server) {
    return server.map_name;
}
