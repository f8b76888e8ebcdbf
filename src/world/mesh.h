#pragma once
// Chunk meshing: one chunk of 16 x 16 columns, the full 64 blocks high, becomes coloured quads in
// world coordinates (x = map x, y = 63 - map z, z = map y), plus its 16 x 16 top-colour tile.
//
// The meshers read a ChunkSnapshot only: the chunk's columns with the border its faces, ambient
// occlusion and the sun shadow look at (1 column around, 9 rows toward map y - 1), taken across
// the map's wrapping edges, and the chunk's colour entries.
#include "world/tesselator.h"
#include "world/vxl.h"

#include <cstddef>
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

// One quad of a chunk mesh in 8 bytes, in coordinates relative to an origin column (the chunk's
// lower corner). mesh_quads_expand turns quads into the 16-bit vertices and RGBA colours drawn.
struct MeshQuad {
    // Bits 0-23: R, G, B of the block after the sun shadow, before the face's light. Bits 24-31:
    // the ambient occlusion level (0-3) of corner i at bit 24 + 2 i, in the corner order of
    // tesselator_box_face_corners.
    uint32_t color;
    // Bits 0-4: x, 5-9: map y, 10-15: height of the lowest layer (63 - map z of the lowest block),
    // 16-18: box face, 19-23: width - 1, 24-29: height or depth - 1. Width runs along world x for
    // faces toward map y and for tops and bottoms, along map y for faces toward x; the second size
    // is the height for side faces and the map y depth for tops and bottoms.
    uint32_t shape;
};

constexpr uint32_t mesh_quad_shape(int x, int y, int h, int face, int width, int second) {
    return (uint32_t)x | (uint32_t)y << 5 | (uint32_t)h << 10 | (uint32_t)face << 16 | (uint32_t)(width - 1) << 19 |
           (uint32_t)(second - 1) << 24;
}

// A square of MESH_REGION_CHUNKS x MESH_REGION_CHUNKS chunks that the greedy mesher can mesh as one,
// merging faces across the chunk borders inside it: its columns with a border of one column
// (taken across the map's wrapping edges) and its chunks' colour entries.
constexpr int MESH_REGION_CHUNKS = 2;
constexpr int REGION_SNAPSHOT_WIDTH = MESH_REGION_CHUNKS * 16 + 2;

struct RegionSnapshot {
    int region_x = 0, region_y = 0; // in regions: chunk (2 region_x, 2 region_y) is its lower corner
    bool valid = false;
    // [ly + 1][lx + 1] for local column (lx, ly), both in -1 .. 32.
    uint64_t columns[REGION_SNAPSHOT_WIDTH * REGION_SNAPSHOT_WIDTH] = {};
    std::vector<VxlEntry> entries;
};

// Copies what the greedy mesher reads of region (region_x, region_y). The caller holds the map's
// read lock. Not valid unless the map is 64 high and holds the whole region.
void region_snapshot_take(const VoxelMap& map, RegionSnapshot& s, int region_x, int region_y);
// Greedy quads of the whole region relative to its lower corner, with the same faces and colours
// as the greedy meshes of its chunks; returns the max height as mesh_chunk does.
int mesh_region_greedy(const RegionSnapshot& s, std::vector<MeshQuad>& out);

// Writes 12 vertex coordinates and 4 colours per quad, the origin added to x and map y.
void mesh_quads_expand(const MeshQuad* quads, size_t count, int origin_x, int origin_y, int16_t* vertices,
                       uint32_t* colors);
// Appends the quads to a 16-bit tesselator (normals, if it has them, set to its current normal).
void mesh_quads_append(Tesselator& t, const MeshQuad* quads, size_t count, int origin_x, int origin_y);

struct MeshOptions {
    bool greedy = false;
    bool ambient_occlusion = false; // plain mesher only
};

// Appends the chunk's quads to `out`, relative to the chunk's lower corner, and returns the max
// height: 1 + the highest exposed block's height (plain) or solid block's height (greedy), 1 for an
// empty chunk.
int mesh_chunk_quads(const ChunkSnapshot& s, std::vector<MeshQuad>& out, MeshOptions options);
// The same quads appended to `t` (16-bit vertices) in world coordinates.
int mesh_chunk(const ChunkSnapshot& s, Tesselator& t, MeshOptions options);

// The topmost exposed block's colour per column as R, G, B, 255 (white on the 64-block grid
// lines); 0 for a column without an exposed block. tile[row * 16 + column], row = local map y.
void mesh_chunk_tile(const ChunkSnapshot& s, uint32_t tile[256]);

// Directional light per face of the box numbering (-x, +x, bottom, top, -z, +z).
constexpr float MESH_FACE_FACTOR[6] = {0.75f, 0.75f, 0.5f, 1.0f, 0.875f, 0.625f};
