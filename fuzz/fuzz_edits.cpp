// Random block edits and collapse checks on the live map around its wrapping corner. After every
// step, what the step changed in the watched area (every column the 4 x 4 chunks around the corner
// read when meshed, and their colour entries) is found by comparing the map with a copy taken
// before the step, and
// - where anything changed, the map keeps its rule: a solid block has a colour entry exactly when
//   it is exposed, and each chunk's entries are sorted and lie in the chunk;
// - every watched chunk whose input changed and which the step did not mark for meshing meshes
//   exactly as before (quads, max height, tile);
// - every chunk a step marks is watched; edits outside the map change nothing and mark nothing;
// - after the collapse check of a removed block, none of its solid neighbours floats;
// - collapse work queued before the map was replaced changes and marks nothing in the new map
//   (one just like the old, or the pristine one, and then at the end of the input the map
//   outside the watched area is still the pristine one).
// A chunk the step marked is meshed again anyway, so only the unmarked ones are meshed here.
//
// Each step takes 4 bytes: op, x, z, y. The low 3 bits of op choose the step, the others the
// colour and whether x and z wrap into the map or may lie beyond it.
#include "core/config.h"
#include "core/log.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/mesh.h"
#include "world/world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// The config loader is not linked here; the chunk code reads only this record.
Settings settings;

