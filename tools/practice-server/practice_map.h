#pragma once
// The map the practice server serves: loading or generating it, the compressed image streamed to
// joining players, decoding such an image again (the bot, tests), and the block edits players make.
#include "world/axes.h"
#include "world/vxl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr int PRACTICE_MAP_X = 512, PRACTICE_MAP_Y = 512, PRACTICE_MAP_Z = 64;
// The compressed map goes out in pieces of this size.
constexpr size_t PRACTICE_MAP_CHUNK_SIZE = 8192;

// One snapshot of the map as it is streamed: the VXL bytes zlib-compressed, and the CRC32 of the
// VXL bytes (what a client names its cache file after).
struct MapImage {
    std::vector<uint8_t> compressed;
    uint32_t crc32 = 0;
    size_t vxl_size = 0;
};

// Reads a 512 x 512 x 64 VXL file; false (logged) when it is unreadable or not a whole map.
// `bytes` receives the file as read.
[[nodiscard]] bool practice_map_load(const char* path, VoxelMap& map, std::vector<uint8_t>& bytes);

// Compresses VXL bytes into an image; null when the compressor cannot be had.
[[nodiscard]] std::shared_ptr<const MapImage> practice_map_image(std::span<const uint8_t> vxl);

// Inflates one zlib stream of unknown decompressed size (at most `limit` bytes); nothing when the
// stream is corrupt, cut short or larger than the limit.
[[nodiscard]] std::optional<std::vector<uint8_t>> practice_inflate(std::span<const uint8_t> zlib,
                                                                   size_t limit = 64u << 20);

// Depth of the highest solid block of column (x, y), or the bottom layer when there is none.
int practice_ground_z(const VoxelMap& map, int x, int y);

[[nodiscard]] inline bool practice_block_inside(WireBlock b) {
    return b.x >= 0 && b.x < PRACTICE_MAP_X && b.y >= 0 && b.y < PRACTICE_MAP_Y && b.z >= 0 && b.z < PRACTICE_MAP_Z;
}

// The cells of a line of blocks from start to end (wire axes, both inside the map), at most 64,
// in walking order; the walk stops where a step would leave the map.
std::vector<WireBlock> practice_block_line(WireBlock start, WireBlock end);

// Applies a block action the way every client does on receipt, so the map served to later players
// matches what the players in the game see. Returns whether anything was in range to change.
bool practice_apply_block_action(VoxelMap& map, uint8_t action, WireBlock b, uint32_t color);
// A line of blocks, as a client builds it: empty cells of the walk take the colour; a line of one
// cell sets that cell whatever it held.
void practice_apply_block_line(VoxelMap& map, WireBlock start, WireBlock end, uint32_t color);
