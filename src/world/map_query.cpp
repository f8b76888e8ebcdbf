/*
 * Reduces collision, ray and shading questions about the live map to single block lookups.
 * map_block_solid works in map axes and takes the read lock; the box test, the ray walk and the
 * light level work in game axes and convert each cell before calling it. The lock is held for one
 * block at a time, so an edit from another thread can land in the middle of a walk.
 */
#include "world/map_query.h"

#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <shared_mutex>

namespace {

constexpr int MAP_X = WORLD_SIZE_X, MAP_Y = WORLD_SIZE_Y, MAP_Z = WORLD_SIZE_Z;

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

} // namespace

bool map_block_solid(int x, int y, int z) {
    std::shared_lock lock(world_map_lock);
    if(world_map.size_x <= 0 || world_map.size_y <= 0 || world_map.geometry.empty())
        return false;
    return vxl_is_solid(world_map, x, y, z);
}

bool map_box_collides(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z) {
    if(!finite3(min_x, min_y, min_z) || !finite3(max_x, max_y, max_z))
        return true;
    // Clamped as floats first, so that huge values never overflow the conversion.
    auto lo = [](float v, int limit) { return (int)std::floor(std::fmin(std::fmax(v, -2.0f), limit + 2.0f)) - 1; };
    auto hi = [](float v, int limit) { return (int)std::ceil(std::fmin(std::fmax(v, -2.0f), limit + 2.0f)); };
    auto clamp = [](int v, int limit) { return v < 0 ? 0 : v > limit ? limit : v; };
    // lo reaches one cell below floor because touching counts: min_x = 5.0 gives 4, and block 4,
    // spanning 4 .. 5, passes the exact test below.
    int x0 = clamp(lo(min_x, MAP_X), MAP_X), x1 = clamp(hi(max_x, MAP_X), MAP_X);
    int y0 = clamp(lo(min_y, MAP_Z), MAP_Z), y1 = clamp(hi(max_y, MAP_Z), MAP_Z);
    int z0 = clamp(lo(min_z, MAP_Y), MAP_Y), z1 = clamp(hi(max_z, MAP_Y), MAP_Y);
    for(int x = x0; x <= x1; x++) {
        // The clamped range is coarse: a box with max_x = -5 still visits column 0 and is rejected
        // here.
        if(x > max_x || x + 1 < min_x)
            continue;
        for(int z = z0; z <= z1; z++) {
            if(z > max_z || z + 1 < min_z)
                continue;
            for(int y = y0; y <= y1; y++) {
                if(y > max_y || y + 1 < min_y)
                    continue;
                if(map_block_solid(x, z, 63 - y))
                    return true;
            }
        }
    }
    return false;
}

int map_cell_of(float v) {
    // Negated so that NaN is caught too; it comes out as -1000000000.
    if(!(v > -1e9f && v < 1e9f))
        return v > 0 ? 1000000000 : -1000000000;
    return (int)std::floor(v);
}

bool map_raycast(int mode, float ox, float oy, float oz, float dx, float dy, float dz, GameBlock* cell,
                 GameBlock* before) {
    if(!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(oz) || !std::isfinite(dx) || !std::isfinite(dy) ||
       !std::isfinite(dz))
        return false;
    const float o[3] = {ox, oy, oz};
    const float d[3] = {dx * MAP_RAYCAST_LENGTH, dy * MAP_RAYCAST_LENGTH, dz * MAP_RAYCAST_LENGTH};
    int c[3], step[3], last[3];
    float t_max[3], t_delta[3];
    for(int a = 0; a < 3; a++) {
        c[a] = map_cell_of(o[a]);
        float end = o[a] + d[a];
        // An end that overflowed to infinity saturates here, which keeps the budget finite.
        last[a] = map_cell_of(end);
        if(d[a] > 0) {
            step[a] = 1;
            t_delta[a] = 1 / d[a];
            // As a fraction of the segment: from 2.25 with d = 128 the first boundary is at 0.75 /
            // 128, each further one 1 / 128 later.
            t_max[a] = (c[a] + 1 - o[a]) / d[a];
        } else if(d[a] < 0) {
            step[a] = -1;
            t_delta[a] = -1 / d[a];
            t_max[a] = (c[a] - o[a]) / d[a];
        } else {
            step[a] = 0;
            t_delta[a] = INFINITY;
            t_max[a] = INFINITY;
        }
    }
    // Height has no upper limit, since a ray may start above the map and come down into it.
    auto outside = [&] { return c[0] < 0 || c[0] > 511 || c[2] < 0 || c[2] > 511 || c[1] < 0; };
    bool have_prev = false;
    bool prev_solid = false;
    GameBlock prev;
    // The segment crosses at most one cell boundary per axis and block. A direction from the
    // network may be of any length; no walk that stays in the map needs more than this.
    int64_t budget = std::llabs((int64_t)last[0] - c[0]) + std::llabs((int64_t)last[1] - c[1]) +
                     std::llabs((int64_t)last[2] - c[2]) + 1;
    budget = std::min<int64_t>(budget, 4096);
    for(int64_t i = 0; i < budget; i++) {
        if(outside())
            return false;
        GameBlock here{c[0], c[1], c[2]};
        bool s = map_block_solid(c[0], c[2], axes_wire_z_from_height(c[1]));
        if(s) {
            if(mode == RAYCAST_SOLID) {
                if(cell)
                    *cell = here;
                if(before)
                    *before = have_prev ? prev : here;
                return true;
            }
            // From an origin inside solid blocks the walk must first come out into an empty cell.
            if(have_prev && !prev_solid) {
                if(cell)
                    *cell = prev;
                return true;
            }
        }
        have_prev = true;
        prev_solid = s;
        prev = here;
        // The axis whose boundary comes first; on a tie z goes before y and y before x.
        int a = t_max[0] < t_max[1] ? (t_max[0] < t_max[2] ? 0 : 2) : (t_max[1] < t_max[2] ? 1 : 2);
        // A zero direction has infinity on all axes and ends here after the origin cell.
        if(t_max[a] > 1)
            break;
        c[a] += step[a];
        t_max[a] += t_delta[a];
    }
    return false;
}

float map_light_level(int x, int y, int z) {
    if(x < 0 || y < 0 || z < 0)
        return 0.5f;
    // Same weights as the shadow in mesh_plain: 18, 16 .. 2 over nine blocks, 90 in all, so level
    // stays at 37 or more.
    int level = 127, weight = 18;
    for(int i = 1; y + i - 1 <= 63 && weight > 0; i++) {
        if(map_block_solid(x, z - i, axes_wire_z_from_height(y + i)))
            level -= weight;
        weight -= 2;
    }
    return level / 127.0f * 0.5f;
}
