#pragma once
// The practice match: bots that play in ordinary player slots, the rounds and the map rotation.
// A bot is a slot without a peer; everything it does goes through the same receive table and rules
// as a client's packets (practice_on_receive), so the record shows its actions like anyone's.
// The server moves it with the game's own movement step (game/player.h).
#include "practice_route.h"

#include "game/player.h"
#include "net/packets.h"

#include <cstdint>
#include <vector>

struct PracticeServer;

enum MatchRole : uint8_t { MATCH_ATTACK, MATCH_DEFEND, MATCH_HUNT };

// What a level sets: how soon a bot reacts, how well it aims, how it decides.
struct MatchLevel {
    double reaction;    // seconds from first sight to the first shot
    float aim_error;    // radians of aim spread (standard deviation)
    float lead;         // share of the target's motion it leads by (1: exact)
    float view_range;   // blocks it notices enemies at
    float fire_pause;   // extra seconds between shots beyond the weapon's delay
    bool uses_tools;    // grenades, cover and digging out
};
const MatchLevel& match_level(int level);

struct MatchBot {
    int level = 1;
    MatchRole role = MATCH_ATTACK;
    Player body; // the movement step's record; p.position follows it
    uint32_t random = 1;
    // Perception and fighting.
    int target = -1;
    double target_since = 0; // when it came into view
    WireVec3 target_seen;    // where it was last seen, and its motion (blocks per second)
    WireVec3 target_motion;
    double next_shot = 0;
    int ammo = 0, reserve = 0;
    double reload_done = 0; // 0: not reloading
    int blocks = PLAYER_START_BLOCKS, grenades = PLAYER_START_GRENADES;
    double next_grenade = 0, next_cover = 0, next_dig_out = 0, last_hurt = -100;
    int hp_seen = 100;
    // Going somewhere.
    RouteGoal goal;
    bool has_goal = false;
    std::vector<RouteStep> path;
    size_t path_at = 0;
    double repath_at = 0;
    WireVec3 anchor;         // where it stood when it last made progress
    double anchor_time = 0;  // and when
    double stuck_since = -1; // wanting to move without moving, since
    int unstick = 0;         // tries so far (jump, dig, a detour)
    WireVec3 detour;
    double detour_until = 0;
    double next_think = 0, next_position = 0, next_role = 0;
    uint8_t keys_sent = 0, weapon_input_sent = 0;
    uint8_t tool_wanted = 2;
    double trigger_until = 0; // the trigger is held until then
    WireVec3 hold_spot;       // a defender's place near its base
    double hold_until = 0;
    WireBlock dig_block;      // a block under an enemy's feet being shot away
    int dig_damage = 0;
    double target_seen_time = 0;
    double tool_ready_at = 0; // a freshly taken tool is raised by then
    double tool_kept_until = 0;
    int hurt_by = -1; // who last hurt it, looked for even outside the view
    double last_dig = 0;
    double next_search = 0;
    uint32_t edits_seen = 0; // the server's edit count the route was last checked against
    double lost_target_at = -1;
    bool lane_done = false; // the lane point on the way was passed
    bool was_carrying = false;
    int lane = 1;          // 0, 1, 2: south, middle, north
    double staged_at = -1; // since when it waits at the lane point
    WireVec3 glance = {1, 0, 0}; // where a standing bot turns to look
    double next_glance = 0;
    WireVec3 goal_point;
};

// What a bot wants of its body for one step.
struct MatchIntent {
    bool move = false;
    float dir_x = 0, dir_y = 0; // horizontal, wire axes
    bool jump = false, sprint = false, crouch = false;
    WireVec3 look = {1, 0, 0};
};

// One step of a bot's mind (practice_brain.cpp): what it sees, where it goes, what it does.
void match_think(PracticeServer& s, int id, MatchBot& bot, MatchIntent& intent);
// Whether the round is over and the next has not begun.
bool match_between_rounds(const PracticeServer& s);

// Fills or thins the teams to config.match a side, the players of the server counted.
void match_balance(PracticeServer& s);
// One 1/60 s step of every bot: think, move, act.
void match_step(PracticeServer& s, double dt);
// A bot's slot was spawned: its body starts there.
void match_on_spawn(PracticeServer& s, int id);
// A team captured: the roles may shift.
void match_on_capture(PracticeServer& s, int team);
// Player `victim` was hurt by `attacker`: a bot turns to where it came from.
void match_on_hurt(PracticeServer& s, int victim, int attacker);
// Player `id` was restocked at its base.
void match_on_restock(PracticeServer& s, int id);
// A capture that won: the round ends, the winner is announced, and the next round follows.
void match_round_won(PracticeServer& s, int team);
// Between rounds: the next map once the pause is over.
void match_tick(PracticeServer& s);
// The map changed under the bots (edits): routes through the changed block are looked at again.
void match_block_changed(PracticeServer& s, int x, int y, int z);

// Sends a packet as bot `id` would: through the receive table, with its rules and record.
template <class P>
void match_send(PracticeServer& s, int id, const P& packet);
