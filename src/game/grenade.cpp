/*
 * Flies, bounces and explodes the grenades in game_map.grenades. grenades_update walks the list
 * under its lock, turns each entry into wire axes for grenade_fly and writes the result back.
 * grenade_fly finds a hit with grenade_clip and the axis to reverse with grenade_bounce_axis.
 * Sounds and explosions are collected on the way and carried out after the lock is released.
 */
#include "game/grenade.h"

#include "core/clock.h"
#include "core/sound_effects.h"
#include "game/game_map.h"
#include "game/particle.h"
#include "world/map_query.h"
#include "world/world.h"

#include <cmath>
#include <shared_mutex>
#include <vector>

namespace {

bool finite(const Vec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Servers treat every cell beside the map as empty: a grenade thrown off the edge falls and
// never bounces there.
bool clip_cell(int x, int y, int z) {
    if(x < 0 || x >= 512 || y < 0 || y >= 512)
        return false;
    if(z < 0)
        return false;
    // z grows downward: above the map is empty, below it is solid, and layer 63 answers as layer
    // 62 does.
    if(z == 63)
        z = 62;
    if(z >= 64)
        return true;
    // When player_physics_map is set, it answers in place of the world map.
    if(const VoxelMap* own = player_physics_map)
        return vxl_is_solid(*own, x, y, z);
    return map_block_solid(x, y, z);
}

// What a step leaves to do once the list's mutex is released.
struct Explosion {
    Vec3f position;
    bool water = false;
    uint32_t color = 0;
};
struct Bounce {
    Vec3f position;
};

void explode(const Explosion& e) {
    float now = (float)clock_now();
    sound_play_at(e.water ? SOUND_WATEREXPLODE : SOUND_EXPLODE, e.position.x, e.position.y, e.position.z);
    for(int i = 0; i < 64; i++) {
        float d[3];
        particle_random_direction(d);
        Particle p;
        p.x = e.position.x;
        p.y = e.position.y + 1.5f;
        p.z = e.position.z;
        p.vx = d[0] * 20;
        p.vy = d[1] * 20 * 1.5f;
        p.vz = d[2] * 20;
        p.kind = PARTICLE_CUBE;
        p.size = 0.1f + particle_random() * 0.4f;
        p.spawn_time = now;
        p.color = e.color;
        particle_add(p);
    }
}

uint32_t water_color(const Vec3f& at) {
    int x = map_cell_of(at.x), z = map_cell_of(at.z);
    // The shared lock covers the read of the column's bottom layer.
    std::shared_lock lock(world_map_lock);
    return particle_color_from_map(vxl_get_color(world_map, x, z, world_map.size_z - 1) & 0xFFFFFF);
}

} // namespace

// Refuses values that are not finite, since a fuse that is not a number would never compare as
// expired. Also false when add_below refuses the grenade.
bool grenade_add(const Grenade& g) {
    if(!std::isfinite(g.fuse) || !std::isfinite(g.created) || !finite(g.position) || !finite(g.velocity))
        return false;
    return game_map.grenades.add_below(g, GRENADES_MAX);
}

bool grenade_clip(float x, float y, float z) {
    return clip_cell(map_cell_of(x), map_cell_of(y), map_cell_of(z));
}

// Finds the axis whose cell change caused the hit by undoing changes. From (5,5,10) to (6,5,11):
// if (6,5,10) is free, the vertical move hit and the answer is 2; if it is solid and (5,5,11) is
// free, the answer is 0. -1 means no single axis explains it, and grenade_fly then only slows the
// grenade.
int grenade_bounce_axis(const int o[3], const int n[3]) {
    if(n[2] != o[2]) {
        if((n[0] == o[0] && n[1] == o[1]) || !clip_cell(n[0], n[1], o[2]))
            return 2;
        if(n[0] != o[0] && !clip_cell(o[0], n[1], n[2]))
            return 0;
        if(n[1] != o[1] && !clip_cell(n[0], o[1], n[2]))
            return 1;
        return -1;
    }
    if(n[0] == o[0])
        return n[1] != o[1] ? 1 : -1;
    if(n[1] == o[1])
        return 0;
    if(!clip_cell(o[0], n[1], n[2]))
        return 0;
    if(!clip_cell(n[0], o[1], n[2]))
        return 1;
    return -1;
}

GrenadeStep grenade_fly(float p[3], float v[3]) {
    // Gravity adds 1/60 per step along the downward axis. The factor below is 32/60, so a velocity
    // of 1 covers 32 blocks in 60 steps.
    v[2] += 0.016666668f;
    float q[3] = {p[0] + v[0] * 0.53333336f, p[1] + v[1] * 0.53333336f, p[2] + v[2] * 0.53333336f};
    if(!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) || !std::isfinite(v[2]))
        return GRENADE_LOST;
    if(grenade_clip(q[0], q[1], q[2])) {
        // Judged on the speed before damping, with this step's gravity included.
        bool loud = std::fabs(v[0]) > 0.1f || std::fabs(v[1]) > 0.1f || std::fabs(v[2]) > 0.1f;
        const int o[3] = {map_cell_of(p[0]), map_cell_of(p[1]), map_cell_of(p[2])};
        const int n[3] = {map_cell_of(q[0]), map_cell_of(q[1]), map_cell_of(q[2])};
        int axis = grenade_bounce_axis(o, n);
        if(axis >= 0)
            v[axis] = -v[axis];
        // All three axes lose speed, also without a reversal: a downward 0.5 leaves a floor as
        // -0.18. The position stays at the last free point.
        for(int k = 0; k < 3; k++)
            v[k] *= 0.36f;
        return loud ? GRENADE_BOUNCED_LOUD : GRENADE_BOUNCED;
    }
    p[0] = q[0];
    p[1] = q[1];
    p[2] = q[2];
    return GRENADE_FLEW;
}

