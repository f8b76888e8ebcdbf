#pragma once
// The voxel map: one solidity bit per block plus a colour for every solid block that can be seen,
// and the VXL file format it is loaded from and saved to.
//
// x and y are horizontal and wrap around (the map is a torus); z points down, z = 0 is the top
// layer and z = size_z - 1 the bottom. The map has no lock of its own: its owner guards it with a
// reader-writer lock (read for queries, write for edits and replacement).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

constexpr uint32_t VXL_DEFAULT_COLOR = 0x674028;
constexpr int VXL_CHUNK_SIZE = 16;
// Entries a chunk holds at creation; its capacity never drops below this again.
constexpr int VXL_CHUNK_INITIAL_CAPACITY = 512;
// Largest supported extents: keys have 12 bits for x and y and 8 for z.
constexpr int VXL_MAX_SIZE_XY = 4095;
constexpr int VXL_MAX_SIZE_Z = 255;
constexpr int VXL_MAX_COLUMN_WORDS = (VXL_MAX_SIZE_Z + 63) / 64;

// Sorting by key orders entries by y, then x, then z: the order the writer visits blocks.
struct VxlEntry {
    uint32_t key;
    // 0xRRGGBB in the low bits; the high byte is whatever the file gave.
    uint32_t color;
};

constexpr uint32_t vxl_key(int x, int y, int z) {
    return (uint32_t)y << 20 | (uint32_t)x << 8 | (uint32_t)z;
}

// The colour entries of 16 x 16 columns, sorted ascending by key.
struct VxlChunk {
    std::unique_ptr<VxlEntry[]> entries;
    int capacity = 0;
    int count = 0;

    VxlChunk() = default;
    // A moved-from chunk is empty, not a capacity without storage.
    VxlChunk(VxlChunk&& other) noexcept
        : entries(std::move(other.entries)), capacity(std::exchange(other.capacity, 0)),
          count(std::exchange(other.count, 0)) {}
    VxlChunk& operator=(VxlChunk&& other) noexcept {
        entries = std::move(other.entries);
        capacity = std::exchange(other.capacity, 0);
        count = std::exchange(other.count, 0);
        return *this;
    }
    VxlChunk(const VxlChunk& other);
    VxlChunk& operator=(const VxlChunk& other);

    std::span<const VxlEntry> view() const { return {entries.get(), (size_t)count}; }
};

struct VoxelMap {
    int size_x = 0, size_y = 0, size_z = 0;
    int chunks_x = 0, chunks_y = 0;
    // 64-bit words per column: ceil(size_z / 64). Bits past size_z are always clear.
    int column_words = 0;
    // Row-major by (y / 16, x / 16).
    std::vector<VxlChunk> chunks;
    // Column (x, y) is at word (x + size_x * y) * column_words; block z is bit z % 64 of word z / 64
    // there. For size_z = 64 this is bit z + 64 * (x + size_x * y) of the whole array.
    std::vector<uint64_t> geometry;
};

// A true modulo, so -1 reaches the far edge of maps of any size.
inline int vxl_wrap(int v, int n) {
    if((unsigned)v < (unsigned)n)
        return v;
    int r = v % n;
    return r < 0 ? r + n : r;
}

// A map whose bottom layer is solid with VXL_DEFAULT_COLOR and everything else air. False (and an
// empty map) when the sizes are unsupported.
[[nodiscard]] bool vxl_create(VoxelMap& map, int size_x, int size_y, int size_z);
// Decodes a VXL image. False when the data ends early or a span is malformed: the spans read up to
// that point stay, every later column is solid without colours, and nothing outside the map is
// touched.
[[nodiscard]] bool vxl_create(VoxelMap& map, int size_x, int size_y, int size_z, const uint8_t* data,
                              size_t length);
// Whether decoding may take its AVX2 path where the processor has one; tests clear it to check the
// path every machine has.
extern bool vxl_decode_allow_avx2;
// Builds a map column by column: fill(x, y, words) sets the solidity bits of one column (words
// arrive cleared), then every solid exposed block receives color(x, y, z).
[[nodiscard]] bool vxl_build(VoxelMap& map, int size_x, int size_y, int size_z,
                             const std::function<void(int, int, uint64_t*)>& fill,
                             const std::function<uint32_t(int, int, int)>& color);
