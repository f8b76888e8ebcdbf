#pragma once
// Particles: block debris, blood, chips and spent casings. Purely visual; positions and
// velocities in internal axes (y up), blocks and blocks per second.
#include "core/list.h"

#include <cstdint>

constexpr uint8_t PARTICLE_CUBE = 255;

struct Particle {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    // Direction of a casing model; 0 for cubes.
    float ox = 0, oy = 0, oz = 0;
    // 0, 1, 2: a casing of that weapon; PARTICLE_CUBE: a cube.
    uint8_t kind = PARTICLE_CUBE;
    float size = 0;
    float spawn_time = 0;
    // Red in the low byte, then green, then blue; top byte 0.
    uint32_t color = 0;
    bool operator==(const Particle&) const = default;
};

// The map record's list (game_map.particles): every append and every walk holds its mutex.

// The most particles alive at once: a burst beyond it (a huge collapse, a flood of block actions
// from a server) adds nothing until older ones expire.
constexpr size_t PARTICLES_MAX = 4096;
// Appends one particle unless PARTICLES_MAX are alive; true when it was added.
bool particle_add(const Particle& p);

// Has falling block groups shatter into debris here.
void particle_init();
// Eight cubes flying out in random directions at `speed`, sizes 0.1 .. max_size.
void particles_emit(uint32_t color, float x, float y, float z, float speed, float max_size);
// Four small cubes (0.1 .. 0.25) at speed 2.5.
void particles_emit_chips(uint32_t color, float x, float y, float z);
// One motion step of every particle: expiry, gravity, bounces off the map, friction.
void particles_update(float dt);
// The frame loop's name for particles_update.
inline void particle_update(float dt) {
    particles_update(dt);
}
// The emitters' random numbers: r in [0, 1] from the platform's generator, and a random unit
// direction (three values 2r - 1 in the order x, y, z, normalised).
float particle_random();
void particle_random_direction(float d[3]);
// A map colour 0xRRGGBB as a particle colour.
constexpr uint32_t particle_color_from_map(uint32_t c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
