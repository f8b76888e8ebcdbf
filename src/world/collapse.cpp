#include "world/collapse.h"

#include "core/channel.h"
#include "core/minheap.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/world.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

// Blocks handled per hold of the map lock: long enough to keep locking cheap, short enough that
// block edits on the main thread never wait long.
constexpr int COLLAPSE_BATCH = 256;

// A finished group and the map it was cut from.
struct PostedGroup {
    uint64_t generation;
    FallingGroup group;
};

struct CollapseModule {
    Channel<CollapseRequest> requests{16};
    std::mutex results_mutex;
    std::vector<PostedGroup> results;
    std::thread thread;
};

// Lives until the process ends: the collapse thread blocks on the queue for ever, and destroying
// a condition variable that has waiters would hang.
CollapseModule& module() {
    static CollapseModule& m = *std::make_unique<CollapseModule>().release();
    return m;
}

// Caller holds the map lock.
bool inside(const VoxelMap& map, int x, int y, int z) {
    return x >= 0 && x < map.size_x && z >= 0 && z < map.size_y && y >= 0 && y < map.size_z;
}

bool solid(const VoxelMap& map, int x, int y, int z) {
    return vxl_is_solid(map, x, z, map.size_z - 1 - y);
}

// One bit per block of the map: the blocks the current fill has reached.
struct Visited {
    std::vector<uint64_t> bits;
    int size_x = 0, size_y = 0, size_z = 0;

    void fit(const VoxelMap& map) {
        size_t n = ((size_t)map.size_x * map.size_y * map.size_z + 63) / 64;
        if(bits.size() < n)
            bits.assign(n, 0);
        size_x = map.size_x;
        size_y = map.size_y;
        size_z = map.size_z;
    }
    size_t index(int x, int y, int z) const { return ((size_t)z * size_x + x) * size_z + y; }
    bool test(int x, int y, int z) const {
        size_t i = index(x, y, z);
        return bits[i >> 6] >> (i & 63) & 1;
    }
    void set(int x, int y, int z, bool on) {
        size_t i = index(x, y, z);
        if(on)
            bits[i >> 6] |= 1ull << (i & 63);
        else
            bits[i >> 6] &= ~(1ull << (i & 63));
    }
    void clear(const std::vector<uint32_t>& keys) {
        for(uint32_t k : keys)
            set(falling_key_x(k), falling_key_y(k), falling_key_z(k), false);
    }
};

Visited& visited() {
    thread_local Visited v;
    return v;
}

constexpr int NEIGHBOURS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Face order and light of a group's faces: -x, +x, bottom, top, -z, +z.
constexpr int FACE_OFFSETS[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
constexpr float GROUP_FACE_FACTOR[6] = {0.9f, 0.8f, 0.5f, 1.0f, 0.7f, 0.6f};

void build_mesh(FallingGroup& g, Visited& member) {
    tesselator_create_float(g.tesselator, false);
    for(const FallingBlock& b : g.blocks) {
        int x = falling_key_x(b.key), y = falling_key_y(b.key), z = falling_key_z(b.key);
        int r = b.color & 0xFF, gr = b.color >> 8 & 0xFF, bl = b.color >> 16 & 0xFF;
        for(int f = 0; f < 6; f++) {
            int nx = x + FACE_OFFSETS[f][0], ny = y + FACE_OFFSETS[f][1], nz = z + FACE_OFFSETS[f][2];
            bool in_group = nx >= 0 && nx < member.size_x && nz >= 0 && nz < member.size_y && ny >= 0 &&
                            ny < member.size_z && member.test(nx, ny, nz);
            if(in_group)
                continue;
            float k = GROUP_FACE_FACTOR[f];
            tesselator_set_color(g.tesselator, tesselator_rgba((int)(r * k), (int)(gr * k), (int)(bl * k), 0xCC));
            tesselator_add_cube_face_float(g.tesselator, f, x - g.pivot[0], y - g.pivot[1], z - g.pivot[2], 1);
        }
    }
}

} // namespace

void collapse_init() {
    CollapseModule& m = module();
    if(m.thread.joinable())
        return;
    m.thread = std::thread([] {
        while(collapse_step()) {
        }
    });
}

void collapse_shutdown(bool drop_queued) {
    CollapseModule& m = module();
    if(!m.thread.joinable())
        return;
    if(drop_queued) {
        CollapseRequest r;
        while(m.requests.try_pop(r)) {
        }
    }
    CollapseRequest stop;
    stop.stop = true;
    m.requests.push(stop);
    m.thread.join();
}

void collapse_request(int x, int y, int z) {
    CollapseRequest r{x, y, z, world_map_generation.load(std::memory_order_acquire)};
    module().requests.push(r);
}

