#pragma once
// Falling block groups: structures the collapse check cut out of the map, falling, tumbling and
// bouncing until they shatter into debris.
#include "core/list.h"
#include "world/tesselator.h"

#include <cstdint>
#include <vector>

struct FallingBlock {
    // z << 20 | x << 8 | y in internal axes (height in the low byte).
    uint32_t key;
    // Red in the low byte, then green, then blue.
    uint32_t color;
    bool operator==(const FallingBlock&) const = default;
};

constexpr uint32_t falling_key(int x, int y, int z) {
    return (uint32_t)z << 20 | (uint32_t)x << 8 | (uint32_t)y;
}
constexpr int falling_key_x(uint32_t key) { return (int)(key >> 8 & 0xFFF); }
constexpr int falling_key_y(uint32_t key) { return (int)(key & 0xFF); }
constexpr int falling_key_z(uint32_t key) { return (int)(key >> 20); }

struct FallingGroup {
    std::vector<FallingBlock> blocks;
    // In units of 32 blocks per second.
    float velocity[3] = {0, 0, 0};
    // World position of the pivot; the pivot is the group's centroid in block space.
    float position[3] = {0, 0, 0};
    float pivot[3] = {0, 0, 0};
    // Degrees: about x first, then about y.
    float angle_x = 0, angle_y = 0;
    int block_count = 0;
    // Bit 0: sign of the spin about x, bit 1: about y.
    int spin = 0;
    // Float vertices relative to the pivot, no normals.
    Tesselator tesselator;
    bool operator==(const FallingGroup&) const = default;
};

// Groups in flight (the game keeps one list per map). The main thread adopts and moves them; the
// renderer walks them under the lock.
using FallingList = LockedList<FallingGroup>;

// Emits one debris cube (red-low colour, position, velocity in blocks per second, edge length);
// null emits nothing. Set by the particle module.
extern void (*falling_debris)(uint32_t color, const float position[3], const float velocity[3], float size);

// Adopts the groups the collapse thread finished into `groups`, then moves every falling group by
// dt seconds; a group whose rebound is slower than 0.1 shatters into two debris cubes per block.
void falling_update(FallingList& groups, float dt);
// The transform of a block-space point of the group (relative to the pivot) into the world.
void falling_transform(const FallingGroup& g, const float in[3], float out[3]);
