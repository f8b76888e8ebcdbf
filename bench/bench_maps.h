#pragma once
// The maps the map benchmarks run on: the shared real map (GLINTMOOR_BENCH_MAP, else hallway.vxl
// of the shared folder beside the repository; skipped when neither is there), the generator's map
// for seed 1, a flat one-colour map, a dense map of caves, ledges and bridges, and a map of mostly
// two-span columns under level decks with colours in large patches.
#include "world/mesh.h"
#include "world/vxl.h"

#include <cstdint>
#include <memory>
#include <vector>

enum BenchMapKind {
    BENCH_MAP_REAL,
    BENCH_MAP_GENERATED,
    BENCH_MAP_FLAT,
    BENCH_MAP_DENSE,
    BENCH_MAP_OVERHANG,
    BENCH_MAP_COUNT
};

// "real", "generated", "flat", "dense", "overhang": what benchmarks name their maps.
extern const char* const BENCH_MAP_NAMES[BENCH_MAP_COUNT];

struct BenchMapData {
    const char* name = "";
    VoxelMap map;
    std::vector<uint8_t> vxl; // the map's VXL image: the file as read, or the encoding of a made map
    bool ok = false;
};

// Made on first use and kept; `ok` is false when the map is not available.
const BenchMapData& bench_map_data(int kind);
// Copies the map into the game's world map (under its write lock) for benchmarks of what plays on
// it; returns the map's name, or null when it is not available.
const char* bench_map_use(int kind);

// What a benchmark derives from a map, made on its first use for that map and kept: `make(data,
// out)` fills it when the map is available; otherwise it stays as constructed.
template <typename T, typename Make> const T& bench_map_derived(int kind, Make make) {
    static T kept[BENCH_MAP_COUNT];
    static bool made[BENCH_MAP_COUNT];
    if(!made[kind]) {
        made[kind] = true;
        const BenchMapData& data = bench_map_data(kind);
        if(data.ok)
            make(data, kept[kind]);
    }
    return kept[kind];
}

// The snapshots of the map's 32 x 32 chunks, row by row, as chunk jobs take them.
std::vector<std::unique_ptr<ChunkSnapshot>> bench_chunk_snapshots(const VoxelMap& map);
