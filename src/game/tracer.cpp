/*
 * Spawns moving tracers and retires each one at its hit or after half a second. The hit test runs
 * once, in tracer_add; tracers_update only compares the distance travelled with that stored
 * result, so later changes to the map do not move the end point. Impact points are gathered under
 * the list's lock and turned into sounds once it is released.
 */
#include "game/tracer.h"

#include "core/clock.h"
#include "game/game_map.h"

#include <cmath>
#include <vector>

void tracer_add(int weapon, float x, float y, float z, float vx, float vy, float vz) {
    Tracer t;
    t.weapon = (uint8_t)weapon;
    // A quarter of the velocity ahead: at weapon_fire's speed of 8 that is about 2 blocks from the
    // eye. The hit distance counts from here.
    t.start = {x + vx * 0.25f, y + vy * 0.25f, z + vz * 0.25f};
    t.position = t.start;
    t.velocity = {vx, vy, vz};
    float len = std::sqrt(vx * vx + vy * vy + vz * vz);
    // Without a usable direction the hit stays HIT_NOTHING and the tracer ends by age alone.
    if(len > 0 && std::isfinite(len))
        t.hit = weapon_hit_test(-1, t.start.x, t.start.y, t.start.z, vx / len, vy / len, vz / len, MAP_RAYCAST_LENGTH);
    t.created = (float)clock_now();
    (void)game_map.tracers.add_below(t, TRACERS_MAX);
}

void tracers_update(float dt) {
    static std::vector<Vec3f> impacts;
    impacts.clear();
    const float now = (float)clock_now();
    {
        auto lock = game_map.tracers.lock();
        for(size_t i = 0; i < game_map.tracers.count();) {
            Tracer& t = game_map.tracers[i];
            bool ended = false;
            if(t.hit.type != HIT_NOTHING) {
                float dx = t.position.x - t.start.x, dy = t.position.y - t.start.y, dz = t.position.z - t.start.z;
                if(dx * dx + dy * dy + dz * dz > t.hit.distance * t.hit.distance) {
                    impacts.push_back(t.position);
                    ended = true;
                }
            }
            if(!ended) {
                if(now - t.created <= 0.5f) {
                    // Velocity is per 1/32 s, so a speed of 8 covers 256 blocks a second.
                    t.position.x += t.velocity.x * 32 * dt;
                    t.position.y += t.velocity.y * 32 * dt;
                    t.position.z += t.velocity.z * 32 * dt;
                } else {
                    if(t.hit.type != HIT_NOTHING)
                        impacts.push_back(t.position);
                    ended = true;
                }
            }
            if(ended)
                game_map.tracers.remove(i); // the last tracer moves here and is looked at next
            else
                i++;
        }
    }
    for(const Vec3f& at : impacts)
        sound_play_at(SOUND_IMPACT, at.x, at.y, at.z);
}
