/*
 * Builds each benchmark map on first request and keeps it for the rest of the run, as a voxel map
 * together with its vxl bytes. Benchmarks either read that cached entry or have it put into the
 * global world, and can cut a map into chunk snapshots. A map that could not be made stays cached
 * with `ok` false, so callers check that first.
 */
#include "bench_maps.h"

#include "mapgen.h"

#include "core/file.h"
#include "world/world.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

const char* const BENCH_MAP_NAMES[BENCH_MAP_COUNT] = {"real", "generated", "flat", "dense", "overhang"};

namespace {

BenchMapData make(int kind) {
    BenchMapData out;
    out.name = BENCH_MAP_NAMES[kind];
    switch(kind) {
        case BENCH_MAP_REAL: {
            const char* env = getenv("GLINTMOOR_BENCH_MAP");
            std::string path = env && *env ? env : std::string(__FILE__);
            // An empty variable counts as unset. The fallback swaps the file name for a relative
            // path: /a/bench/bench_maps.cpp gives /a/bench/../../shared/maps/hallway.vxl.
            if(!(env && *env))
                path = path.substr(0, path.rfind('/')) + "/../../shared/maps/hallway.vxl";
            auto file = file_try_load(path.c_str());
            if(!file)
                return out;
            out.vxl.assign(file->data(), file->data() + file->size());
            out.ok = vxl_create(out.map, 512, 512, 64, out.vxl.data(), out.vxl.size());
            if(!out.ok)
                fprintf(stderr, "bench: '%s' is not a complete map\n", path.c_str());
            return out;
        }
        case BENCH_MAP_GENERATED: out.ok = mapgen_generate(out.map, MAPGEN_DEFAULT_SEED); break;
        case BENCH_MAP_FLAT: out.ok = mapgen_flat(out.map); break;
        case BENCH_MAP_DENSE: out.ok = mapgen_dense(out.map, MAPGEN_DEFAULT_SEED); break;
        case BENCH_MAP_OVERHANG: out.ok = mapgen_overhang(out.map, MAPGEN_DEFAULT_SEED); break;
    }
    if(out.ok)
        out.vxl = vxl_encode(out.map);
    return out;
}

} // namespace

const BenchMapData& bench_map_data(int kind) {
    static BenchMapData maps[BENCH_MAP_COUNT];
    static bool made[BENCH_MAP_COUNT];
    if(!made[kind]) {
        maps[kind] = make(kind);
        // Set after a failure too, so a missing file is looked for only once.
        made[kind] = true;
    }
    return maps[kind];
}

// Returns null, with the world untouched, when the map is not available.
const char* bench_map_use(int kind) {
    const BenchMapData& data = bench_map_data(kind);
    if(!data.ok)
        return nullptr;
    std::unique_lock lock(world_map_lock);
    world_map = data.map;
    world_map_replaced();
    return data.name;
}

// Row by row: chunk (cx, cy) lands at index cy * 32 + cx, so (5, 2) is 69.
std::vector<std::unique_ptr<ChunkSnapshot>> bench_chunk_snapshots(const VoxelMap& map) {
    std::vector<std::unique_ptr<ChunkSnapshot>> out;
    for(int cy = 0; cy < 32; cy++)
        for(int cx = 0; cx < 32; cx++) {
            auto s = std::make_unique<ChunkSnapshot>();
            chunk_snapshot_take(map, *s, cx, cy);
            out.push_back(std::move(s));
        }
    return out;
}
