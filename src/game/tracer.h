#pragma once
// Tracers: the visible path of every shot, with the hit it will end at.
#include "game/weapon.h"

#include <cstdint>

struct Tracer {
    uint8_t weapon = 0;
    HitResult hit;
    Vec3f start;
    Vec3f position;
    Vec3f velocity; // blocks per 1/32 s
    float created = 0;
    bool operator==(const Tracer&) const = default;
};
// The map record's list (game_map.tracers): every append, update and drawing walk holds its
// mutex, and nothing else is locked while it is held: the impact sounds of an update are played
// after it is released.
// Many times what the players of a server can have in flight; a tracer beyond it is not added.
constexpr size_t TRACERS_MAX = 4096;
void tracer_add(int weapon, float x, float y, float z, float vx, float vy, float vz);
void tracers_update(float dt);
// The frame loop's name for tracers_update.
inline void tracer_update(float dt) {
    tracers_update(dt);
}