namespace {

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_edits: %s failed at line %d\n", #cond, __LINE__);               \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

// The checks' own loops need no coverage feedback; instrumenting them cost most of a run.
#define CHECKER __attribute__((no_sanitize("coverage")))

constexpr int SIZE = 512;
// The chunks around the corner (x and y chunk 30, 31, 0, 1), as chunk numbers relative to it:
// every column the steps edit lies in the middle four, so every chunk a step can change is among these.
constexpr int WATCH_LO = -2, WATCH_N = 4;
// The columns the watched chunks read, relative to the corner: each chunk's own, one column
// around, and CHUNK_SNAPSHOT_BORDER_LOW_Y rows toward -y. x in [AREA_X0, AREA_X1), y likewise.
constexpr int READ_LOW_X = 1, READ_HIGH_X = CHUNK_SNAPSHOT_WIDTH - 16 - 1;
constexpr int READ_LOW_Y = CHUNK_SNAPSHOT_BORDER_LOW_Y, READ_HIGH_Y = CHUNK_SNAPSHOT_DEPTH - 16 - READ_LOW_Y;
constexpr int AREA_X0 = WATCH_LO * 16 - READ_LOW_X, AREA_X1 = (WATCH_LO + WATCH_N) * 16 + READ_HIGH_X;
constexpr int AREA_Y0 = WATCH_LO * 16 - READ_LOW_Y, AREA_Y1 = (WATCH_LO + WATCH_N) * 16 + READ_HIGH_Y;

int wrap(int v) {
    return vxl_wrap(v, SIZE);
}
// A wrapped coordinate near the corner back to its signed form.
int signed_near_corner(int v) {
    return v >= SIZE / 2 ? v - SIZE : v;
}
int chunk_index(int i, int j) {
    return wrap((WATCH_LO + j) * 16) / 16 * CHUNK_GRID + wrap((WATCH_LO + i) * 16) / 16;
}

const VoxelMap& pristine() {
    static VoxelMap m = [] {
        VoxelMap map;
        REQUIRE(vxl_create(map, SIZE, SIZE, 64));
        REQUIRE(map.column_words == 1);
        // Ground at heights 0 and 1 under the corner, so that structures can stand, and nothing
        // elsewhere in the watched chunks, so that meshing them stays quick.
        for(int y = -32; y < 32; y++)
            for(int x = -32; x < 32; x++) {
                if(x >= -6 && x < 6 && y >= -6 && y < 6)
                    vxl_set_block(map, wrap(x), wrap(y), 62, 0x305030);
                else
                    vxl_remove_block(map, wrap(x), wrap(y), 63);
            }
        return map;
    }();
    return m;
}

// The map as it was before the current step, in the watched area.
VoxelMap shadow;

// The two runs (x wraps) of each row of the watched area: word offsets and lengths.
struct Run {
    size_t at, words;
    int sy, sx0;
};
const std::vector<Run>& area_runs() {
    static std::vector<Run> runs = [] {
        std::vector<Run> r;
        for(int sy = AREA_Y0; sy < AREA_Y1; sy++) {
            size_t row = (size_t)wrap(sy) * SIZE;
            r.push_back({row + wrap(AREA_X0), (size_t)-AREA_X0, sy, AREA_X0});
            r.push_back({row, (size_t)AREA_X1, sy, 0});
        }
        return r;
    }();
    return runs;
}

// Plain compares, without memcmp's range checks or per-word sanitizer checks, which cost more than
// the compare itself (callers pass ranges inside their arrays).
#define PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))
PLAIN bool same_words(const uint64_t* a, const uint64_t* b, size_t n) {
    uint64_t d = 0;
    for(size_t i = 0; i < n; i++)
        d |= a[i] ^ b[i];
    return d == 0;
}
PLAIN bool same_entries(const VxlEntry* a, const VxlEntry* b, size_t n) {
    uint32_t d = 0;
    for(size_t i = 0; i < n; i++)
        d |= (a[i].key ^ b[i].key) | (a[i].color ^ b[i].color);
    return d == 0;
}
PLAIN void copy_words(uint64_t* to, const uint64_t* from, size_t n) {
    for(size_t i = 0; i < n; i++)
        to[i] = from[i];
}
bool same_entries(const VxlChunk& a, const VxlChunk& b) {
    return a.count == b.count && same_entries(a.entries.get(), b.entries.get(), (size_t)a.count);
}
// Into the storage `to` has when it is large enough: these copies happen every step.
void copy_entries(VxlChunk& to, const VxlChunk& from) {
    if(to.capacity < from.count) {
        to = from;
        return;
    }
    std::copy_n(from.entries.get(), from.count, to.entries.get());
    to.count = from.count;
}

// Puts the watched area of `to` back to `from`.
CHECKER void copy_area(VoxelMap& to, const VoxelMap& from) {
    for(const Run& r : area_runs())
        copy_words(&to.geometry[r.at], &from.geometry[r.at], r.words);
    for(int j = 0; j < WATCH_N; j++)
        for(int i = 0; i < WATCH_N; i++) {
            int c = chunk_index(i, j);
            if(!same_entries(to.chunks[c], from.chunks[c]))
                copy_entries(to.chunks[c], from.chunks[c]);
        }
}

// Only the watched area can change (edits land in columns 496 .. 527 both ways and change
// neighbours one column away; groups hold only blocks connected to them), so only it is put back
// in the map and in the copy: copying the whole 2 MiB map per input would cost most of the run.
void reset_world() {
    std::unique_lock lock(world_map_lock);
    static bool whole = true;
    const VoxelMap& p = pristine();
    if(whole) {
        world_map = p;
        shadow = p;
        whole = false;
    } else {
        copy_area(world_map, p);
        copy_area(shadow, p);
    }
    world_map_replaced();
}

// What a step changed in the watched area.
struct Changes {
    // Wrapped columns as x + 512 * y: solidity changed, and entries changed.
    std::vector<int> geometry, entries;
    // Bit j * 4 + i: watched chunk (i, j) reads something that changed.
    unsigned chunks = 0;
    bool any() const { return !geometry.empty() || !entries.empty(); }
};

// The columns whose entries differ between two sorted lists.
CHECKER void entry_differences(const VxlChunk& a, const VxlChunk& b, std::vector<int>& out) {
    auto va = a.view(), vb = b.view();
    size_t i = 0, k = 0;
    auto column = [](uint32_t key) { return (int)(key >> 8 & 0xFFF) + SIZE * (int)(key >> 20 & 0xFFF); };
    while(i < va.size() || k < vb.size()) {
        if(k == vb.size() || (i < va.size() && va[i].key < vb[k].key))
            out.push_back(column(va[i++].key));
        else if(i == va.size() || vb[k].key < va[i].key)
            out.push_back(column(vb[k++].key));
        else {
            if(va[i].color != vb[k].color)
                out.push_back(column(va[i].key));
            i++;
            k++;
        }
    }
}

CHECKER void find_changes(Changes& ch) {
    ch.geometry.clear();
    ch.entries.clear();
    ch.chunks = 0;
    const VoxelMap& live = world_map;
    for(const Run& r : area_runs()) {
        const uint64_t* a = &live.geometry[r.at];
        const uint64_t* b = &shadow.geometry[r.at];
        if(same_words(a, b, r.words))
            continue;
        int sy = r.sy;
        for(size_t k = 0; k < r.words; k++)
            if(a[k] != b[k]) {
                ch.geometry.push_back(wrap(r.sx0 + (int)k) + SIZE * wrap(sy));
                // Every watched chunk that reads this column.
                int sx = r.sx0 + (int)k;
                for(int j = 0; j < WATCH_N; j++)
                    for(int i = 0; i < WATCH_N; i++) {
                        int x0 = (WATCH_LO + i) * 16, y0 = (WATCH_LO + j) * 16;
                        if(sx >= x0 - READ_LOW_X && sx < x0 + 16 + READ_HIGH_X && sy >= y0 - READ_LOW_Y &&
                           sy < y0 + 16 + READ_HIGH_Y)
                            ch.chunks |= 1u << (j * WATCH_N + i);
                    }
            }
    }
    for(int j = 0; j < WATCH_N; j++)
        for(int i = 0; i < WATCH_N; i++) {
            int c = chunk_index(i, j);
            if(same_entries(live.chunks[c], shadow.chunks[c]))
                continue;
            ch.chunks |= 1u << (j * WATCH_N + i);
            entry_differences(live.chunks[c], shadow.chunks[c], ch.entries);
        }
}

bool exposed(const VoxelMap& m, int x, int y, int z) {
    return z == 0 || !vxl_is_solid(m, x, y, z - 1) || (z + 1 < m.size_z && !vxl_is_solid(m, x, y, z + 1)) ||
           !vxl_is_solid(m, x + 1, y, z) || !vxl_is_solid(m, x - 1, y, z) || !vxl_is_solid(m, x, y + 1, z) ||
           !vxl_is_solid(m, x, y - 1, z);
}

// The map's rule on one column: its entries are exactly its solid exposed blocks.
CHECKER void check_column(const VoxelMap& m, int x, int y) {
    uint64_t solid = vxl_column(m, x, y)[0], want = 0;
    for(uint64_t bits = solid; bits; bits &= bits - 1) {
        int z = __builtin_ctzll(bits);
        if(exposed(m, x, y, z))
            want |= 1ull << z;
    }
    auto v = m.chunks[vxl_chunk_index(m, x, y)].view();
    uint32_t first = vxl_key(x, y, 0);
    auto it = std::lower_bound(v.begin(), v.end(), first, [](const VxlEntry& e, uint32_t k) { return e.key < k; });
    uint64_t have = 0;
    for(; it != v.end() && (it->key & ~0xFFu) == first; ++it) {
        int z = (int)(it->key & 0xFF);
        REQUIRE(z < m.size_z);
        have |= 1ull << z;
    }
    REQUIRE(have == want);
}

// A chunk's entries are sorted, each once, and lie in the chunk.
CHECKER void check_chunk_entries(const VoxelMap& m, int c) {
    auto v = m.chunks[c].view();
    for(size_t i = 0; i < v.size(); i++) {
        int x = (int)(v[i].key >> 8 & 0xFFF), y = (int)(v[i].key >> 20);
        REQUIRE(x < m.size_x && y < m.size_y && vxl_chunk_index(m, x, y) == c);
        if(i)
            REQUIRE(v[i - 1].key < v[i].key);
    }
}

// The rule wherever it can have broken: on every changed column, its four neighbours (whose
// exposure may have changed with it) and every column whose entries changed.
CHECKER void check_rule(const Changes& ch) {
    static std::vector<int> cols;
    cols = ch.entries;
    for(int c : ch.geometry) {
        int x = c % SIZE, y = c / SIZE;
        cols.push_back(c);
        cols.push_back(wrap(x + 1) + SIZE * y);
        cols.push_back(wrap(x - 1) + SIZE * y);
        cols.push_back(x + SIZE * wrap(y + 1));
        cols.push_back(x + SIZE * wrap(y - 1));
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for(int c : cols)
        check_column(world_map, c % SIZE, c / SIZE);
    for(int j = 0; j < WATCH_N; j++)
        for(int i = 0; i < WATCH_N; i++)
            if(ch.chunks >> (j * WATCH_N + i) & 1)
                check_chunk_entries(world_map, chunk_index(i, j));
}

// The columns a watched chunk reads, gathered the way a snapshot lays them out (row by row, from
// the border toward -y on), so that a cache of meshes can be looked up without a snapshot.
CHECKER void gather_read(const VoxelMap& map, int i, int j, uint64_t out[CHUNK_SNAPSHOT_DEPTH * CHUNK_SNAPSHOT_WIDTH]) {
    int x0 = (WATCH_LO + i) * 16, y0 = (WATCH_LO + j) * 16;
    for(int ly = -READ_LOW_Y; ly < 16 + READ_HIGH_Y; ly++) {
        const uint64_t* row = &map.geometry[(size_t)wrap(y0 + ly) * SIZE];
        for(int lx = -READ_LOW_X; lx < 16 + READ_HIGH_X; lx++)
            *out++ = row[wrap(x0 + lx)];
    }
}

// A chunk's mesh (its quads as the chunk jobs make them, max height and tile, as one block of
// words), remembered for the last few inputs it was made from.
struct MeshCache {
    struct Made {
        int ao = -1;
        uint64_t stamp = 0;
        uint64_t columns[CHUNK_SNAPSHOT_DEPTH * CHUNK_SNAPSHOT_WIDTH];
        std::vector<VxlEntry> entries;
        std::vector<uint32_t> words;
    };
    Made slots[4];
};
MeshCache caches[WATCH_N * WATCH_N];

// The mesh of watched chunk (i, j) of `map` under the current occlusion setting. The reference
// stays valid until the call after next: the least recently used slot is the one replaced.
const std::vector<uint32_t>& mesh_of(const VoxelMap& map, int i, int j) {
    static uint64_t clock = 0;
    static uint64_t columns[CHUNK_SNAPSHOT_DEPTH * CHUNK_SNAPSHOT_WIDTH];
    gather_read(map, i, j, columns);
    int cx = wrap((WATCH_LO + i) * 16) / 16, cy = wrap((WATCH_LO + j) * 16) / 16;
    auto entries = map.chunks[(size_t)cy * map.chunks_x + cx].view();
    int ao = settings.ambient_occlusion != 0;
    MeshCache& cache = caches[j * WATCH_N + i];
    MeshCache::Made* oldest = &cache.slots[0];
    for(MeshCache::Made& m : cache.slots) {
        if(m.ao == ao && same_words(m.columns, columns, std::size(columns)) && m.entries.size() == entries.size() &&
           same_entries(m.entries.data(), entries.data(), entries.size())) {
            m.stamp = ++clock;
            return m.words;
        }
        if(m.stamp < oldest->stamp)
            oldest = &m;
    }
    static ChunkSnapshot s;
    static std::vector<MeshQuad> quads;
    chunk_snapshot_take(map, s, cx, cy);
    // The snapshot holds what was gathered: the cache key is all the mesher reads.
    REQUIRE(s.valid && same_words(s.columns, columns, std::size(columns)));
    REQUIRE(s.entries.size() == entries.size());
    MeshCache::Made& m = *oldest;
    quads.clear();
    int h = mesh_chunk_quads(s, quads, {false, ao != 0});
    static_assert(sizeof(MeshQuad) % 4 == 0);
    size_t quad_words = quads.size() * sizeof(MeshQuad) / 4;
    m.words.assign(quad_words + 1 + 256, 0);
    if(quad_words)
        memcpy(m.words.data(), quads.data(), quad_words * 4);
    m.words[quad_words] = (uint32_t)h;
    mesh_chunk_tile(s, m.words.data() + quad_words + 1);
    m.ao = ao;
    m.stamp = ++clock;
    memcpy(m.columns, columns, sizeof(columns));
    m.entries.assign(entries.begin(), entries.end());
    return m.words;
}

// The pending chunks, taken by flushing them into jobs and popping those.
const std::vector<int>& take_marks() {
    chunk_queue_pending();
    static std::vector<int> marks;
    marks.clear();
    ChunkJob job;
    while(chunk_try_pop_job(job))
        marks.push_back(job.y * 32 + job.x);
    return marks;
}

// Checks one step's changes against its marks (none of either unless it may change the map),
// then makes the copy match the map again.
void check_step(bool may_change) {
    const std::vector<int>& marks = take_marks();
    std::shared_lock lock(world_map_lock);
    static Changes ch;
    find_changes(ch);
    if(!may_change) {
        REQUIRE(!ch.any());
        REQUIRE(marks.empty());
        return;
    }
    // Every chunk a step can change is watched.
    for(int index : marks) {
        int i = signed_near_corner(index % CHUNK_GRID * 16) / 16 - WATCH_LO;
        int j = signed_near_corner(index / CHUNK_GRID * 16) / 16 - WATCH_LO;
        REQUIRE(i >= 0 && i < WATCH_N && j >= 0 && j < WATCH_N);
    }
    if(!ch.any())
        return;
    check_rule(ch);
    for(int j = 0; j < WATCH_N; j++)
        for(int i = 0; i < WATCH_N; i++) {
            if(!(ch.chunks >> (j * WATCH_N + i) & 1))
                continue;
            int index = chunk_index(i, j);
            if(std::find(marks.begin(), marks.end(), index) != marks.end())
                continue;
            bool same = mesh_of(shadow, i, j) == mesh_of(world_map, i, j);
            if(!same)
                fprintf(stderr, "fuzz_edits: chunk %d,%d changed without a mark\n", index % CHUNK_GRID,
                        index / CHUNK_GRID);
            REQUIRE(same);
        }
    for(int c : ch.geometry)
        shadow.geometry[c] = world_map.geometry[c];
    for(int j = 0; j < WATCH_N; j++)
        for(int i = 0; i < WATCH_N; i++)
            if(ch.chunks >> (j * WATCH_N + i) & 1) {
                int c = chunk_index(i, j);
                if(!same_entries(shadow.chunks[c], world_map.chunks[c]))
                    copy_entries(shadow.chunks[c], world_map.chunks[c]);
            }
}

bool solid(int x, int y, int z) {
    std::shared_lock lock(world_map_lock);
    return vxl_is_solid(world_map, x, z, 63 - y);
}

PLAIN bool all_words(const uint64_t* a, size_t n, uint64_t value) {
    uint64_t d = 0;
    for(size_t i = 0; i < n; i++)
        d |= a[i] ^ value;
    return d == 0;
}

// Outside the watched area, where no step looks for changes, the map is what vxl_create made:
// every column holds the bottom block only.
bool outside_area_is_pristine(const VoxelMap& m) {
    static std::vector<Run> runs = [] {
        std::vector<Run> r = area_runs();
        std::sort(r.begin(), r.end(), [](const Run& a, const Run& b) { return a.at < b.at; });
        return r;
    }();
    constexpr uint64_t BOTTOM = 1ull << 63;
    const uint64_t* a = m.geometry.data();
    size_t from = 0;
    for(const Run& r : runs) {
        if(!all_words(a + from, r.at - from, BOTTOM))
            return false;
        from = r.at + r.words;
    }
    return all_words(a + from, m.geometry.size() - from, BOTTOM);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        log_level = LOG_ERROR;
        // The rule holds on the pristine area: every later check looks only where a step changed something.
        const VoxelMap& p = pristine();
        REQUIRE(outside_area_is_pristine(p));
        for(int y = AREA_Y0 - 1; y <= AREA_Y1; y++)
            for(int x = AREA_X0 - 1; x <= AREA_X1; x++)
                check_column(p, wrap(x), wrap(y));
        return true;
    }();
    (void)once;
    reset_world();
    take_marks();
    std::vector<FallingGroup> groups;
    collapse_take_groups(groups);
    settings.ambient_occlusion = 0;

    bool replaced = false;
    const uint32_t colors[4] = {0x0000FF, 0x00FF00, 0x0000FF, 0x808080};
    for(size_t at = 0; at + 4 <= size && at < 4 * 16; at += 4) {
        uint8_t op = data[at];
        bool wrap = !(op & 0x40);
        int x = 496 + data[at + 1] % 32, z = 496 + data[at + 2] % 32;
        if(wrap) {
            x %= 512;
            z %= 512;
        }
        int y = data[at + 3] % (wrap ? 16 : 80);
        uint32_t color = colors[op >> 3 & 3];
        bool inside = x < 512 && z < 512 && y < 64;
        switch(op & 7) {
            case 0:
            case 1: map_set_block(x, y, z, color); break;
            case 2: map_remove_block(x, y, z); break;
            case 3:
            case 4: {
                // A removal outside the map changes nothing by itself, but its hole may still have
                // neighbours inside the map, which may then fall.
                map_remove_block(x, y, z);
                if(!inside)
                    check_step(false);
                collapse_check_neighbours(x, y, z);
                size_t n = collapse_queued();
                for(size_t i = 0; i < n; i++)
                    collapse_step();
                groups.clear();
                collapse_take_groups(groups);
                for(const FallingGroup& g : groups) {
                    REQUIRE(g.block_count == (int)g.blocks.size());
                    for(const FallingBlock& b : g.blocks)
                        REQUIRE(!solid(falling_key_x(b.key), falling_key_y(b.key), falling_key_z(b.key)));
                }
                // Nothing next to the hole floats any more.
                if(inside) {
                    const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
                    for(const auto& o : d) {
                        int nx = x + o[0], ny = y + o[1], nz = z + o[2];
                        if(nx < 0 || nx >= 512 || nz < 0 || nz >= 512 || ny < 2 || ny >= 64 || !solid(nx, ny, nz))
                            continue;
                        static std::vector<uint32_t> keys;
                        REQUIRE(!collapse_find_group(nx, ny, nz, world_map_generation.load(), keys));
                    }
                }
                check_step(true);
                continue;
            }
            case 5:
                // Occlusion changes what a chunk reads and so which chunks an edit marks.
                settings.ambient_occlusion = !settings.ambient_occlusion;
                continue;
            case 6: {
                // Collapse work for the old map, then a new map: the work must not touch it. The
                // new map is the pristine one, or one just like the old, where the old work would
                // still find its groups.
                map_remove_block(x, y, z);
                collapse_check_neighbours(x, y, z);
                check_step(inside);
                if(op & 0x08) {
                    std::unique_lock lock(world_map_lock);
                    world_map_replaced();
                } else {
                    reset_world();
                    replaced = true;
                }
                size_t n = collapse_queued();
                for(size_t i = 0; i < n; i++)
                    collapse_step();
                groups.clear();
                REQUIRE(collapse_take_groups(groups) == 0);
                // Nothing changed and nothing was marked; outside the area, checked at the end.
                check_step(false);
                continue;
            }
            default: map_set_block(x, y, z, color); break;
        }
        check_step(inside);
    }
    if(replaced) {
        std::shared_lock lock(world_map_lock);
        REQUIRE(outside_area_is_pristine(world_map));
    }
    return 0;
}
