// The greedy mesher against another binary greedy mesher, per column, in one run: both mesh the
// same map, ours in its 16 x 16 chunks from their snapshots, the other in tiles of 62 x 62
// columns of 62 blocks (its own size, one voxel of padding around) from a 64^3 byte array of
// block types and its 64 x 64 column words. Neither side is timed while its input is copied in:
// ours from a copy of the chunk's snapshot (so the colours are built from the map's colour
// entries inside the timed call), the other from a copy of its filled arrays.
//
// The other mesher is not part of the repository: configure with
// -DGLINTMOOR_PEER_MESHER=/path/to/header.h, a header that defines
//     size_t peer_mesh(const uint8_t* voxels, const uint64_t* opaque, uint64_t* quads);
// with voxels [y][x][z] (z fastest) and opaque[y * 64 + x] bit z, returning the quads written.
// Without it only our side runs.
#include "bench_maps.h"

#include "world/mesh.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef GLINTMOOR_PEER_MESHER
#include GLINTMOOR_PEER_MESHER
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PEER_TILE = 62, PEER_PADDED = 64, PEER_TILES = 512 / PEER_TILE; // 8 x 8 tiles, 496 x 496 columns

struct PeerTile {
    std::vector<uint8_t> voxels = std::vector<uint8_t>((size_t)PEER_PADDED * PEER_PADDED * PEER_PADDED);
    std::vector<uint64_t> opaque = std::vector<uint64_t>((size_t)PEER_PADDED * PEER_PADDED);
};

// Padded z 1 .. 62 are map z 0 .. 61; padded z 0 is air above the map, 63 map z 62. Block types
// are the tile's colours numbered as they are met (types past 255 fold onto earlier ones, which
// only lets the other mesher merge more); blocks without a colour entry are type 1.
[[maybe_unused]] PeerTile make_peer_tile(const VoxelMap& map, int tx, int ty, int& folded) {
    PeerTile t;
    std::unordered_map<uint32_t, uint8_t> types;
    int next = 2;
    for(int py = 0; py < PEER_PADDED; py++)
        for(int px = 0; px < PEER_PADDED; px++) {
            int x = vxl_wrap(tx * PEER_TILE - 1 + px, map.size_x), y = vxl_wrap(ty * PEER_TILE - 1 + py, map.size_y);
            uint64_t bits = 0;
            for(int pz = 1; pz < PEER_PADDED; pz++) {
                int z = pz - 1;
                if(!vxl_is_solid(map, x, y, z))
                    continue;
                bits |= 1ull << pz;
                uint32_t color = vxl_get_color(map, x, y, z);
                uint8_t type = 1;
                if(color) {
                    auto [it, fresh] = types.try_emplace(color, (uint8_t)0);
                    if(fresh) {
                        if(next > 255)
                            folded++;
                        it->second = (uint8_t)(next > 255 ? 2 + next % 254 : next);
                        next++;
                    }
                    type = it->second;
                }
                t.voxels[((size_t)py * PEER_PADDED + px) * PEER_PADDED + pz] = type;
            }
            t.opaque[(size_t)py * PEER_PADDED + px] = bits;
        }
    return t;
}

struct PeerBenchMap {
    std::vector<std::unique_ptr<ChunkSnapshot>> snapshots;
    std::vector<PeerTile> tiles;
    int folded = 0;
    bool ok = false;
};

const PeerBenchMap& peer_bench_map(int kind) {
    return bench_map_derived<PeerBenchMap>(kind, [](const BenchMapData& data, PeerBenchMap& out) {
        out.snapshots = bench_chunk_snapshots(data.map);
#ifdef GLINTMOOR_PEER_MESHER
        for(int ty = 0; ty < PEER_TILES; ty++)
            for(int tx = 0; tx < PEER_TILES; tx++)
                out.tiles.push_back(make_peer_tile(data.map, tx, ty, out.folded));
#endif
        out.ok = true;
    });
}

