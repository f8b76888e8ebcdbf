// Chunk meshing per chunk (plain, plain with ambient occlusion, greedy) over all 1024 chunks of a
// map, single-threaded, and a full rebuild through the worker pool with 1, 2, 4 and 8 workers.
// The map comes from GLINTMOOR_BENCH_MAP (a 512 x 512 x 64 VXL file) or else from the generator.
#include "mapgen.h"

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
#include <vector>

namespace {

struct MeshBenchMap {
    VoxelMap map;
    std::vector<std::unique_ptr<ChunkSnapshot>> snapshots;
    bool ok = false;
};

const MeshBenchMap& bench_map() {
    static MeshBenchMap m = [] {
        MeshBenchMap out;
        const char* path = getenv("GLINTMOOR_BENCH_MAP");
        if(path && *path) {
            auto file = file_try_load(path);
            if(!file || !vxl_create(out.map, 512, 512, 64, file->data(), file->size())) {
                fprintf(stderr, "bench: cannot load GLINTMOOR_BENCH_MAP '%s'\n", path);
                return out;
            }
            fprintf(stderr, "bench: meshing map %s\n", path);
        } else {
            if(!mapgen_generate(out.map, MAPGEN_DEFAULT_SEED))
                return out;
            fprintf(stderr, "bench: meshing the generated map (seed %u)\n", MAPGEN_DEFAULT_SEED);
        }
        for(int cy = 0; cy < 32; cy++)
            for(int cx = 0; cx < 32; cx++) {
                auto s = std::make_unique<ChunkSnapshot>();
                chunk_snapshot_take(out.map, *s, cx, cy);
                out.snapshots.push_back(std::move(s));
            }
        out.ok = true;
        return out;
    }();
    return m;
}

void bench_mesh(benchmark::State& state, MeshOptions options) {
    const MeshBenchMap& m = bench_map();
    if(!m.ok) {
        state.SkipWithError("no map");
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

void bench_snapshot(benchmark::State& state) {
    const MeshBenchMap& m = bench_map();
    if(!m.ok) {
        state.SkipWithError("no map");
        return;
    }
    ChunkSnapshot s;
    for(auto _ : state)
        for(int c = 0; c < 1024; c++) {
            chunk_snapshot_take(m.map, s, c % 32, c / 32);
            benchmark::DoNotOptimize(s.columns[0]);
        }
    state.counters["per_chunk"] = benchmark::Counter((double)state.iterations() * 1024,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// From chunk_rebuild_all to the last result taken, with the plain mesher.
void bench_rebuild(benchmark::State& state) {
    const MeshBenchMap& m = bench_map();
    if(!m.ok) {
        state.SkipWithError("no map");
        return;
    }
    {
        std::unique_lock lock(world_map_lock);
        world_map = m.map;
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
            // Poll like a frame loop would, without fighting the workers for the result lock.
            if(!n)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        results.clear();
        taken += chunk_take_results(results);
    }
    chunk_workers_stop();
    state.counters["meshes_used"] = (double)taken;
}

} // namespace

BENCHMARK_CAPTURE(bench_mesh, plain, MeshOptions{false, false})->Name("mesh_chunk/plain")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_mesh, plain_ao, MeshOptions{false, true})
    ->Name("mesh_chunk/plain_ao")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_mesh, greedy, MeshOptions{true, false})->Name("mesh_chunk/greedy")->Unit(benchmark::kMillisecond);
BENCHMARK(bench_snapshot)->Name("chunk_snapshot")->Unit(benchmark::kMillisecond);
BENCHMARK(bench_rebuild)
    ->Name("rebuild_all/workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
