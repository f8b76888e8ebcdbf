#pragma once
// Weapons: the weapon table, the hit test everything aims with, shots with spread, recoil, the
// block damage (block_damage.h) and requests they cause, reloads, the spade, the block tool, the
// grenade held too long and the replayed gunfire of remote players (weapon_remote.cpp); tracers
// are in tracer.h. Positions and directions in game axes (y up); player velocities in
// blocks per 1/32 s. Everything here runs on the main thread; the tracer list has its own mutex.
//
// Entry points for the in-game input (each checks the tool, camera mode, timers and stock itself,
// and everything it sends goes through game_request, which sends only while connected):
//   weapon_primary_pressed / weapon_primary_released  the left button's press and release: pulls
//                              the grenade pin / throws it, cancels a shotgun reload, reports an
//                              empty magazine. Held fire, swings, digs and single blocks need no
//                              call: the per-frame passes read the held bits of weapon_input.
//   weapon_reload              the reload key.
//   weapon_build_target        the block the block tool would place (also for the line drag).
//   weapon_place_line          the drag's end: sends the line if the blocks suffice.
//   block_line (block_line.h)  the cells of a line.
// Per-frame parts of the game step (game_step calls them, in this order):
//   block_damage_expire        drops damage older than 10 s or on blocks that are gone.
//   weapon_local_update        in first person: reload progress, single blocks, firing, the
//                              grenade held too long, and the block outline to draw.
//   weapon_spade_update        for every connected non-spectator slot.
//   weapon_remote_fire         for every such remote slot.
// The line drag itself is game_map.line_drag: set it on the secondary press, clear it on release.
#include "core/list.h"
#include "core/sound_effects.h"
#include "game/block_damage.h"
#include "game/player.h"
#include "world/map_query.h"

#include <cstdint>

constexpr int WEAPON_COUNT = 3;
enum WeaponKind : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };

struct WeaponInfo {
    const char* name; // in the kill feed
    float delay;      // seconds between shots
    int magazine;
    int reserve;
    int pellets;
    float spread;
    int block_damage; // per pellet
    float recoil_h;   // horizontal factor
    float recoil_v;
    SoundEffect shoot_sound;
    SoundEffect reload_sound;
    bool reload_shells; // one shell every 0.5 s, else the whole magazine after 2.5 s
};
// Null for a weapon above 2: it fires nothing, has no spread, recoil, sound or ammunition.
[[nodiscard]] const WeaponInfo* weapon_info(int weapon);

// --- Ray tests

// Cells are game-axes block positions: x, z horizontal, y the height (map z = 63 - y). The ray
// walk through them is map_raycast (world/map_query.h).
using WeaponCell = GameBlock;

enum HitType : uint8_t { HIT_NOTHING = 0, HIT_BLOCK = 1, HIT_PLAYER = 2 };
enum HitPart : uint8_t { HIT_TORSO = 0, HIT_HEAD = 1, HIT_ARMS = 2, HIT_LEGS = 3, HIT_MELEE = 4 };
struct HitResult {
    uint8_t type = HIT_NOTHING;
    float distance = 0; // along the ray, blocks
    // A block: its cell, the empty cell in front of it, and where the ray enters it.
    WeaponCell block;
    WeaponCell in_front;
    Vec3f point;
    // A player: its slot, position and body part.
    uint8_t player_id = 0;
    Vec3f pos;
    uint8_t part = HIT_TORSO;
    bool operator==(const HitResult&) const = default;
};

// The test of one player's body-part boxes against a ray (direction need not be unit length): true
// with the nearest part and its distance when any box was hit. The body's own boxes
// (player_body_test) unless a test puts a simpler shape in their place; null hits no player.
using WeaponBodyTest = bool (*)(const Player& player, const float origin[3], const float direction[3], double now,
                                int* part, float* distance);
extern WeaponBodyTest weapon_body_test;

// The nearest block or player along the ray within `range`, players other than `shooter` (-1: none
// excluded) that are connected, alive and in a team.
HitResult weapon_hit_test(int shooter, float ox, float oy, float oz, float dx, float dy, float dz, float range);
// The hit test from a player's eye along its aim; the local player in first person aims along the
// camera's view from the camera.
HitResult player_hit_test(int player, float range);

// --- Spread

// The private generator of spread: state = state x 214013 + 2531011, output (state >> 16) & 0x7FFF.
void weapon_spread_seed(uint32_t seed);
[[nodiscard]] int weapon_spread_next();
// Adds the weapon's spread to `direction` (not renormalised).
void weapon_spread(const Player& player, Vec3f& direction);

// --- The local player's weapon

// The local player's weapon timers; the map record keeps them, so each map starts with no reload
// and no shot.
struct LocalWeapon {
    uint8_t reloading = 0;
    // Time of the reload's start (or of its last shell), and of the last shot.
    float reload_time = 0;
    float shot_time = 0;
    bool operator==(const LocalWeapon&) const = default;
};

// One shot of the local player: every pellet's hit test, its effects and requests, a tracer each;
// then recoil, the shoot sound and a casing.
void weapon_fire(double now);
// Starts a reload of the gun when one is possible: gun held in first person, no reload running,
// something to move from the reserve. Plays the reload sound and sends the reload.
bool weapon_reload(double now);
// Ends a running reload without completing it.
void weapon_reload_cancel();

// What a press of the primary button did, for the input to react to.
enum WeaponPress { WEAPON_PRESS_NONE, WEAPON_PRESS_PIN, WEAPON_PRESS_EMPTY };
// Left button pressed: primary_time = now; the grenade pin, a shotgun reload cancelled, or an
// empty magazine (the caller shows the reload hint; the empty sound has played).
WeaponPress weapon_primary_pressed(double now);
// Left button released: throws a pinned grenade. True when one was thrown.
bool weapon_primary_released(double now);

// The block tool's build target from the camera: an empty cell in front of a solid one, at height
// 2 or more, within squared distance 25 of the camera. False when there is none.
bool weapon_build_target(WeaponCell* cell);
// Sends the line of blocks from `start` to `end` (game axes) when the local player has the blocks
// for every cell, and takes them; false (nothing sent) otherwise.
bool weapon_place_line(const WeaponCell& start, const WeaponCell& end, double now);

// The per-frame local tool use. `menu_open`: a selection menu is shown (no firing then).
void weapon_local_update(double now, bool menu_open);
// The spade of slot `index` (connected, alive, in a team, holding it); only the local player's
// changes block damage or sends.
void weapon_spade_update(int index, double now);
// The gunfire of a remote slot, replayed from its held primary action: sound, tracer, casing, hit
// effects; nothing is sent.
void weapon_remote_fire(int index, double now);

// The block-line drag of the in-game input: while `active` (and the block tool is held), the
// outline shows the line from `start` to the build target.
struct BlockLineDrag {
    bool active = false;
    WeaponCell start;
    bool operator==(const BlockLineDrag&) const = default;
};