void grenades_update(double now) {
    // Static lists keep their storage between calls, so they must be emptied before use.
    static std::vector<Explosion> explosions;
    static std::vector<Bounce> bounces;
    explosions.clear();
    bounces.clear();
    {
        auto lock = game_map.grenades.lock();
        // i moves on only past a grenade that stays in the list.
        for(size_t i = 0; i < game_map.grenades.count();) {
            Grenade& g = game_map.grenades[i];
            if(now - g.created > g.fuse) {
                Explosion e;
                e.position = g.position;
                e.water = g.position.y < 1;
                e.color = e.water ? water_color(g.position) : (80u | 80u << 8 | 80u << 16);
                // The explosion holds its own copy of the position, because g's place is taken
                // over by the removal below.
                explosions.push_back(e);
                game_map.grenades.remove(i); // the last grenade takes this place and is looked at next
                continue;
            }
            // The flight is written in wire axes (z down).
            WireVec3 w = axes_position_to_wire(g.position);
            float p[3] = {w.x, w.y, w.z};
            // Wire z is the negated internal y, and the other two axes trade places; the
            // assignment after the flight undoes this.
            float v[3] = {g.velocity.x, g.velocity.z, -g.velocity.y};
            GrenadeStep step = grenade_fly(p, v);
            if(step == GRENADE_LOST) {
                // A speed the server sent that no grenade can have carries it out of all space.
                game_map.grenades.remove(i);
                continue;
            }
            if(step == GRENADE_BOUNCED_LOUD)
                bounces.push_back({g.position});
            g.position = axes_position_from_wire({p[0], p[1], p[2]});
            g.velocity = {v[0], -v[2], v[1]};
            i++;
        }
    }
    for(const Bounce& b : bounces)
        sound_play_at(SOUND_GRENADEBOUNCE, b.position.x, b.position.y, b.position.z);
    for(const Explosion& e : explosions)
        explode(e);
}

void grenade_update_all() {
    grenades_update(clock_now());
}