void collapse_check_neighbours(int x, int y, int z) {
    static constexpr int ORDER[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    for(const auto& d : ORDER) {
        // Wide arithmetic: coordinates come from the network and may sit at the ends of int.
        int64_t nx = (int64_t)x + d[0], ny = (int64_t)y + d[1], nz = (int64_t)z + d[2];
        // Heights 0 and 1 are always supported; a request there would be skipped anyway.
        if(d[1] < 0 && y <= 2)
            continue;
        CollapseRequest r;
        {
            std::shared_lock lock(world_map_lock);
            if(nx < 0 || nx >= world_map.size_x || nz < 0 || nz >= world_map.size_y || ny < 0 ||
               ny >= world_map.size_z || !solid(world_map, (int)nx, (int)ny, (int)nz))
                continue;
            r = {(int)nx, (int)ny, (int)nz, world_map_generation.load(std::memory_order_acquire)};
        }
        module().requests.push(r);
    }
}

size_t collapse_queued() {
    return module().requests.count();
}

bool collapse_find_group(int x, int y, int z, uint64_t generation, std::vector<uint32_t>& keys) {
    keys.clear();
    Visited& seen = visited();
    MinHeap heap;
    std::shared_lock lock(world_map_lock);
    const VoxelMap& map = world_map;
    auto abandon = [&] {
        seen.clear(keys);
        keys.clear();
        return false;
    };
    if(world_map_generation.load(std::memory_order_acquire) != generation || !inside(map, x, y, z) ||
       !solid(map, x, y, z))
        return false;
    seen.fit(map);
    seen.set(x, y, z, true);
    keys.push_back(falling_key(x, y, z));
    heap.push(falling_key(x, y, z));
    int budget = COLLAPSE_BATCH;
    while(!heap.empty()) {
        if(--budget == 0) {
            // Let writers in; the map may be replaced meanwhile.
            lock.unlock();
            lock.lock();
            if(world_map_generation.load(std::memory_order_acquire) != generation || map.size_x != seen.size_x ||
               map.size_y != seen.size_y || map.size_z != seen.size_z)
                return abandon();
            budget = COLLAPSE_BATCH;
        }
        uint32_t key = heap.pop();
        int bx = falling_key_x(key), by = falling_key_y(key), bz = falling_key_z(key);
        if(by <= 1)
            return abandon();
        for(const auto& d : NEIGHBOURS) {
            int nx = bx + d[0], ny = by + d[1], nz = bz + d[2];
            if(!inside(map, nx, ny, nz) || seen.test(nx, ny, nz) || !solid(map, nx, ny, nz))
                continue;
            seen.set(nx, ny, nz, true);
            uint32_t k = falling_key(nx, ny, nz);
            keys.push_back(k);
            heap.push(k);
        }
    }
    seen.clear(keys);
    return true;
}

bool collapse_process(const CollapseRequest& request) {
    if(request.stop || request.y < 2)
        return false;
    std::vector<uint32_t> keys;
    if(!collapse_find_group(request.x, request.y, request.z, request.generation, keys))
        return false;

    FallingGroup g;
    g.blocks.resize(keys.size());
    for(size_t i = 0; i < keys.size(); i++)
        g.blocks[i].key = keys[i];
    // Colours first, then the cut, each under the lock in batches and only on the map the fill
    // ran on: a block placed meanwhile does not stop the cut, a new map does.
    for(size_t from = 0; from < keys.size(); from += COLLAPSE_BATCH) {
        std::shared_lock lock(world_map_lock);
        if(world_map_generation.load(std::memory_order_acquire) != request.generation)
            return false;
        size_t to = std::min(keys.size(), from + COLLAPSE_BATCH);
        for(size_t i = from; i < to; i++) {
            uint32_t k = keys[i];
            uint32_t c = vxl_get_color(world_map, falling_key_x(k), falling_key_z(k),
                                       world_map.size_z - 1 - falling_key_y(k));
            g.blocks[i].color = map_color_swap(c & 0xFFFFFF);
        }
    }
    for(size_t from = 0; from < keys.size(); from += COLLAPSE_BATCH) {
        std::unique_lock lock(world_map_lock);
        if(world_map_generation.load(std::memory_order_acquire) != request.generation)
            return false;
        size_t to = std::min(keys.size(), from + COLLAPSE_BATCH);
        for(size_t i = from; i < to; i++) {
            uint32_t k = keys[i];
            vxl_remove_block(world_map, falling_key_x(k), falling_key_z(k), world_map.size_z - 1 - falling_key_y(k));
        }
    }
    // One mark per column is enough: marks depend on the column only.
    std::vector<uint32_t> columns(keys.size());
    for(size_t i = 0; i < keys.size(); i++)
        columns[i] = keys[i] >> 8;
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    for(uint32_t c : columns)
        chunk_mark_block((int)(c & 0xFFF), (int)(c >> 12));

    double sum[3] = {0, 0, 0};
    for(uint32_t k : keys) {
        sum[0] += falling_key_x(k);
        sum[1] += falling_key_y(k);
        sum[2] += falling_key_z(k);
    }
    double n = (double)keys.size();
    for(int a = 0; a < 3; a++) {
        g.pivot[a] = (float)(sum[a] / n + 0.5);
        g.position[a] = g.pivot[a];
    }
    g.block_count = (int)keys.size();
    g.spin = rand() % 4;

    Visited& member = visited();
    for(uint32_t k : keys)
        member.set(falling_key_x(k), falling_key_y(k), falling_key_z(k), true);
    build_mesh(g, member);
    member.clear(keys);

    CollapseModule& m = module();
    std::lock_guard guard(m.results_mutex);
    m.results.push_back({request.generation, std::move(g)});
    return true;
}

bool collapse_step() {
    CollapseRequest r = module().requests.pop();
    if(r.stop)
        return false;
    collapse_process(r);
    return true;
}

size_t collapse_take_groups(std::vector<FallingGroup>& out) {
    CollapseModule& m = module();
    std::vector<PostedGroup> batch;
    {
        std::lock_guard guard(m.results_mutex);
        batch.swap(m.results);
    }
    // A group finished just as the map was replaced belongs to the old map: it must not fall
    // through the new one.
    const uint64_t now = world_map_generation.load(std::memory_order_acquire);
    size_t taken = 0;
    for(PostedGroup& p : batch)
        if(p.generation == now) {
            out.push_back(std::move(p.group));
            taken++;
        }
    return taken;
}
