#pragma once
// Chunk meshing: one chunk of 16 x 16 columns, the full 64 blocks high, becomes coloured quads in
// world coordinates (x = map x, y = 63 - map z, z = map y), plus its 16 x 16 top-colour tile.
//
// The meshers read a ChunkSnapshot only: the chunk's columns with the border its faces, ambient
// occlusion and the sun shadow look at (1 column around, 9 rows toward map y - 1), taken across
// the map's wrapping edges, and the chunk's colour entries.
#include "world/tesselator.h"
#include "world/vxl.h"

#include <cstdint>
#include <vector>

constexpr int MESH_MAP_HEIGHT = 64;
// The border around the chunk's 16 x 16 columns: 1 on every side, 9 rows toward map y - 1 for
// the shadow, which reaches 9 blocks diagonally up toward -y.
constexpr int CHUNK_SNAPSHOT_BORDER_LOW_Y = 9;
constexpr int CHUNK_SNAPSHOT_WIDTH = 16 + 2;
constexpr int CHUNK_SNAPSHOT_DEPTH = 16 + CHUNK_SNAPSHOT_BORDER_LOW_Y + 1;

struct ChunkSnapshot {
    int chunk_x = 0, chunk_y = 0;
    // False when there is nothing to mesh: the map is not 64 blocks high or does not reach the chunk.
    bool valid = false;
    // Solidity words (bit z = block z solid), row-major: [ly + 9][lx + 1] for local column
    // (lx, ly), lx in -1 .. 16 and ly in -9 .. 16.
    uint64_t columns[CHUNK_SNAPSHOT_DEPTH * CHUNK_SNAPSHOT_WIDTH] = {};
    // The chunk's colour entries, sorted by key.
    std::vector<VxlEntry> entries;
};

inline uint64_t chunk_snapshot_column(const ChunkSnapshot& s, int lx, int ly) {
    return s.columns[(ly + CHUNK_SNAPSHOT_BORDER_LOW_Y) * CHUNK_SNAPSHOT_WIDTH + lx + 1];
}

// Copies what the meshers read of chunk (chunk_x, chunk_y). The caller holds the map's read lock.
void chunk_snapshot_take(const VoxelMap& map, ChunkSnapshot& s, int chunk_x, int chunk_y);
// The same, taken from a copy of the whole map.
void chunk_snapshot_from_whole(const VxlSnapshot& whole, ChunkSnapshot& s, int chunk_x, int chunk_y);

struct MeshOptions {
    bool greedy = false;
    bool ambient_occlusion = false; // plain mesher only
};

// Appends the chunk's quads to `t` (16-bit vertices) and returns the max height: 1 + the highest
// exposed block's height (plain) or solid block's height (greedy), 1 for an empty chunk.
int mesh_chunk(const ChunkSnapshot& s, Tesselator& t, MeshOptions options);

// The topmost exposed block's colour per column as R, G, B, 255 (white on the 64-block grid
// lines); 0 for a column without an exposed block. tile[row * 16 + column], row = local map y.
void mesh_chunk_tile(const ChunkSnapshot& s, uint32_t tile[256]);

// Directional light per face of the box numbering (-x, +x, bottom, top, -z, +z).
constexpr float MESH_FACE_FACTOR[6] = {0.75f, 0.75f, 0.5f, 1.0f, 0.875f, 0.625f};
