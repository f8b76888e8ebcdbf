/*
 * Keeps a wrapping voxel world in two structures that must agree: one solidity bit per block, and
 * per chunk a key-sorted array holding the colours of exposed blocks. Creation and building size
 * the storage through map_init, set the bits, then append entries in key order, so no sorting is
 * needed. Single-block edits find their place by key and shift the array, then correct the entries
 * of adjacent blocks, whose exposure may have changed. Colour queries test the bit before
 * searching a chunk, while a snapshot copies all the bits but the entries of one chunk.
 */
#include "world/vxl.h"

#include "core/log.h"
#include "world/vxl_store.h"

#include <algorithm>
#include <bit>
#include <cstring>

VxlChunk::VxlChunk(const VxlChunk& other) : capacity(other.capacity), count(other.count) {
    if(capacity) {
        // Slots from count up to capacity stay uninitialised here, so nothing may read past count.
        entries = std::make_unique_for_overwrite<VxlEntry[]>(capacity);
        std::copy_n(other.entries.get(), count, entries.get());
    }
}

// The full copy is built first and then move-assigned, so an allocation that throws leaves this
// chunk as it was.
VxlChunk& VxlChunk::operator=(const VxlChunk& other) {
    if(this != &other)
        *this = VxlChunk(other);
    return *this;
}

// The new capacity must be at least c.count, because every live entry is copied. The old array is
// freed, so pointers into the entries are invalid afterwards, while indices still hold.
void vxl_store::chunk_reallocate(VxlChunk& c, int capacity) {
    auto next = std::make_unique_for_overwrite<VxlEntry[]>(capacity);
    std::copy_n(c.entries.get(), c.count, next.get());
    c.entries = std::move(next);
    c.capacity = capacity;
}

namespace {

using namespace vxl_store;

// Inserts or recolours one entry while keeping the keys sorted and unique.
void chunk_put(VxlChunk& c, uint32_t key, uint32_t color) {
    int i = chunk_lower_bound(c, key);
    if(i < c.count && c.entries[i].key == key) {
        c.entries[i].color = color;
        return;
    }
    chunk_reserve(c, 1);
    // Fetched only after the reserve, which may have replaced the array; the index i stays valid.
    VxlEntry* e = c.entries.get();
    // The ranges overlap, hence memmove. With count 5 and i = 2, three entries move up one slot;
    // with i equal to count, none do.
    std::memmove(e + i + 1, e + i, sizeof(VxlEntry) * (c.count - i));
    e[i] = {key, color};
    c.count++;
}

// A key without an entry is ignored, so callers may delete without checking and may delete the
// same key twice.
void chunk_delete(VxlChunk& c, uint32_t key) {
    int i = chunk_lower_bound(c, key);
    if(i == c.count || c.entries[i].key != key)
        return;
    VxlEntry* e = c.entries.get();
    std::memmove(e + i, e + i + 1, sizeof(VxlEntry) * (c.count - i - 1));
    // Shrinking waits until a quarter is used: capacity 2048 becomes 1024 when count reaches 512,
    // leaving the new array half empty so that the next insertions don't grow it straight back.
    c.count--;
    // Halving stops at the initial capacity so that a chunk always has room for the next insertion.
    if(c.capacity >= 4 * c.count && c.capacity / 2 >= VXL_CHUNK_INITIAL_CAPACITY)
        chunk_reallocate(c, c.capacity / 2);
}

// Every block air or every block solid; the bits past size_z stay clear.
void fill_geometry(VoxelMap& map, Fill fill) {
    const int w = map.column_words;
    const size_t columns = (size_t)map.size_x * map.size_y;
    // Mask for the last word of a column: size_z = 100 gives w = 2 and a mask of 100 - 64 = 36
    // bits.
    const uint64_t last = bit_range(0, map.size_z - (w - 1) * 64);
    if(fill == FILL_BY_CALLER) {
        // Words may still hold the previous map's bits after this, so the caller has to write
        // every column.
        map.geometry.resize(columns * w);
    } else if(fill == FILL_AIR) {
        map.geometry.assign(columns * w, 0);
    } else if(w == 1) {
        map.geometry.assign(columns, last);
    } else {
        map.geometry.assign(columns * w, ~0ull);
        for(size_t c = 0; c < columns; c++)
            map.geometry[c * w + w - 1] = last;
    }
}

} // namespace

