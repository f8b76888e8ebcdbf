/*
 * Spawns short-lived coloured cubes and moves them through the map until they expire. The emitters
 * fill in Particle records and pass them to particle_add, which appends to game_map.particles up
 * to a cap; falling blocks reach the same list through the debris callback once particle_init has
 * installed it. particles_update walks that list under its lock, removes expired entries and
 * bounces the rest off solid blocks.
 */
#include "game/particle.h"

#include "core/clock.h"
#include "game/game_map.h"
#include "world/falling.h"
#include "world/map_query.h"

#include <cmath>
#include <cstdlib>
#include <shared_mutex>

namespace {

// Truncation toward zero that stays defined for any float (emitters can be placed by the server).
int cell(float v) {
    if(!(v > -1e9f && v < 1e9f))
        return v > 0 ? 1000000000 : (v < 0 ? -1000000000 : 0);
    return (int)v;
}

bool solid_at(float x, float y, float z) {
    return map_block_solid(cell(x), cell(z), axes_wire_z_from_height(cell(y)));
}

void burst(int count, uint32_t color, float x, float y, float z, float speed, float min_size, float max_size) {
    float now = (float)clock_now();
    for(int i = 0; i < count; i++) {
        float d[3];
        particle_random_direction(d);
        Particle p;
        p.x = x;
        p.y = y;
        p.z = z;
        p.vx = d[0] * speed;
        p.vy = d[1] * speed;
        p.vz = d[2] * speed;
        p.kind = PARTICLE_CUBE;
        p.size = min_size + particle_random() * (max_size - min_size);
        p.spawn_time = now;
        p.color = color & 0xFFFFFF;
        particle_add(p);
    }
}

void debris(uint32_t color, const float position[3], const float velocity[3], float size) {
    Particle p;
    p.x = position[0];
    p.y = position[1];
    p.z = position[2];
    p.vx = velocity[0];
    p.vy = velocity[1];
    p.vz = velocity[2];
    p.kind = PARTICLE_CUBE;
    p.size = size;
    p.spawn_time = (float)clock_now();
    p.color = color & 0xFFFFFF;
    particle_add(p);
}

} // namespace

float particle_random() {
    // The 0 .. 32767 range of the generator the values were tuned with (RAND_MAX is larger here).
    return (float)(rand() & 0x7FFF) / 32767.0f;
}

void particle_random_direction(float d[3]) {
    d[0] = 2 * particle_random() - 1;
    d[1] = 2 * particle_random() - 1;
    d[2] = 2 * particle_random() - 1;
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if(len > 0) {
        d[0] /= len;
        d[1] /= len;
        d[2] /= len;
    } else {
        // A zero vector has no direction to normalise, so straight up is used instead of dividing
        // by zero.
        d[1] = 1;
    }
}

void particle_init() {
    falling_debris = debris;
}

bool particle_add(const Particle& p) {
    return game_map.particles.add_below(p, PARTICLES_MAX);
}

void particles_emit(uint32_t color, float x, float y, float z, float speed, float max_size) {
    burst(8, color, x, y, z, speed, 0.1f, max_size);
}

void particles_emit_chips(uint32_t color, float x, float y, float z) {
    burst(4, color, x, y, z, 2.5f, 0.1f, 0.25f);
}

void particles_update(float dt) {
    auto lock = game_map.particles.lock();
    if(!game_map.particles.count())
        return;
    float now = (float)clock_now();
    // The share of speed kept per step, as quadratics in dt. At dt = 1/60 air is about 0.985 and
    // contact about 0.962, so touching a block slows a particle more than flight does.
    float air = 1 - 0.916185f * dt + 0.413432f * dt * dt;
    float contact = 0.999991f - 2.30093f * dt + 2.55114f * dt * dt;
    for(size_t i = 0; i < game_map.particles.count(); i++) {
        Particle& p = game_map.particles[i];
        float age = now - p.spawn_time;
        // The size factor falls linearly to 0 at an age of 2 s. A 0.25 cube expires once the
        // factor is below 0.04, just after 1.92 s; a 0.1 cube just after 1.8 s.
        if((1 - age * 0.5f) * p.size < 0.01f) {
            // The last particle takes this place and waits for the next step.
            game_map.particles.remove(i);
            continue;
        }
        // Gravity is skipped when the block just under the cube's lower face is solid, so a
        // resting cube does not build up fall speed.
        if(!solid_at(p.x, p.y - 32 * dt * dt - 0.5f * p.size, p.z))
            p.vy -= 32 * dt;
        float dx = p.vx * dt, dy = p.vy * dt, dz = p.vz * dt;
        bool hit = false;
        if(solid_at(p.x + dx, p.y, p.z)) {
            p.vx = -0.6f * p.vx;
            dx = 0;
            hit = true;
        }
        // Each axis is tested from where the axes before it ended, with a blocked one already set
        // to 0. Testing them separately shows which component to reverse, and a diagonal move
        // cannot end inside a corner block.
        if(solid_at(p.x + dx, p.y + dy, p.z)) {
            p.vy = -0.6f * p.vy;
            dy = 0;
            hit = true;
        }
        if(solid_at(p.x + dx, p.y + dy, p.z + dz)) {
            p.vz = -0.6f * p.vz;
            dz = 0;
            hit = true;
        }
        if(hit) {
            p.vx *= contact;
            p.vy *= contact;
            p.vz *= contact;
            // Without this cut-off the bounces would shrink forever and the cube would keep
            // trembling.
            if(std::fabs(p.vx) < 0.1f)
                p.vx = 0;
            if(std::fabs(p.vy) < 0.1f)
                p.vy = 0;
            if(std::fabs(p.vz) < 0.1f)
                p.vz = 0;
        } else {
            p.vx *= air;
            p.vy *= air;
            p.vz *= air;
        }
        p.x += dx;
        p.y += dy;
        p.z += dz;
    }
}
