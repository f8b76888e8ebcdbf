// Random block edits and collapse checks on the live map around its wrapping corner, checking
// after every step that
// - the map keeps its rule: a solid block has a colour entry exactly when it is exposed;
// - every chunk whose mesh the step changed was marked for meshing;
// - edits outside the map change nothing and mark nothing;
// - after the collapse check of a removed block, none of its solid neighbours floats;
// - collapse work queued before the map was replaced leaves the new map untouched.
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

// The chunks around the corner (x and y chunk 30, 31, 0, 1): every column the steps edit lies in
// the middle four, so every chunk a step can change is among these.
constexpr int WATCH[4] = {30, 31, 0, 1};

struct Meshes {
    std::vector<uint32_t> data[16];
};

// Meshes the watched chunks; with a column given, only the 3 x 3 chunks around its chunk (no
// other chunk reads it).
void mesh_watched(Meshes& out, int column_x = -1, int column_y = -1) {
    ChunkSnapshot s;
    Tesselator t;
    for(int j = 0; j < 4; j++)
        for(int i = 0; i < 4; i++) {
            if(column_x >= 0) {
                int dx = (WATCH[i] - column_x / 16 + 32) % 32, dy = (WATCH[j] - column_y / 16 + 32) % 32;
                if((dx > 1 && dx < 31) || (dy > 1 && dy < 31))
                    continue;
            }
            {
                std::shared_lock lock(world_map_lock);
                chunk_snapshot_take(world_map, s, WATCH[i], WATCH[j]);
            }
            tesselator_create(t, false);
            int h = mesh_chunk(s, t, {false, settings.ambient_occlusion != 0});
            // Colours, vertices, max height and tile, as one block of words.
            std::vector<uint32_t>& d = out.data[j * 4 + i];
            size_t colors = (size_t)t.quad_count * 4, vertex_words = (size_t)t.quad_count * 6;
            d.assign(colors + vertex_words + 1 + 256, 0);
            memcpy(d.data(), t.colors.data(), colors * 4);
            memcpy(d.data() + colors, t.vertices.data(), vertex_words * 4);
            d[colors + vertex_words] = (uint32_t)h;
            mesh_chunk_tile(s, d.data() + colors + vertex_words + 1);
        }
}

// The pending chunks, taken by flushing them into jobs and popping those.
std::vector<int> take_marks() {
    chunk_queue_pending();
    std::vector<int> marks;
    ChunkJob job;
    while(chunk_try_pop_job(job))
        marks.push_back(job.y * 32 + job.x);
    return marks;
}

bool has_entry(const VoxelMap& map, int x, int y, int z) {
    uint32_t key = vxl_key(x, y, z);
    auto v = map.chunks[vxl_chunk_index(map, x, y)].view();
    auto it = std::lower_bound(v.begin(), v.end(), key, [](const VxlEntry& e, uint32_t k) { return e.key < k; });
    return it != v.end() && it->key == key;
}

bool exposed(const VoxelMap& m, int x, int y, int z) {
    return z == 0 || !vxl_is_solid(m, x, y, z - 1) || (z + 1 < m.size_z && !vxl_is_solid(m, x, y, z + 1)) ||
           !vxl_is_solid(m, x + 1, y, z) || !vxl_is_solid(m, x - 1, y, z) || !vxl_is_solid(m, x, y + 1, z) ||
           !vxl_is_solid(m, x, y - 1, z);
}

// The map's rule over columns x0 .. x0 + w - 1, y0 .. y0 + h - 1 (wrapping).
void check_rule(int x0, int y0, int w, int h) {
    std::shared_lock lock(world_map_lock);
    // Air has no entry (checked for the corner's chunks at once); each solid block has one
    // exactly when it is exposed.
    for(int cy : WATCH)
        for(int cx : WATCH)
            for(const VxlEntry& e : world_map.chunks[cy * 32 + cx].view())
                REQUIRE(vxl_is_solid(world_map, e.key >> 8 & 0xFFF, e.key >> 20, e.key & 0xFF));
    for(int dy = 0; dy < h; dy++)
        for(int dx = 0; dx < w; dx++) {
            int x = vxl_wrap(x0 + dx, 512), y = vxl_wrap(y0 + dy, 512);
            uint64_t bits = vxl_column(world_map, x, y)[0];
            for(; bits; bits &= bits - 1) {
                int z = __builtin_ctzll(bits);
                REQUIRE(has_entry(world_map, x, y, z) == exposed(world_map, x, y, z));
            }
        }
    for(int cy : WATCH)
        for(int cx : WATCH) {
            auto v = world_map.chunks[cy * 32 + cx].view();
            for(size_t i = 1; i < v.size(); i++)
                REQUIRE(v[i - 1].key < v[i].key);
        }
}

bool solid(int x, int y, int z) {
    std::shared_lock lock(world_map_lock);
    return vxl_is_solid(world_map, x, z, 63 - y);
}

const VoxelMap& pristine() {
    static VoxelMap m = [] {
        VoxelMap map;
        REQUIRE(vxl_create(map, 512, 512, 64));
        // Ground at heights 0 and 1 under the corner, so that structures can stand, and nothing
        // elsewhere in the watched chunks, so that meshing them stays quick.
        for(int y = -32; y < 32; y++)
            for(int x = -32; x < 32; x++) {
                if(x >= -6 && x < 6 && y >= -6 && y < 6)
                    vxl_set_block(map, vxl_wrap(x, 512), vxl_wrap(y, 512), 62, 0x305030);
                else
                    vxl_remove_block(map, vxl_wrap(x, 512), vxl_wrap(y, 512), 63);
            }
        return map;
    }();
    return m;
}