// Leaves a map of the given size without entries and with its bits set as `fill` asks. On the
// reuse path, chunks keep whatever capacity they had grown to.
bool vxl_store::map_init(VoxelMap& map, int sx, int sy, int sz, Fill fill) {
    // An empty map has all sizes 0; without the sx > 0 test a request for 0 x 0 x 0 would match it
    // and succeed instead of being rejected below.
    if(map.size_x == sx && map.size_y == sy && map.size_z == sz && sx > 0) {
        // Same size again (the usual map change): reuse the storage, which also spares the page
        // faults of fresh memory.
        for(VxlChunk& c : map.chunks)
            c.count = 0;
        fill_geometry(map, fill);
        return true;
    }
    // Released before the size check, so a rejected size leaves an empty map rather than the old
    // one.
    vxl_free(map);
    if(sx < 1 || sy < 1 || sz < 1 || sx > VXL_MAX_SIZE_XY || sy > VXL_MAX_SIZE_XY || sz > VXL_MAX_SIZE_Z) {
        log_error("unsupported map size %d x %d x %d", sx, sy, sz);
        return false;
    }
    map.size_x = sx;
    map.size_y = sy;
    map.size_z = sz;
    // Rounded up so that a partial chunk at the edge still counts: a width of 40 gives (40 + 15) /
    // 16 = 3 chunks.
    map.chunks_x = (sx + VXL_CHUNK_SIZE - 1) / VXL_CHUNK_SIZE;
    map.chunks_y = (sy + VXL_CHUNK_SIZE - 1) / VXL_CHUNK_SIZE;
    map.column_words = (sz + 63) / 64;
    map.chunks.resize((size_t)map.chunks_x * map.chunks_y);
    for(VxlChunk& c : map.chunks) {
        c.entries = std::make_unique_for_overwrite<VxlEntry[]>(VXL_CHUNK_INITIAL_CAPACITY);
        c.capacity = VXL_CHUNK_INITIAL_CAPACITY;
    }
    fill_geometry(map, fill);
    return true;
}

bool vxl_create(VoxelMap& map, int size_x, int size_y, int size_z) {
    if(!map_init(map, size_x, size_y, size_z, FILL_AIR))
        return false;
    // The same result as placing a default block at the bottom of every column: each one is exposed
    // from above (or is the top layer), so each gets an entry.
    int z = size_z - 1;
    uint64_t bit = 1ull << (z & 63);
    // y outside and x inside is key order, so within each chunk appending keeps the entries
    // sorted.
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            map.geometry[(size_t)(x + size_x * y) * map.column_words + (z >> 6)] = bit;
            VxlChunk& c = map.chunks[vxl_chunk_index(map, x, y)];
            chunk_reserve(c, 1);
            c.entries[c.count++] = {vxl_key(x, y, z), VXL_DEFAULT_COLOR};
        }
    }
    return true;
}

bool vxl_build(VoxelMap& map, int size_x, int size_y, int size_z,
               const std::function<void(int, int, uint64_t*)>& fill,
               const std::function<uint32_t(int, int, int)>& color) {
    if(!map_init(map, size_x, size_y, size_z, FILL_AIR))
        return false;
    const int words = map.column_words;
    const uint64_t last = bit_range(0, size_z - (words - 1) * 64);
    // All bits must be in place before any exposure is computed, because a column's exposure
    // depends on its four neighbours, including those across the wrapped edge. Hence two separate
    // passes.
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            uint64_t* col = &map.geometry[(size_t)(x + size_x * y) * words];
            fill(x, y, col);
            // Drops bits that the callback set past size_z; they would otherwise be counted as
            // solid blocks.
            col[words - 1] &= last;
        }
    }
    uint64_t exposed[VXL_MAX_COLUMN_WORDS];
    for(int y = 0; y < size_y; y++) {
        for(int x = 0; x < size_x; x++) {
            vxl_column_exposed(map, x, y, exposed);
            VxlChunk& c = map.chunks[vxl_chunk_index(map, x, y)];
            for(int w = 0; w < words; w++) {
                uint64_t bits = exposed[w];
                chunk_reserve(c, std::popcount(bits));
                while(bits) {
                    int z = w * 64 + std::countr_zero(bits);
                    // Clears the lowest set bit, so z rises within the column and the appended
                    // keys stay ascending.
                    bits &= bits - 1;
                    c.entries[c.count++] = {vxl_key(x, y, z), color(x, y, z)};
                }
            }
        }
    }
    return true;
}

