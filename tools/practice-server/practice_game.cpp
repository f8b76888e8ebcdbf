// The practice server's game rules: spawns, hits, kills and respawns, grenades, block edits, chat,
// team and weapon changes, capture the intel, and the world updates. A packet that breaks a rule
// is recorded as refused, one that is merely late as ignored (practice_rules.h).
#include "practice_server.h"

#include "practice_packets.h"
#include "practice_rules.h"

#include "game/grenade.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds, like every time in this code. It also paces objectives(), so intel pickups, captures
// and restocks are checked at most ten times a second rather than on each tick.
constexpr double WORLD_UPDATE_INTERVAL = 0.1;
// A client that never says whether it has the map cached gets it anyway after this long.
constexpr double MAP_CACHED_TIMEOUT = 5;
// Counted per player from restock_time, so someone who stays on the base is restocked again every
// 15 seconds.
constexpr double RESTOCK_INTERVAL = 15;
// How near a player's feet must come to an intel or a base to take or capture it.
constexpr float TOUCH_DISTANCE = 3;
// A player's position is its eye; the feet are this far below (wire z grows downward).
constexpr float FEET_BELOW_EYE = 2.25f;

// Indexed by team, 0 or 1. Spectators have no entry here or in TEAM_NAME, so a team number has to
// be known to be a playing one before it is used as an index.
constexpr WireColor TEAM_COLOR[2] = {{0xC8, 0x56, 0x2E}, {0x3E, 0x9E, 0x2F}};
constexpr const char* TEAM_NAME[2] = {"Blue", "Green"};
constexpr WireColor FOG_COLOR = {0xFF, 0xE8, 0x80};

// Damage by weapon and body part (torso, head, arms, legs); a spade blow is the same for all.
constexpr int HIT_DAMAGE[PACKET_WEAPON_COUNT][4] = {{49, 100, 33, 33}, {29, 75, 18, 18}, {27, 37, 16, 16}};
constexpr int MELEE_DAMAGE = 80;
// The hit type that follows the four body parts. Types 0 to 3 are columns of HIT_DAMAGE and 4 lies
// past its end, so a melee hit must be told apart before the table is read.
constexpr int HIT_MELEE = 4;
// These go out unchanged as kill_type in the kill packet, so renumbering them changes what clients
// are told.
constexpr uint8_t KILL_WEAPON = 0, KILL_HEADSHOT = 1, KILL_SPADE = 2, KILL_GRENADE = 3, KILL_TEAM_CHANGE = 5,
                  KILL_WEAPON_CHANGE = 6;

