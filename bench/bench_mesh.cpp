// Chunk meshing per chunk (plain, plain with ambient occlusion, greedy) over all 1024 chunks of a
// map, single-threaded, a full rebuild through the worker pool with 1, 2, 4 and 8 workers, and the
// same jobs of a full rebuild run one after another without the pool.
// Each runs on the four maps of bench_maps.h.
#include "bench_maps.h"

#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "world/chunk.h"
#include "world/mesh.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

struct MeshBenchMap {
    const VoxelMap* map = nullptr;
    std::vector<std::unique_ptr<ChunkSnapshot>> snapshots;
    bool ok = false;
};

const MeshBenchMap& bench_map(int kind) {
    static MeshBenchMap maps[BENCH_MAP_COUNT];
    static bool made[BENCH_MAP_COUNT];
    MeshBenchMap& out = maps[kind];
    if(made[kind])
        return out;
    made[kind] = true;
    const BenchMapData& data = bench_map_data(kind);
    if(!data.ok)
        return out;
    out.map = &data.map;
    for(int cy = 0; cy < 32; cy++)
        for(int cx = 0; cx < 32; cx++) {
            auto s = std::make_unique<ChunkSnapshot>();
            chunk_snapshot_take(data.map, *s, cx, cy);
            out.snapshots.push_back(std::move(s));
        }
    out.ok = true;
    return out;
}

void bench_mesh(benchmark::State& state, int kind, MeshOptions options) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    Tesselator t;
    tesselator_create(t, false);
    size_t quads = 0;
    for(auto _ : state) {
        quads = 0;
        for(const auto& s : m.snapshots) {
            tesselator_clear(t);
            benchmark::DoNotOptimize(mesh_chunk(*s, t, options));
            quads += t.quad_count;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)m.snapshots.size());
    // Seconds per chunk (printed with an SI prefix: 15u is 15 microseconds).
    state.counters["per_chunk"] = benchmark::Counter((double)state.iterations() * (double)m.snapshots.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["quads"] = (double)quads;
}

void bench_snapshot(benchmark::State& state, int kind) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    ChunkSnapshot s;
    for(auto _ : state)
        for(int c = 0; c < 1024; c++) {
            chunk_snapshot_take(*m.map, s, c % 32, c / 32);
            benchmark::DoNotOptimize(s.columns[0]);
        }
    state.counters["per_chunk"] = benchmark::Counter((double)state.iterations() * 1024,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// From chunk_rebuild_all to the last result taken, with the plain mesher.
void bench_rebuild(benchmark::State& state, int kind) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    {
        std::unique_lock lock(world_map_lock);
        world_map = *m.map;
        world_map_replaced();
    }
    int saved_level = log_level;
    log_level = LOG_WARN;
    chunk_workers_start((int)state.range(0));
    log_level = saved_level;
    std::vector<ChunkResult> results;
    size_t taken = 0;
    for(auto _ : state) {
        chunk_rebuild_all();
        taken = 0;
        while(chunk_jobs_outstanding() > 0) {
            results.clear();
            size_t n = chunk_take_results(results);
            taken += n;
            if(!n)
                (void)chunk_wait_results(std::chrono::milliseconds(10));
        }
        results.clear();
        taken += chunk_take_results(results);
    }
    chunk_workers_stop();
    state.counters["meshes_used"] = (double)taken;
}

// The same jobs as a full rebuild, meshed one after another on this thread without the pool: the
// floor that a one-worker rebuild is measured against.
void bench_rebuild_loop(benchmark::State& state, int kind) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    {
        std::unique_lock lock(world_map_lock);
        world_map = *m.map;
        world_map_replaced();
    }
    std::vector<ChunkResult> results;
    size_t taken = 0;
    for(auto _ : state) {
        chunk_rebuild_all();
        ChunkJob job;
        while(chunk_try_pop_job(job))
            chunk_post_result(chunk_mesh_job(job));
        results.clear();
        taken = chunk_take_results(results);
    }
    state.counters["meshes_used"] = (double)taken;
}

} // namespace

static void register_all() {
    static const char* const names[BENCH_MAP_COUNT] = {"real", "generated", "flat", "dense"};
    for(int kind = 0; kind < BENCH_MAP_COUNT; kind++) {
        std::string map = names[kind];
        benchmark::RegisterBenchmark(("mesh_chunk/plain/" + map).c_str(), bench_mesh, kind, MeshOptions{false, false})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mesh_chunk/plain_ao/" + map).c_str(), bench_mesh, kind, MeshOptions{false, true})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mesh_chunk/greedy/" + map).c_str(), bench_mesh, kind, MeshOptions{true, false})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chunk_snapshot/" + map).c_str(), bench_snapshot, kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("rebuild_loop/" + map).c_str(), bench_rebuild_loop, kind)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("rebuild_all/" + map + "/workers").c_str(), bench_rebuild, kind)
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Arg(8)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}
[[maybe_unused]] const int registered = (register_all(), 0);