void vxl_free(VoxelMap& map) {
    map = VoxelMap();
}

uint32_t vxl_get_color(const VoxelMap& map, int x, int y, int z) {
    if(x < 0 || y < 0 || z < 0 || x >= map.size_x || y >= map.size_y || z >= map.size_z)
        return 0;
    if(!test_bit(&map.geometry[(size_t)(x + map.size_x * y) * map.column_words], z))
        return 0;
    const VxlChunk& c = map.chunks[vxl_chunk_index(map, x, y)];
    uint32_t key = vxl_key(x, y, z);
    int i = chunk_lower_bound(c, key);
    if(i < c.count && c.entries[i].key == key)
        return c.entries[i].color;
    return VXL_DEFAULT_COLOR;
}

// Looks only at the surroundings, not at whether the block itself is solid, so callers test that
// separately.
bool vxl_is_exposed(const VoxelMap& map, int x, int y, int z) {
    if(z < 0 || z >= map.size_z)
        return false;
    if(z == 0 || !vxl_is_solid(map, x, y, z - 1))
        return true;
    if(z + 1 < map.size_z && !vxl_is_solid(map, x, y, z + 1))
        return true;
    return !vxl_is_solid(map, x + 1, y, z) || !vxl_is_solid(map, x - 1, y, z) ||
           !vxl_is_solid(map, x, y + 1, z) || !vxl_is_solid(map, x, y - 1, z);
}

void vxl_column_exposed(const VoxelMap& map, int x, int y, uint64_t* out) {
    exposed_words(vxl_column(map, x, y), vxl_column(map, x - 1, y), vxl_column(map, x + 1, y),
                  vxl_column(map, x, y - 1), vxl_column(map, x, y + 1), map.column_words, map.size_z, out);
}

namespace {

bool inside(const VoxelMap& map, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < map.size_x && y < map.size_y && z < map.size_z;
}

struct Block {
    int x, y, z;
};

// The up to six neighbours inside the column range, horizontal ones wrapped.
int neighbours(const VoxelMap& map, int x, int y, int z, Block* out) {
    int n = 0;
    int xp = vxl_wrap(x + 1, map.size_x), xn = vxl_wrap(x - 1, map.size_x);
    int yp = vxl_wrap(y + 1, map.size_y), yn = vxl_wrap(y - 1, map.size_y);
    out[n++] = {x, yp, z};
    out[n++] = {x, yn, z};
    out[n++] = {xp, y, z};
    out[n++] = {xn, y, z};
    if(z + 1 < map.size_z)
        out[n++] = {x, y, z + 1};
    if(z > 0)
        out[n++] = {x, y, z - 1};
    return n;
}

VxlChunk& chunk_of(VoxelMap& map, int x, int y) { return map.chunks[vxl_chunk_index(map, x, y)]; }

void set_bit(VoxelMap& map, int x, int y, int z, bool solid) {
    uint64_t& w = map.geometry[(size_t)(x + map.size_x * y) * map.column_words + (z >> 6)];
    uint64_t bit = 1ull << (z & 63);
    w = solid ? w | bit : w & ~bit;
}

} // namespace