// Only the corner the steps can reach changes (edits land in columns 496 .. 527 both ways, groups
// hold only blocks connected to them), so only its columns and its 4 x 4 chunks are put back: a
// copy of the whole 2 MiB map per input would cost most of the run.
void reset_world() {
    std::unique_lock lock(world_map_lock);
    static bool whole = true;
    const VoxelMap& p = pristine();
    if(whole) {
        world_map = p;
        whole = false;
    } else {
        for(int y = -32; y < 32; y++)
            for(int x = -32; x < 32; x++) {
                size_t at = (size_t)(vxl_wrap(x, 512) + 512 * vxl_wrap(y, 512)) * p.column_words;
                for(int w = 0; w < p.column_words; w++)
                    world_map.geometry[at + w] = p.geometry[at + w];
            }
        for(int cy : WATCH)
            for(int cx : WATCH)
                world_map.chunks[cy * 32 + cx] = p.chunks[cy * 32 + cx];
    }
    world_map_replaced();
}

// A fingerprint (FNV-1a) of the solidity words and colour entries of the corner's columns and chunks.
uint64_t corner_words() {
    std::shared_lock lock(world_map_lock);
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for(int y = -32; y < 32; y++)
        for(int x = -32; x < 32; x++)
            mix(vxl_column(world_map, vxl_wrap(x, 512), vxl_wrap(y, 512))[0]);
    for(int cy : WATCH)
        for(int cx : WATCH)
            for(const VxlEntry& e : world_map.chunks[cy * 32 + cx].view())
                mix((uint64_t)e.key << 32 | e.color);
    return h;
}

// The meshes of the pristine corner, made once per occlusion setting.
const Meshes& pristine_meshes() {
    static Meshes cached[2];
    static bool made[2] = {false, false};
    int ao = settings.ambient_occlusion != 0;
    if(!made[ao]) {
        mesh_watched(cached[ao]);
        made[ao] = true;
    }
    return cached[ao];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        log_level = LOG_ERROR;
        return true;
    }();
    (void)once;
    reset_world();
    take_marks();
    std::vector<FallingGroup> groups;
    collapse_take_groups(groups);
    settings.ambient_occlusion = 0;

    // Meshes are compared when the occlusion setting or the map changes and at the end, not after
    // every step (meshing is most of a run's cost): each chunk that changed since the last
    // comparison must be among the chunks marked since then.
    Meshes before = pristine_meshes(), after;
    std::vector<int> marked_since;
    auto compare = [&] {
        mesh_watched(after);
        for(int j = 0; j < 4; j++)
            for(int i = 0; i < 4; i++) {
                if(before.data[j * 4 + i] == after.data[j * 4 + i])
                    continue;
                int index = WATCH[j] * 32 + WATCH[i];
                bool marked = std::find(marked_since.begin(), marked_since.end(), index) != marked_since.end();
                if(!marked)
                    fprintf(stderr, "fuzz_edits: chunk %d,%d changed without a mark\n", WATCH[i], WATCH[j]);
                REQUIRE(marked);
            }
        std::swap(before, after);
        marked_since.clear();
    };
    bool collapsed = false;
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
        // An edit outside the map could only land in the corner by wrapping: that is what to watch.
        uint64_t window_before = 0;
        if(!inside)
            window_before = corner_words();
        switch(op & 7) {
            case 0:
            case 1: map_set_block(x, y, z, color); break;
            case 2: map_remove_block(x, y, z); break;
            case 3:
            case 4: {
                collapsed = true;
                map_remove_block(x, y, z);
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
                        std::vector<uint32_t> keys;
                        REQUIRE(!collapse_find_group(nx, ny, nz, world_map_generation.load(), keys));
                    }
                }
                break;
            }
            case 5:
                // Occlusion changes meshes without an edit: compare from the new setting on.
                {
                    std::vector<int> m = take_marks();
                    marked_since.insert(marked_since.end(), m.begin(), m.end());
                }
                compare();
                settings.ambient_occlusion = !settings.ambient_occlusion;
                take_marks();
                mesh_watched(before);
                continue;
            case 6: {
                // Collapse work for the old map, then a new map: the work must not touch it.
                {
                    std::vector<int> m = take_marks();
                    marked_since.insert(marked_since.end(), m.begin(), m.end());
                }
                compare();
                map_remove_block(x, y, z);
                collapse_check_neighbours(x, y, z);
                reset_world();
                size_t n = collapse_queued();
                for(size_t i = 0; i < n; i++)
                    collapse_step();
                groups.clear();
                REQUIRE(collapse_take_groups(groups) == 0);
                {
                    std::shared_lock lock(world_map_lock);
                    REQUIRE(world_map.geometry == pristine().geometry);
                }
                // Everything may have changed: start the comparison afresh.
                take_marks();
                before = pristine_meshes();
                continue;
            }
            default: map_set_block(x, y, z, color); break;
        }
        std::vector<int> marks = take_marks();
        if(!inside) {
            REQUIRE(corner_words() == window_before);
            REQUIRE(marks.empty());
        }
        marked_since.insert(marked_since.end(), marks.begin(), marks.end());
        if(inside)
            check_rule(x - 1, z - 1, 3, 3);
    }
    compare();
    // Groups cut out anywhere in the watched area: check all of it once.
    if(collapsed)
        check_rule(492, 492, 40, 40);
    return 0;
}
