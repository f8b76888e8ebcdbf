/*
 * Moves detached block groups through the air until they shatter. falling_update first takes in
 * the groups the collapse thread has posted, then applies gravity to each and tests its blocks
 * against the map: a hit bounces the group, a miss advances it. Collision and debris both place
 * blocks through falling_transform, so they agree on where a tumbling group is. Debris leaves
 * through the falling_debris hook, which runs while the list lock is held.
 */
#include "world/falling.h"

#include "core/sound_effects.h"
#include "world/collapse.h"
#include "world/world.h"

#include <cmath>
#include <cstdlib>
#include <shared_mutex>

void (*falling_debris)(uint32_t color, const float position[3], const float velocity[3], float size) = nullptr;

namespace {

constexpr float DEG = 3.14159265358979323846f / 180.0f;

float random_unit() {
    // The 0 .. 32767 range of the generator the values were tuned with (RAND_MAX is larger here).
    return (float)(rand() & 0x7FFF) / 32767.0f;
}

// Truncates toward zero like a cast, but stays defined for positions far outside the map.
int cell(float v) {
    // The negated test also catches NaN, which fails both comparisons and ends up as cell 0.
    if(!(v > -1e9f && v < 1e9f))
        return v > 0 ? 1000000000 : (v < 0 ? -1000000000 : 0);
    return (int)v;
}

void play(SoundEffect effect, const float at[3]) {
    sound_play_at(effect, at[0], at[1], at[2]);
}

void shatter(const FallingGroup& g) {
    if(!falling_debris)
        return;
    for(const FallingBlock& b : g.blocks) {
        // The pivot already includes half a block, so adding 0.5 gives the block's centre: a lone
        // block at x = 10 has pivot 10.5 and local x 0.
        float local[3] = {falling_key_x(b.key) - g.pivot[0] + 0.5f, falling_key_y(b.key) - g.pivot[1] + 0.5f,
                          falling_key_z(b.key) - g.pivot[2] + 0.5f};
        float centre[3];
        falling_transform(g, local, centre);
        for(int i = 0; i < 2; i++) {
            float d[3] = {2 * random_unit() - 1, 2 * random_unit() - 1, 2 * random_unit() - 1};
            float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Straight up at the same speed, kept when the random vector has zero length and
            // cannot be normalised.
            float v[3] = {0, 2.5f, 0};
            if(len > 0)
                for(int a = 0; a < 3; a++)
                    v[a] = d[a] / len * 2.5f;
            falling_debris(b.color, centre, v, 0.25f + 0.15f * random_unit());
        }
    }
}

// True when some block of the group, moved by one step of its velocity, lands in a solid cell.
bool hits_map(const FallingGroup& g, float step) {
    std::shared_lock lock(world_map_lock);
    for(const FallingBlock& b : g.blocks) {
        float p[3] = {falling_key_x(b.key) + 32 * step * g.velocity[0] - g.pivot[0] + 0.5f,
                      falling_key_y(b.key) + 32 * step * g.velocity[1] - g.pivot[1] + 0.5f,
                      falling_key_z(b.key) + 32 * step * g.velocity[2] - g.pivot[2] + 0.5f};
        float w[3];
        falling_transform(g, p, w);
        // Map depth grows downward, so height y becomes size_z - 1 - y.
        if(vxl_is_solid(world_map, cell(w[0]), cell(w[2]), world_map.size_z - 1 - cell(w[1])))
            return true;
    }
    return false;
}

void adopt(FallingList& groups) {
    std::vector<FallingGroup> fresh;
    if(!collapse_take_groups(fresh))
        return;
    for(FallingGroup& g : fresh) {
        play(SOUND_DEBRIS, g.position);
        groups.add(g);
    }
}

} // namespace

void falling_transform(const FallingGroup& g, const float in[3], float out[3]) {
    // translate(position) * rotate_x(angle_x) * rotate_y(angle_y): the y rotation applies first.
    float cy = std::cos(g.angle_y * DEG), sy = std::sin(g.angle_y * DEG);
    float cx = std::cos(g.angle_x * DEG), sx = std::sin(g.angle_x * DEG);
    // With angle_y = 90 and angle_x = 0, the point (1, 0, 0) lands at position + (0, 0, -1).
    float x1 = cy * in[0] + sy * in[2];
    float y1 = in[1];
    float z1 = -sy * in[0] + cy * in[2];
    out[0] = g.position[0] + x1;
    out[1] = g.position[1] + cx * y1 - sx * z1;
    out[2] = g.position[2] + sx * y1 + cx * z1;
}

void falling_update(FallingList& groups, float dt) {
    adopt(groups);
    auto lock = groups.lock();
    for(size_t i = 0; i < groups.count();) {
        FallingGroup& g = groups[i];
        // One velocity unit is 32 blocks per second, so gravity is 32 blocks per second squared.
        g.velocity[1] -= dt;
        if(hits_map(g, dt)) {
            // Stepping through 0 .. 3 flips the x spin on every bounce and the y spin on every
            // second one.
            g.spin = (g.spin + 1) % 4;
            g.velocity[0] *= 0.85f;
            g.velocity[2] *= 0.85f;
            g.velocity[1] *= -0.85f;
            play(SOUND_BOUNCE, g.position);
            // Tested after damping: an impact at 0.11 rebounds at 0.0935 and shatters, one at 0.2
            // rebounds at 0.17 and flies on.
            if(std::fabs(g.velocity[1]) < 0.1f) {
                shatter(g);
                groups.remove(i);
                continue;
            }
        } else {
            for(int a = 0; a < 3; a++)
                g.position[a] += 32 * dt * g.velocity[a];
        }
        g.angle_x += (g.spin & 1 ? 75 : -75) * dt;
        g.angle_y += (g.spin & 2 ? 75 : -75) * dt;
        i++;
    }
}