// The colour is dropped when the block ends up hidden, since hidden blocks have no entry. Setting
// a block that is already solid and exposed just recolours it.
void vxl_set_block(VoxelMap& map, int x, int y, int z, uint32_t color) {
    if(!inside(map, x, y, z))
        return;
    set_bit(map, x, y, z, true);
    if(vxl_is_exposed(map, x, y, z))
        chunk_put(chunk_of(map, x, y), vxl_key(x, y, z), color);
    // The new block may have covered the last open side of a neighbour, whose entry must then go.
    Block around[6];
    int n = neighbours(map, x, y, z, around);
    for(int i = 0; i < n; i++) {
        const Block& b = around[i];
        if(vxl_is_solid(map, b.x, b.y, b.z) && !vxl_is_exposed(map, b.x, b.y, b.z))
            chunk_delete(chunk_of(map, b.x, b.y), vxl_key(b.x, b.y, b.z));
    }
}

void vxl_remove_block(VoxelMap& map, int x, int y, int z) {
    if(!inside(map, x, y, z))
        return;
    // Only blocks inside the map are considered: the solid ground below the bottom has no entries.
    Block around[6];
    // Recorded before the bit is cleared, to tell newly uncovered blocks from those already
    // visible, whose own colours must not be overwritten with the default. If the target is
    // already air, its solid neighbours are all exposed, so nothing changes.
    bool hidden[6];
    int n = neighbours(map, x, y, z, around);
    for(int i = 0; i < n; i++) {
        const Block& b = around[i];
        hidden[i] = vxl_is_solid(map, b.x, b.y, b.z) && !vxl_is_exposed(map, b.x, b.y, b.z);
    }
    chunk_delete(chunk_of(map, x, y), vxl_key(x, y, z));
    set_bit(map, x, y, z, false);
    for(int i = 0; i < n; i++) {
        const Block& b = around[i];
        // On maps one column wide the neighbour can be the removed block itself.
        if(hidden[i] && vxl_is_solid(map, b.x, b.y, b.z) && vxl_is_exposed(map, b.x, b.y, b.z))
            chunk_put(chunk_of(map, b.x, b.y), vxl_key(b.x, b.y, b.z), VXL_DEFAULT_COLOR);
    }
}

// Counts whole words, which is right only because bits past size_z are kept clear.
size_t vxl_solid_count(const VoxelMap& map) {
    size_t n = 0;
    for(uint64_t w : map.geometry)
        n += std::popcount(w);
    return n;
}

size_t vxl_entry_count(const VoxelMap& map) {
    size_t n = 0;
    for(const VxlChunk& c : map.chunks)
        n += c.count;
    return n;
}

void vxl_snapshot(const VoxelMap& map, VxlSnapshot& snapshot, int x, int y) {
    snapshot.size_x = map.size_x;
    snapshot.size_y = map.size_y;
    snapshot.size_z = map.size_z;
    snapshot.column_words = map.column_words;
    snapshot.geometry.assign(map.geometry.begin(), map.geometry.end());
    snapshot.entries.clear();
    // An empty map has no chunk to copy, and wrapping by a size of 0 would divide by zero.
    if(map.size_x <= 0)
        return;
    x = vxl_wrap(x, map.size_x);
    y = vxl_wrap(y, map.size_y);
    snapshot.chunk_x = x / VXL_CHUNK_SIZE;
    snapshot.chunk_y = y / VXL_CHUNK_SIZE;
    std::span<const VxlEntry> e = map.chunks[vxl_chunk_index(map, x, y)].view();
    snapshot.entries.assign(e.begin(), e.end());
}

void vxl_snapshot_free(VxlSnapshot& snapshot) {
    snapshot = VxlSnapshot();
}

// Unlike vxl_get_color, a solid block without an entry gives 0 here, not the default colour, and
// so does a block of any other chunk. A stored black also reads as 0.
uint32_t vxl_snapshot_get_color(const VxlSnapshot& s, int x, int y, int z) {
    uint32_t key = vxl_key(x, y, z);
    auto it = std::lower_bound(s.entries.begin(), s.entries.end(), key,
                               [](const VxlEntry& e, uint32_t k) { return e.key < k; });
    if(it == s.entries.end() || it->key != key)
        return 0;
    return it->color & 0xFFFFFFu;
}
