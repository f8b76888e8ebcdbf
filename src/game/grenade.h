#pragma once
// Grenades in flight: their list, the 60 Hz flight with bounces off the map, and the explosion.
// Positions in game axes (y up); velocities in blocks per 1/32 s.
#include "core/list.h"
#include "game/player.h"

struct Grenade {
    float fuse = 0;   // seconds from `created` to the explosion
    double created = 0;
    Vec3f position;
    Vec3f velocity;
    bool operator==(const Grenade&) const = default;
};

// The map record's list (game_map.grenades): every append, update and drawing walk holds its
// mutex, and nothing else is locked while it is held: the update's sounds and particles are emitted
// after it is released.

// A thrown grenade's fuse counts down from this (seconds); no grenade of the game has a longer one.
constexpr float GRENADE_FUSE = 3.0f;
// Far more than the players of a server can have in flight; what a server sends beyond it is
// dropped, so that no stream of grenades can make a game step slow.
constexpr size_t GRENADES_MAX = 1024;

// Appends a grenade; one with a non-finite fuse, position or velocity, or one beyond GRENADES_MAX
// live grenades, is dropped (false).
bool grenade_add(const Grenade& grenade);
// One fixed 1/60 s step of every grenade at clock time `now`: flight, bounces, explosions.
void grenades_update(double now);
// The frame loop's fixed step (the players' clock).
void grenade_update_all();

// The grenade's solidity test in wire axes: x or y outside 0..511 is free, as servers have it,
// z < 0 is free, z = 63 reads as 62, z >= 64 is solid, else the map's block. Takes the map's read
// lock (none when player_physics_map is set).
[[nodiscard]] bool grenade_clip(float x, float y, float z);

enum GrenadeStep { GRENADE_FLEW, GRENADE_BOUNCED, GRENADE_BOUNCED_LOUD, GRENADE_LOST };
// One 1/60 s step of a grenade's flight in wire axes (position, velocity in blocks per 1/32 s),
// bouncing off the map (grenade_clip; on a server's thread, player_physics_map).
GrenadeStep grenade_fly(float position[3], float velocity[3]);

// Which velocity component (0 x, 1 y, 2 z in wire axes; -1 none) a grenade moving from wire cell
// `o` into solid wire cell `n` reverses.
[[nodiscard]] int grenade_bounce_axis(const int o[3], const int n[3]);