// Counters: ns per column of ours (`ours`), of ours with the snapshot taken from the live map
// (`ours_taken`), of the other (`peer`), and `ratio` = ours / peer, all from the same iterations.
void bench_mesh_vs_peer(benchmark::State& state, int kind) {
    const PeerBenchMap& m = peer_bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    const VoxelMap& map = bench_map_data(kind).map;
    auto fresh = std::make_unique<ChunkSnapshot>();
    std::vector<MeshQuad> out;
    out.reserve(1 << 16);
    PeerTile work;
    std::vector<uint64_t> peer_quads((size_t)PEER_TILE * PEER_TILE * PEER_TILE * 6);
    Clock::duration ours{}, taken{}, peer{};
    size_t our_quads = 0, other_quads = 0;
    for(auto _ : state) {
        Clock::duration round{};
        our_quads = 0;
        for(const auto& s : m.snapshots) {
            fresh->chunk_x = s->chunk_x;
            fresh->chunk_y = s->chunk_y;
            fresh->valid = s->valid;
            memcpy(fresh->columns, s->columns, sizeof(s->columns));
            fresh->entries.assign(s->entries.begin(), s->entries.end());
            out.clear();
            auto start = Clock::now();
            benchmark::DoNotOptimize(mesh_chunk_quads(*fresh, out, MeshOptions{true, false}));
            round += Clock::now() - start;
            our_quads += out.size();
        }
        ours += round;
        // The whole chunk job's meshing: the snapshot taken from the map, then meshed.
        auto start = Clock::now();
        for(const auto& s : m.snapshots) {
            chunk_snapshot_take(map, *fresh, s->chunk_x, s->chunk_y);
            out.clear();
            benchmark::DoNotOptimize(mesh_chunk_quads(*fresh, out, MeshOptions{true, false}));
        }
        taken += Clock::now() - start;
        Clock::duration other{};
#ifdef GLINTMOOR_PEER_MESHER
        other_quads = 0;
        for(const PeerTile& t : m.tiles) {
            memcpy(work.voxels.data(), t.voxels.data(), t.voxels.size());
            memcpy(work.opaque.data(), t.opaque.data(), t.opaque.size() * sizeof(uint64_t));
            auto begin = Clock::now();
            size_t n = peer_mesh(work.voxels.data(), work.opaque.data(), peer_quads.data());
            other += Clock::now() - begin;
            benchmark::DoNotOptimize(peer_quads.data());
            other_quads += n;
        }
        peer += other;
#endif
        state.SetIterationTime(std::chrono::duration<double>(round + other).count());
    }
    auto per_column = [&](Clock::duration d, double columns) {
        return std::chrono::duration<double, std::nano>(d).count() / ((double)state.iterations() * columns);
    };
    const double our_columns = (double)m.snapshots.size() * 256,
                 peer_columns = (double)m.tiles.size() * PEER_TILE * PEER_TILE;
    state.counters["ours"] = per_column(ours, our_columns);
    state.counters["ours_taken"] = per_column(taken, our_columns);
    state.counters["quads"] = (double)our_quads;
    if(!m.tiles.empty()) {
        state.counters["peer"] = per_column(peer, peer_columns);
        state.counters["ratio"] = per_column(ours, our_columns) / per_column(peer, peer_columns);
        state.counters["ratio_taken"] = per_column(taken, our_columns) / per_column(peer, peer_columns);
        state.counters["peer_quads"] = (double)other_quads;
        state.counters["folded_types"] = m.folded;
    }
}

} // namespace

static void register_peer() {
    for(int kind = 0; kind < BENCH_MAP_COUNT; kind++)
        benchmark::RegisterBenchmark((std::string("mesh_vs_peer/") + BENCH_MAP_NAMES[kind]).c_str(), bench_mesh_vs_peer,
                                     kind)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}
[[maybe_unused]] const int registered_peer = (register_peer(), 0);