bool finite(WireVec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Anywhere a player or a thrown grenade can be: over the map, up to a map's height above it.
bool position_ok(WireVec3 v) {
    // The limits are inclusive, so x may equal PRACTICE_MAP_X, which floors to a column one past
    // the last. Code that turns a position into a cell has to clamp it or test the block, as
    // practice_ground_below() and explode() do. Negative z is the air above the map.
    return finite(v) && v.x >= 0 && v.x <= PRACTICE_MAP_X && v.y >= 0 && v.y <= PRACTICE_MAP_Y &&
           v.z >= -PRACTICE_MAP_Z && v.z <= PRACTICE_MAP_Z;
}

// Red ends up in the high byte: {0xC8, 0x56, 0x2E} becomes 0xC8562E.
uint32_t color_rgb(WireColor c) {
    return (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

// Block changes in this code go through here. The edit and the dropping of the stored image and
// original bytes share one hold of map_mutex, so another thread that takes the lock cannot find
// the new map beside copies made from the old one. The callback runs with the lock held and should
// not try to take it again.
template <class Edit>
void edit_map(PracticeServer& s, Edit edit) {
    {
        std::lock_guard lock(s.map_mutex);
        edit(s.map);
        s.image.reset();
        s.original.clear();
        s.original.shrink_to_fit();
    }
}

// The cells an edit may have changed, for the bots' routes.
void edited_box(PracticeServer& s, WireBlock b, int radius_xy, int radius_z) {
    // Both radii are inclusive: 1 and 1 report 27 cells, 0 and 1 report three cells of one column.
    // Nothing is clipped at the border, so a block at x = 0 with radius 1 also reports x = -1.
    for(int z = b.z - radius_z; z <= b.z + radius_z; z++)
        for(int y = b.y - radius_xy; y <= b.y + radius_xy; y++)
            for(int x = b.x - radius_xy; x <= b.x + radius_xy; x++)
                match_block_changed(s, x, y, z);
}

WireVec3 spawn_point(PracticeServer& s, uint8_t team) {
    if(team > 1) {
        // Spectators look down on the middle of the map.
        WireVec3 p = practice_on_ground(s, PRACTICE_MAP_X / 2, PRACTICE_MAP_Y / 2);
        // Up is towards smaller z, so this is 12 blocks above the ground, held at the top layer of
        // the map.
        p.z = std::max(0.0f, p.z - 12);
        return p;
    }
    // Behind the base, as seen from the middle of the map: a player who just took the intel is
    // not shot by the defender who respawns beside it.
    int behind = team == 0 ? -1 : 1;
    // Ten to 22 columns from the base, towards low x for team 0 and high x for team 1. A remainder
    // of 5 puts team 0 at its base x minus 15.
    int x = PRACTICE_BASE_X[team] + behind * (10 + (int)(practice_next_random(s) % 13));
    // The remainder is 0 to 24, so y falls within 12 either side of the base line.
    int y = PRACTICE_BASE_Y + (int)(practice_next_random(s) % 25) - 12;
    WireVec3 p = practice_on_ground(s, x, y);
    // Ground z becomes eye z, with the feet 0.15 clear of the block below: ground at 40 gives an
    // eye at 37.6 and feet at 39.85.
    p.z -= FEET_BELOW_EYE + 0.15f;
    return p;
}

// The reach is an upright cylinder, not a sphere: distance across the ground and difference in
// height are tested apart. Offsets of 2 and 2 touch (8 against 9), while 3 and 1 do not (10).
// Height is taken from the feet because targets lie on the ground.
bool touching(const PracticePlayer& p, WireVec3 target) {
    float dx = p.position.x - target.x, dy = p.position.y - target.y;
    float feet = p.position.z + FEET_BELOW_EYE;
    return dx * dx + dy * dy <= TOUCH_DISTANCE * TOUCH_DISTANCE && std::fabs(feet - target.z) <= TOUCH_DISTANCE;
}

// Exact comparison of floats works here because an intel sent home gets a plain copy of its home
// position, with no arithmetic in between.
bool same_spot(WireVec3 a, WireVec3 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Sends only the object's move, no drop packet, so an intel still in someone's hands is dropped
// first when a round ends. The carrier field keeps its old value, which is why readers must check
// carried before carrier. The team number doubles as the object id.
void move_intel_home(PracticeServer& s, int team) {
    PracticeIntel& in = s.intel[team];
    in.carried = false;
    in.position = in.home;
    PacketMoveObject move;
    move.object_id = (uint8_t)team;
    move.team = (uint8_t)team;
    move.position = in.position;
    practice_broadcast(s, practice_encode(move));
}

void kill(PracticeServer& s, int victim, int killer, uint8_t type) {
    PracticePlayer& v = s.players[victim];
    // A second death before the respawn changes nothing, so it neither scores again nor pushes
    // respawn_at further away.
    if(!v.alive)
        return;
    v.alive = false;
    v.hp = 0;
    v.input = 0;
    v.weapon_input = 0;
    v.respawn_at = s.now + s.config.respawn_seconds;
    // Deaths by one's own hand, such as a team or weapon change, score nothing, and neither does a
    // killer who is no longer joined.
    if(killer != victim && s.players[killer].phase == PHASE_JOINED)
        s.players[killer].kills++;
    // Uses the victim's last position, which stays put while it is dead. The drop packet goes out
    // ahead of the kill packet.
    practice_drop_intel(s, victim);
    PacketKillAction k;
    k.victim_id = (uint8_t)victim;
    k.killer_id = (uint8_t)killer;
    k.kill_type = type;
    // The field is one byte of whole seconds, so the delay is rounded up and capped: 4.2 is sent
    // as 5. The respawn itself follows the exact respawn_at.
    k.respawn_time = (uint8_t)std::min(255.0f, std::ceil(s.config.respawn_seconds));
    practice_broadcast(s, practice_encode(k));
    practice_record_add(s.record, "kill victim=%d killer=%d type=%u", victim, killer, type);
}

// Callers must have checked that the victim is playing, as practice_on_hit() and explode() do;
// nothing here tests it before hp is lowered.
void damage(PracticeServer& s, int victim, int attacker, int amount, uint8_t kill_type, float source_x,
            float source_y) {
    PracticePlayer& v = s.players[victim];
    // This may go below zero until kill() sets it to 0. Three torso hits with weapon 0 take a
    // fresh player from 100 to 51, 2 and then -47.
    v.hp -= amount;
    // Runs before the death is handled, so the hook still sees the victim alive, possibly with hp
    // at or below zero.
    match_on_hurt(s, victim, attacker);
    if(v.hp <= 0) {
        kill(s, victim, attacker, kill_type);
        return;
    }
    PacketSetHP hp;
    // The fatal case has returned above, so what is left is positive and fits the byte.
    hp.hp = (uint8_t)v.hp;
    hp.type = 1;
    hp.source_x = source_x;
    hp.source_y = source_y;
    practice_send(v, practice_encode(hp));
}

void explode(PracticeServer& s, const PracticeGrenade& g) {
    // Floor, not a plain cast: z = -0.5 is above the map and must become -1, while a cast would
    // round it to 0 and dig into the top layer.
    WireBlock b = {(int)std::floor(g.position.x), (int)std::floor(g.position.y), (int)std::floor(g.position.z)};
    // A grenade that goes off above or beside the map leaves no hole, but it still hurts players
    // below.
    if(practice_block_inside(b)) {
        edit_map(s, [&](VoxelMap& map) { practice_apply_block_action(map, 3, b, 0); });
        // The hole takes in the neighbours on all sides, so the whole cube of 27 cells is
        // reported.
        edited_box(s, b, 1, 1);
        PacketBlockAction action;
        action.player_id = g.owner;
        action.action = 3;
        action.block = b;
        practice_broadcast_edit(s, practice_encode(action));
    }
    const PracticePlayer& owner = s.players[g.owner];
    // The thrower may have left while the grenade was in flight. Then there is no team to spare,
    // and each victim is passed as its own attacker, so nobody scores.
    bool owner_here = owner.phase == PHASE_JOINED;
    for(int i = 0; i < s.config.max_players; i++) {
        PracticePlayer& v = s.players[i];
        if(i == g.owner || !practice_playing(v) || (owner_here && v.team == owner.team))
            continue;
        float dx = v.position.x - g.position.x, dy = v.position.y - g.position.y, dz = v.position.z - g.position.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        // The squared form of a blast radius of 8, measured to the victim's eye.
        if(d2 >= 64)
            continue;
        // Adding 1 avoids a division by zero at the centre. A squared distance of 2 or less gives
        // the full 100, 3 gives 75, 24 gives 12, and just inside the edge 4 is left.
        int amount = std::min(100, (int)(300 / (d2 + 1)));
        if(amount > 0)
            damage(s, i, owner_here ? g.owner : i, amount, KILL_GRENADE, g.position.x, g.position.y);
    }
    practice_record_add(s.record, "explode id=%u x=%d y=%d z=%d", g.owner, b.x, b.y, b.z);
}

// A line from the server in everyone's chat.
void announce(PracticeServer& s, const std::string& text) {
    PacketChatMessage c;
    c.player_id = 0xFF;
    c.chat_type = 2;
    // snprintf cuts a long text to the packet's buffer and still ends it with a zero.
    snprintf(c.message, sizeof(c.message), "%s", text.c_str());
    practice_broadcast(s, practice_encode(c));
}

// With slots 0 and 3 joined, count is 4 and slots 1 and 2 go out as placeholders, because without
// ids a client can tell records apart only by their place. Dead players keep their record but not
// their position.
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
    update->count = count;
    for(int i = 0; i < count; i++) {
        const PracticePlayer& p = s.players[i];
        update->players[i].player_id = (uint8_t)i;
        if(p.phase == PHASE_JOINED && p.alive) {
            update->players[i].position = p.position;
            update->players[i].orientation = p.orientation;
        }
    }
    practice_broadcast(s, practice_encode(*update), -1, false);
}

// For each player the order is pickup, return, capture, restock. Each step sees what the one
// before changed, so an intel lying near the carrier's base can be taken and captured in one pass.
// If two players reach an intel together, the lower id gets it.
void objectives(PracticeServer& s, double now) {
    for(int id = 0; id < s.config.max_players; id++) {
        PracticePlayer& p = s.players[id];
        if(!practice_playing(p))
            continue;
        // Both numbers index two-entry arrays, so only teams 0 and 1 may get this far; the playing
        // test above has to keep spectators out.
        int t = p.team, e = 1 - t;
        PracticeIntel& enemy = s.intel[e];
        if(!enemy.carried && touching(p, enemy.position)) {
            enemy.carried = true;
            enemy.carrier = (uint8_t)id;
            PacketIntelPickup pickup;
            pickup.player_id = (uint8_t)id;
            practice_broadcast(s, practice_encode(pickup));
            practice_record_add(s.record, "intel_pickup id=%d intel=%d", id, e);
        }
        // A dropped intel touched by its own team goes home.
        PracticeIntel& own = s.intel[t];
        // Without the home test, a defender standing at the base would send a return on every
        // pass.
        if(!own.carried && !same_spot(own.position, own.home) && touching(p, own.position)) {
            practice_record_add(s.record, "intel_return id=%d intel=%d", id, t);
            move_intel_home(s, t);
        }
        // The team's own intel need not be at home for a capture to count.
        if(enemy.carried && enemy.carrier == id && touching(p, s.base[t])) {
            s.score[t]++;
            bool winning = s.score[t] >= s.config.capture_limit;
            // A capture adds as much as ten kills.
            p.kills += 10;
            PacketIntelCapture capture;
            capture.player_id = (uint8_t)id;
            capture.winning = winning;
            practice_broadcast(s, practice_encode(capture));
            practice_record_add(s.record, "intel_capture id=%d team=%d score=%u winning=%d", id, t, s.score[t],
                                winning ? 1 : 0);
            practice_record_add(s.record, "capture team=%d id=%d", t, id);
            match_on_capture(s, t);
            // The hook above still sees this intel as carried; only here is it released.
            move_intel_home(s, e);
            if(winning) {
                practice_record_add(s.record, "round_end winner=%d score=%u:%u", t, s.score[0], s.score[1]);
                announce(s, std::string(TEAM_NAME[t]) + " team wins the round " + std::to_string(s.score[0]) + ":" +
                                std::to_string(s.score[1]));
                // Cleared only after the record and the announcement have used the final score.
                s.score[0] = s.score[1] = 0;
                for(int k = 0; k < 2; k++) {
                    // The winners' own intel may still be in enemy hands. It is dropped first, so
                    // clients see the carrier lose it before it moves home.
                    if(s.intel[k].carried)
                        practice_drop_intel(s, s.intel[k].carrier);
                    move_intel_home(s, k);
                }
                match_round_won(s, t);
            }
        }
        if(touching(p, s.base[t]) && now - p.restock_time >= RESTOCK_INTERVAL) {
            p.restock_time = now;
            practice_send(p, practice_encode(PacketRestock{}));
            match_on_restock(s, id);
        }
    }
}

} // namespace

// Where an object lying on the ground at column (x, y) sits.
WireVec3 practice_on_ground(const PracticeServer& s, int x, int y) {
    // Coordinates off the map land on the nearest border column, so callers may pass random
    // offsets unchecked. The 0.5 added below centres the object on its column.
    x = std::clamp(x, 0, PRACTICE_MAP_X - 1);
    y = std::clamp(y, 0, PRACTICE_MAP_Y - 1);
    return {x + 0.5f, y + 0.5f, (float)practice_ground_z(s.map, x, y)};
}

// Finds the lowest floor with headroom, not the top surface: it climbs from the bottom until a
// solid cell has three empty cells above it, room for an eye 2.25 above the feet. The loop stops
// at 3 so that z - 3 never leaves the map. A column with no such gap falls back to its ground.
WireVec3 practice_on_floor(const PracticeServer& s, int x, int y) {
    x = std::clamp(x, 0, PRACTICE_MAP_X - 1);
    y = std::clamp(y, 0, PRACTICE_MAP_Y - 1);
    for(int z = PRACTICE_MAP_Z - 1; z >= 3; z--)
        if(vxl_is_solid(s.map, x, y, z) && !vxl_is_solid(s.map, x, y, z - 1) && !vxl_is_solid(s.map, x, y, z - 2) &&
           !vxl_is_solid(s.map, x, y, z - 3))
            return {x + 0.5f, y + 0.5f, (float)z};
    return practice_on_ground(s, x, y);
}

// Searches downwards from the cell holding the point, that cell included, so anything overhead is
// passed over. A point above the map starts at layer 0.
WireVec3 practice_ground_below(const PracticeServer& s, WireVec3 at) {
    int x = std::clamp((int)std::floor(at.x), 0, PRACTICE_MAP_X - 1);
    int y = std::clamp((int)std::floor(at.y), 0, PRACTICE_MAP_Y - 1);
    for(int z = std::clamp((int)std::floor(at.z), 0, PRACTICE_MAP_Z - 1); z < PRACTICE_MAP_Z; z++)
        if(vxl_is_solid(s.map, x, y, z))
            return {x + 0.5f, y + 0.5f, (float)z};
    return practice_on_ground(s, x, y);
}

void practice_spawn(PracticeServer& s, int id) {
    PracticePlayer& p = s.players[id];
    // The only place where a requested team or weapon takes effect. Until the respawn the player
    // still counts for the old team.
    p.team = p.next_team;
    p.weapon = p.next_weapon;
    p.alive = true;
    p.hp = 100;
    // Hits, edits and grenades are judged by the tool stored here, so a new life must not inherit
    // the one held at death.
    p.tool = 2;
    p.input = 0;
    p.weapon_input = 0;
    p.position = spawn_point(s, p.team);
    // Team 0 starts on the low x side and looks towards higher x, team 1 the other way, so both
    // face the middle. Spectators look as team 0 does.
    p.orientation = {p.team == 1 ? -1.0f : 1.0f, 0, 0};
    PacketCreatePlayer create;
    create.player_id = (uint8_t)id;
    create.weapon = p.weapon;
    create.team = p.team;
    create.position = p.position;
    snprintf(create.name, sizeof(create.name), "%s", p.name);
    practice_broadcast(s, practice_encode(create));
    // Creating a player resets its colour in every client.
    PacketSetColor color;
    color.player_id = (uint8_t)id;
    color.color = p.color;
    practice_broadcast(s, practice_encode(color));
    practice_record_add(s.record, "spawn id=%d team=%u weapon=%u x=%.1f y=%.1f z=%.1f", id, p.team, p.weapon,
                        p.position.x, p.position.y, p.position.z);
    // Comes last, when position, team and weapon are set and the packets for the new player have
    // been sent.
    match_on_spawn(s, id);
}

// Does nothing for a player who carries no intel, so kill() can call it for each victim.
void practice_drop_intel(PracticeServer& s, int id) {
    for(int t = 0; t < 2; t++) {
        PracticeIntel& in = s.intel[t];
        if(!in.carried || in.carrier != id)
            continue;
        // Starting half a block above the feet allows for feet sunk a little into the floor.
        // Standing on ground at z = 40 the eye is at 37.75, the search starts at 39.5, in empty
        // cell 39, and stops at 40.
        const PracticePlayer& p = s.players[id];
        in.carried = false;
        // Where the carrier fell: on the ground under its feet, not on a roof above it.
        in.position = practice_ground_below(s, {p.position.x, p.position.y, p.position.z + FEET_BELOW_EYE - 0.5f});
        PacketIntelDrop drop;
        drop.player_id = (uint8_t)id;
        drop.position = in.position;
        practice_broadcast(s, practice_encode(drop));
        practice_record_add(s.record, "intel_drop id=%d intel=%d", id, t);
    }
}

PacketStateData practice_state_for(const PracticeServer& s, int id) {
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
    // Lets the loop below reach the packet's separate team fields by team number.
    PacketIntel* intels[2] = {&st.ctf.team_1_intel, &st.ctf.team_2_intel};
    for(int t = 0; t < 2; t++) {
        if(s.intel[t].carried) {
            // The bit tells the client whether to read this intel as a carrier or as a position,
            // so only the matching field is filled. With just the second team's intel carried,
            // this adds 2.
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

// Each call is one step of flight, with no elapsed time passed in, so how far a grenade gets
// depends on how often this is called. The explosion itself is left to practice_tick().
void practice_fly_grenades(PracticeServer& s) {
    for(PracticeGrenade& g : s.grenades) {
        // Working copies, so that a lost grenade keeps its last good position and velocity.
        float p[3] = {g.position.x, g.position.y, g.position.z};
        float v[3] = {g.velocity.x, g.velocity.y, g.velocity.z};
        if(grenade_fly(p, v) == GRENADE_LOST)
            continue; // it stays where it was and goes off there
        g.position = {p[0], p[1], p[2]};
        g.velocity = {v[0], v[1], v[2]};
    }
}

// Moves each player on through its phase, then sets off grenades that are due, then sends the
// world and checks the objectives. Because grenades come first, a carrier killed in this tick can
// no longer capture.
void practice_tick(PracticeServer& s, double now) {
    for(int id = 0; id < s.config.max_players; id++) {
        PracticePlayer& p = s.players[id];
        if(p.phase == PHASE_WAIT_CACHED && now - p.wait_since > MAP_CACHED_TIMEOUT) {
            practice_record_add(s.record, "map_cached id=%d cached=none", id);
            practice_send_map_and_enter(s, id, p.image);
        } else if(p.phase == PHASE_SENDING) {
            size_t total = p.image->compressed.size();
            // The share of map_seconds that has passed decides how many bytes should be out by
            // now: 2 seconds into an 8 second transfer means a quarter of the total.
            double part = std::min(1.0, (now - p.wait_since) / s.config.map_seconds);
            // Sends from the player's own image, not s.image, which any block edit drops while a
            // transfer may be under way.
            p.map_sent = practice_send_map_part(p, *p.image, p.map_sent, (size_t)(part * (double)total));
            if(p.map_sent >= total)
                practice_enter_game(s, id);
        } else if(p.phase == PHASE_JOINED && !p.alive && now >= p.respawn_at) {
            practice_spawn(s, id);
        }
    }
    for(size_t i = 0; i < s.grenades.size();) {
        if(now >= s.grenades[i].explode_at) {
            // Copied before the erase, which would leave a reference pointing at another grenade
            // or past the end. The index stays put afterwards because the next one has moved into
            // this place.
            PracticeGrenade g = s.grenades[i];
            s.grenades.erase(s.grenades.begin() + (long)i);
            explode(s, g);
        } else {
            i++;
        }
    }
    if(now - s.last_world_update >= WORLD_UPDATE_INTERVAL) {
        // Set to now rather than moved on by one interval, so a late tick is not followed by a
        // burst of updates.
        s.last_world_update = now;
        world_update(s);
        objectives(s, now);
    }
}

void practice_on_hit(PracticeServer& s, int id, const PacketHit& hit) {
    PracticePlayer& p = s.players[id];
    int v = hit.player_id;
    // Broken rules: no such victim, oneself, a spectator shooting, the wrong tool, an aim that
    // cannot reach. Late or harmless: a dead shooter or victim, a teammate (no friendly fire).
    const char* verdict = "";
    // The order matters: the range test must come before the slot is read, since the id comes
    // straight from the packet.
    bool victim_ok = v < s.config.max_players && v != id && s.players[v].phase == PHASE_JOINED;
    // The first matching test decides. Broken rules come before lateness, so a dead player hitting
    // with the wrong tool is refused, not ignored. The aim is judged only once both sides are
    // known to be alive.
    if(hit.hit_type > HIT_MELEE || !victim_ok || p.team == PACKET_TEAM_SPECTATOR ||
       !practice_tool_fits_hit(hit.hit_type, p.tool))
        verdict = " refused";
    else if(!p.alive || !practice_playing(s.players[v]))
        verdict = " ignored";
    else if(!practice_hit_plausible(p.position, p.orientation, s.players[v].position, hit.hit_type))
        verdict = " refused";
    else if(s.players[v].team == p.team)
        verdict = " ignored";
    // Written for every hit, accepted or not; an empty verdict means it counted.
    practice_record_add(s.record, "hit id=%d victim=%u type=%u%s", id, hit.player_id, hit.hit_type, verdict);
    if(*verdict)
        return;
    int amount = hit.hit_type == HIT_MELEE ? MELEE_DAMAGE : HIT_DAMAGE[p.weapon][hit.hit_type];
    uint8_t type = hit.hit_type == HIT_MELEE ? KILL_SPADE : hit.hit_type == 1 ? KILL_HEADSHOT : KILL_WEAPON;
    damage(s, v, id, amount, type, p.position.x, p.position.y);
}

void practice_on_block_action(PracticeServer& s, int id, PacketBlockAction a) {
    PracticePlayer& p = s.players[id];
    // Grenade holes (action 3) are the server's to make. A player killed a moment ago may still
    // have an edit on its way: that is late, not wrong.
    const char* verdict = "";
    if(p.team == PACKET_TEAM_SPECTATOR || a.action > 2 || !practice_block_inside(a.block) ||
       !practice_tool_fits_block_action(a.action, p.tool))
        verdict = " refused";
    else if(!practice_playing(p))
        verdict = " ignored";
    practice_record_add(s.record, "block_action id=%d action=%u x=%d y=%d z=%d tool=%u%s", id, a.action, a.block.x,
                        a.block.y, a.block.z, p.tool, verdict);
    if(*verdict)
        return;
    // The colour is the one stored for the player by the last colour packet, as a block action
    // carries none of its own.
    edit_map(s, [&](VoxelMap& map) { practice_apply_block_action(map, a.action, a.block, color_rgb(p.color)); });
    // Action 2 also reports the cells directly above and below; the others report just the one.
    edited_box(s, a.block, 0, a.action == 2 ? 1 : 0);
    // Whatever id the client wrote is replaced by the sender's own, here and in the other handlers
    // that pass packets on.
    a.player_id = (uint8_t)id;
    practice_broadcast_edit(s, practice_encode(a));
}

void practice_on_block_line(PracticeServer& s, int id, PacketBlockLine l) {
    PracticePlayer& p = s.players[id];
    const char* verdict = "";
    if(p.team == PACKET_TEAM_SPECTATOR || !practice_block_inside(l.start) || !practice_block_inside(l.end) ||
       p.tool != 1)
        verdict = " refused";
    else if(!practice_playing(p))
        verdict = " ignored";
    practice_record_add(s.record, "block_line id=%d x1=%d y1=%d z1=%d x2=%d y2=%d z2=%d tool=%u%s", id, l.start.x,
                        l.start.y, l.start.z, l.end.x, l.end.y, l.end.z, p.tool, verdict);
    if(*verdict)
        return;
    edit_map(s, [&](VoxelMap& map) { practice_apply_block_line(map, l.start, l.end, color_rgb(p.color)); });
    // Only the line's own cells are reported, walked with the same two ends that the map edit was
    // given.
    for(WireBlock b : practice_block_line(l.start, l.end))
        match_block_changed(s, b.x, b.y, b.z);
    l.player_id = (uint8_t)id;
    practice_broadcast_edit(s, practice_encode(l));
}

void practice_on_chat(PracticeServer& s, int id, PacketChatMessage c) {
    PracticePlayer& p = s.players[id];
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
        PracticePlayer& q = s.players[i];
        if(!practice_in_game(q))
            continue;
        // Team lines need a joined receiver, while lines to all also reach others who count as in
        // the game.
        if(c.chat_type == 1 && (q.phase != PHASE_JOINED || q.team != p.team))
            continue;
        practice_send(q, bytes);
    }
}

void practice_on_change_team(PracticeServer& s, int id, const PacketChangeTeam& c) {
    PracticePlayer& p = s.players[id];
    bool ok = packet_team_valid(c.team);
    practice_record_add(s.record, "team id=%d team=%u%s", id, c.team, ok ? "" : " refused");
    // Compared with the team asked for last, not the current one, so a player waiting to respawn
    // can still change its mind, even back to the old team.
    if(!ok || c.team == p.next_team)
        return;
    p.next_team = c.team;
    // A living player dies to make the switch; a dead one keeps its respawn time and simply comes
    // back on the new team.
    if(p.alive)
        kill(s, id, id, KILL_TEAM_CHANGE);
    match_balance(s);
}

void practice_on_change_weapon(PracticeServer& s, int id, const PacketChangeWeapon& c) {
    PracticePlayer& p = s.players[id];
    bool ok = c.weapon < PACKET_WEAPON_COUNT;
    practice_record_add(s.record, "weapon id=%d weapon=%u%s", id, c.weapon, ok ? "" : " refused");
    if(!ok || c.weapon == p.next_weapon)
        return;
    // Works like a team change: the weapon is only noted here and is handed out by
    // practice_spawn().
    p.next_weapon = c.weapon;
    if(p.alive)
        kill(s, id, id, KILL_WEAPON_CHANGE);
}
void practice_on_position(PracticeServer& s, int id, const PacketPositionData& m) {
    PracticePlayer& p = s.players[id];
    WireVec3 v = m.position;
    bool ok = position_ok(v);
    practice_record_add(s.record, "position id=%d x=%.2f y=%.2f z=%.2f%s", id, v.x, v.y, v.z, ok ? "" : " refused");
    // A position that arrives after death is recorded but not applied, so the place of death stays
    // as it was. Nothing is relayed here; others learn of the move from the next world update.
    if(ok && p.alive)
        p.position = v;
}

void practice_on_orientation(PracticeServer& s, int id, const PacketOrientationData& m) {
    PracticePlayer& p = s.players[id];
    // Only refused orientations are recorded; accepted ones leave no line.
    if(!practice_orientation_ok(m.orientation)) {
        practice_record_add(s.record, "orientation id=%d x=%.3f y=%.3f z=%.3f refused", id, m.orientation.x,
                            m.orientation.y, m.orientation.z);
        return;
    }
    p.orientation = m.orientation;
}

void practice_on_input(PracticeServer& s, int id, PacketInputData m) {
    PracticePlayer& p = s.players[id];
    practice_record_add(s.record, "input id=%d keys=%u", id, m.keys);
    p.input = m.keys;
    m.player_id = (uint8_t)id;
    practice_broadcast(s, practice_encode(m), id);
}

void practice_on_weapon_input(PracticeServer& s, int id, PacketWeaponInput m) {
    PracticePlayer& p = s.players[id];
    practice_record_add(s.record, "weapon_input id=%d input=%u", id, m.input);
    // Keeps the two lowest bits, so 7 becomes 3. The record above has the value as received, while
    // other clients get the masked one.
    p.weapon_input = m.input & 3;
    m.player_id = (uint8_t)id;
    m.input = p.weapon_input;
    practice_broadcast(s, practice_encode(m), id);
}

void practice_on_grenade(PracticeServer& s, int id, PacketGrenade m) {
    PracticePlayer& p = s.players[id];
    const char* verdict = "";
    // The fuse must be finite before it is clamped, since a NaN would pass through the clamp and
    // give an explosion time that no clock ever reaches. Velocity has no upper limit, only the
    // finite test.
    if(p.team == PACKET_TEAM_SPECTATOR || !position_ok(m.position) || !finite(m.velocity) || !std::isfinite(m.fuse) ||
       p.tool != 3)
        verdict = " refused";
    else if(!practice_playing(p))
        verdict = " ignored";
    practice_record_add(s.record, "grenade id=%d fuse=%.2f x=%.1f y=%.1f z=%.1f%s", id, m.fuse, m.position.x,
                        m.position.y, m.position.z, verdict);
    if(*verdict)
        return;
    // A negative fuse goes off on the next tick, and one of 10 is cut to 3 seconds.
    m.fuse = std::clamp(m.fuse, 0.0f, 3.0f);
    m.player_id = (uint8_t)id;
    practice_broadcast(s, practice_encode(m), id);
    // It flies as in every client, and goes off where it has got to.
    s.grenades.push_back({(uint8_t)id, s.now + m.fuse, m.position, m.velocity});
}

void practice_on_set_tool(PracticeServer& s, int id, PacketSetTool m) {
    PracticePlayer& p = s.players[id];
    bool ok = m.tool < PACKET_TOOL_COUNT;
    practice_record_add(s.record, "tool id=%d tool=%u%s", id, m.tool, ok ? "" : " refused");
    if(!ok)
        return;
    // Later hits, block edits and grenades are checked against this, so a tool change has to
    // arrive before the action that needs it.
    p.tool = m.tool;
    m.player_id = (uint8_t)id;
    practice_broadcast(s, practice_encode(m), id);
}

void practice_on_set_color(PracticeServer& s, int id, PacketSetColor m) {
    PracticePlayer& p = s.players[id];
    practice_record_add(s.record, "color id=%d r=%u g=%u b=%u", id, m.color.red, m.color.green, m.color.blue);
    // Kept for two later uses: colouring the player's blocks and repeating the colour after each
    // spawn.
    p.color = m.color;
    m.player_id = (uint8_t)id;
    practice_broadcast(s, practice_encode(m), id);
}

// The ammo counts are the client's own; they are recorded and passed on, and nothing is stored.
void practice_on_weapon_reload(PracticeServer& s, int id, PacketWeaponReload m) {
    practice_record_add(s.record, "reload id=%d ammo=%u reserve=%u", id, m.ammo, m.reserve);
    m.player_id = (uint8_t)id;
    practice_broadcast(s, practice_encode(m), id);
}