// Releases everything; the map is empty (all sizes 0) afterwards.
void vxl_free(VoxelMap& map);

// Above the map (z < 0) is sky, below it (z >= size_z) solid; x and y wrap.
inline bool vxl_is_solid(const VoxelMap& map, int x, int y, int z) {
    if(z < 0)
        return false;
    if(z >= map.size_z)
        return true;
    x = vxl_wrap(x, map.size_x);
    y = vxl_wrap(y, map.size_y);
    size_t word = (size_t)(x + map.size_x * y) * map.column_words + (z >> 6);
    return map.geometry[word] >> (z & 63) & 1;
}

// The solidity words of column (x, y), x and y wrapping; column_words of them.
inline const uint64_t* vxl_column(const VoxelMap& map, int x, int y) {
    x = vxl_wrap(x, map.size_x);
    y = vxl_wrap(y, map.size_y);
    return &map.geometry[(size_t)(x + map.size_x * y) * map.column_words];
}

// 0 outside the map (no wrapping) and for air; VXL_DEFAULT_COLOR for a solid block without an
// entry. The high byte is kept as stored; mask with 0xFFFFFF for the RGB value.
uint32_t vxl_get_color(const VoxelMap& map, int x, int y, int z);
// A block with 0 <= z < size_z is exposed when it is on the top layer or any of its six neighbours
// is air; the bottom layer counts as covered from below. x and y wrap.
bool vxl_is_exposed(const VoxelMap& map, int x, int y, int z);
// The solid exposed blocks of column (x, y) as bits, column_words of them written to `out`.
void vxl_column_exposed(const VoxelMap& map, int x, int y, uint64_t* out);

// Edits outside the map are ignored. Both keep the rule that a solid block has an entry exactly
// when it is exposed; blocks that become visible by a removal get VXL_DEFAULT_COLOR.
void vxl_set_block(VoxelMap& map, int x, int y, int z, uint32_t color);
void vxl_remove_block(VoxelMap& map, int x, int y, int z);

size_t vxl_solid_count(const VoxelMap& map);
size_t vxl_entry_count(const VoxelMap& map);
inline int vxl_chunk_index(const VoxelMap& map, int x, int y) {
    return (y / VXL_CHUNK_SIZE) * map.chunks_x + x / VXL_CHUNK_SIZE;
}

// The canonical VXL form of the whole map. Exposed blocks without an entry are written with
// VXL_DEFAULT_COLOR, entries of hidden blocks are dropped.
std::vector<uint8_t> vxl_encode(const VoxelMap& map);
// Writes the encoding to a new file that replaces `path` whole. Returns the bytes written, 0 on
// failure.
[[nodiscard]] size_t vxl_write_file(const VoxelMap& map, const char* path);

// A private copy for a chunk worker: all solidity bits and one chunk's entries.
struct VxlSnapshot {
    int size_x = 0, size_y = 0, size_z = 0;
    int column_words = 0;
    // The chunk the entries belong to, in chunk units.
    int chunk_x = 0, chunk_y = 0;
    std::vector<uint64_t> geometry;
    std::vector<VxlEntry> entries;
};

// Fills (reusing its storage) a snapshot of the chunk containing column (x, y).
void vxl_snapshot(const VoxelMap& map, VxlSnapshot& snapshot, int x, int y);
void vxl_snapshot_free(VxlSnapshot& snapshot);

// No bounds checks and no wrapping: callers stay inside the map.
inline bool vxl_snapshot_is_solid(const VxlSnapshot& s, int x, int y, int z) {
    size_t word = (size_t)(x + s.size_x * y) * s.column_words + (z >> 6);
    return s.geometry[word] >> (z & 63) & 1;
}
inline const uint64_t* vxl_snapshot_column(const VxlSnapshot& s, int x, int y) {
    return &s.geometry[(size_t)(x + s.size_x * y) * s.column_words];
}
// The low 24 bits of the entry's colour, 0 when the chunk copy has none.
uint32_t vxl_snapshot_get_color(const VxlSnapshot& s, int x, int y, int z);
