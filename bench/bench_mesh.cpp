// Chunk meshing per chunk (plain, plain with ambient occlusion, greedy) over all 1024 chunks of a
// map, single-threaded; greedy meshing of 2 x 2 chunk regions; a full rebuild through the worker
// pool with 1, 2, 4 and 8 workers, the same jobs of a full rebuild run one after another without
// the pool, and spread over 1 or 8 threads without the pool.
// Each runs on the four maps of bench_maps.h.
#include "bench_maps.h"

#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "world/chunk.h"
#include "world/mesh.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    return bench_map_derived<MeshBenchMap>(kind, [](const BenchMapData& data, MeshBenchMap& out) {
        out.map = &data.map;
        out.snapshots = bench_chunk_snapshots(data.map);
        out.ok = true;
    });
}

void bench_mesh(benchmark::State& state, int kind, MeshOptions options) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    // The packed quads a chunk job hands on (expanded to vertices only at upload).
    std::vector<MeshQuad> out;
    size_t quads = 0;
    for(auto _ : state) {
        quads = 0;
        for(const auto& s : m.snapshots) {
            out.clear();
            benchmark::DoNotOptimize(mesh_chunk_quads(*s, out, options));
            quads += out.size();
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)m.snapshots.size());
    // Seconds per chunk (printed with an SI prefix: 15u is 15 microseconds).
    state.counters["per_chunk"] = benchmark::Counter((double)state.iterations() * (double)m.snapshots.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["quads"] = (double)quads;
}

// The same, each chunk's snapshot copied into one working snapshot just before it is meshed, as a
// chunk job meshes the snapshot it has just taken: the mesher without the cache misses of walking
// 1024 snapshots. Only the meshing is timed.
void bench_mesh_fresh(benchmark::State& state, int kind, MeshOptions options) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    auto fresh = std::make_unique<ChunkSnapshot>();
    std::chrono::steady_clock::duration meshing{};
    std::vector<MeshQuad> out;
    size_t quads = 0;
    for(auto _ : state) {
        quads = 0;
        for(const auto& s : m.snapshots) {
            fresh->chunk_x = s->chunk_x;
            fresh->chunk_y = s->chunk_y;
            fresh->valid = s->valid;
            memcpy(fresh->columns, s->columns, sizeof(s->columns));
            fresh->entries.assign(s->entries.begin(), s->entries.end());
            out.clear();
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(mesh_chunk_quads(*fresh, out, options));
            meshing += std::chrono::steady_clock::now() - start;
            quads += out.size();
        }
        state.SetIterationTime(std::chrono::duration<double>(meshing).count());
        meshing = {};
    }
    state.counters["per_chunk"] = benchmark::Counter((double)state.iterations() * (double)m.snapshots.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["quads"] = (double)quads;
}

// The greedy mesher on 2 x 2 chunk regions (256 per map), merging across the chunk borders inside
// each; per_chunk divides by the 1024 chunks they cover.
void bench_mesh_region(benchmark::State& state, int kind) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    std::vector<std::unique_ptr<RegionSnapshot>> regions;
    for(int ry = 0; ry < 32 / MESH_REGION_CHUNKS; ry++)
        for(int rx = 0; rx < 32 / MESH_REGION_CHUNKS; rx++) {
            auto s = std::make_unique<RegionSnapshot>();
            region_snapshot_take(*m.map, *s, rx, ry);
            regions.push_back(std::move(s));
        }
    std::vector<MeshQuad> out;
    size_t quads = 0;
    for(auto _ : state) {
        quads = 0;
        for(const auto& s : regions) {
            out.clear();
            benchmark::DoNotOptimize(mesh_region_greedy(*s, out));
            quads += out.size();
        }
    }
    state.counters["per_chunk"] = benchmark::Counter((double)state.iterations() * 1024,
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

// Both rebuild benchmarks run the client's default mesher (plain, no ambient occlusion: the
// settings as built in and as shipped in config.ini) through the same code: chunk_rebuild_all
// queues one job per chunk, each job is chunk_mesh_job (the snapshot under the map's read lock,
// meshing, the result's arrays, the tile) and chunk_post_result, and the consumer takes the
// results 64 at a time with chunk_take_results and hands their arrays back with
// chunk_recycle_results, as the renderer does after uploading. rebuild_all times it from
// chunk_rebuild_all to the last result taken, the jobs run by the pool's workers while this thread
// waits in chunk_wait_results; rebuild_loop runs the same jobs one after another on this thread.

size_t take_and_recycle(std::vector<ChunkResult>& results) {
    size_t n = chunk_take_results(results);
    chunk_recycle_results(results);
    return n;
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// process_cpu: the CPU time of all the process's threads per rebuild. On a busy machine it tells
// the pool's own cost (the same for any worker count when the pool adds nothing) from time lost
// waiting for a core.
void rebuild_counters(benchmark::State& state, size_t taken, double cpu_start) {
    state.counters["process_cpu"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
    state.counters["meshes_used"] = (double)taken;
    state.counters["per_job"] = benchmark::Counter((double)state.iterations() * CHUNK_GRID * CHUNK_GRID,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bench_rebuild(benchmark::State& state, int kind) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    (void)bench_map_use(kind);
    int saved_level = log_level;
    log_level = LOG_WARN;
    chunk_workers_start((int)state.range(0));
    log_level = saved_level;
    std::vector<ChunkResult> results;
    size_t taken = 0;
    double cpu_start = process_cpu_seconds();
    for(auto _ : state) {
        chunk_rebuild_all();
        taken = 0;
        while(chunk_jobs_outstanding() > 0)
            if(chunk_wait_results(std::chrono::milliseconds(10)))
                taken += take_and_recycle(results);
    }
    rebuild_counters(state, taken, cpu_start);
    chunk_workers_stop();
}

// The floor that a one-worker rebuild is measured against: no pool, no waits, no second thread.
void bench_rebuild_loop(benchmark::State& state, int kind) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    (void)bench_map_use(kind);
    std::vector<ChunkResult> results;
    size_t taken = 0;
    double cpu_start = process_cpu_seconds();
    for(auto _ : state) {
        chunk_rebuild_all();
        taken = 0;
        ChunkJob job;
        for(int posted = 1; chunk_try_pop_job(job); posted++) {
            chunk_post_result(chunk_mesh_job(job));
            if(posted % 64 == 0)
                taken += take_and_recycle(results);
        }
        taken += take_and_recycle(results);
    }
    rebuild_counters(state, taken, cpu_start);
}

// The jobs of a full rebuild taken in order by N threads started beforehand through one atomic
// counter, each meshing with chunk_mesh_job and handing its results' arrays back, with no job
// queue, no locks around results and no consumer: how fast N cores of this machine mesh the map
// at all, the ceiling that rebuild_all with N workers is measured against. Timed from releasing
// the threads to the last one done.
void bench_rebuild_split(benchmark::State& state, int kind) {
    const MeshBenchMap& m = bench_map(kind);
    if(!m.ok) {
        state.SkipWithError("map not available");
        return;
    }
    (void)bench_map_use(kind);
    // The rebuild's jobs in its order; meshed once here so that nothing is left outstanding.
    std::vector<ChunkJob> jobs;
    chunk_rebuild_all();
    for(ChunkJob job; chunk_try_pop_job(job);)
        jobs.push_back(job);
    std::vector<ChunkResult> results;
    for(const ChunkJob& job : jobs)
        chunk_post_result(chunk_mesh_job(job));
    (void)take_and_recycle(results);

    const int n = (int)state.range(0);
    std::barrier start(n + 1), done(n + 1);
    std::atomic<bool> quit{false};
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for(int t = 0; t < n; t++)
        threads.emplace_back([&] {
            std::vector<ChunkResult> mine;
            for(;;) {
                start.arrive_and_wait();
                if(quit.load())
                    return;
                for(size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();) {
                    mine.push_back(chunk_mesh_job(jobs[i]));
                    if(mine.size() == 64)
                        chunk_recycle_results(mine);
                }
                chunk_recycle_results(mine);
                done.arrive_and_wait();
            }
        });
    double cpu_start = process_cpu_seconds();
    for(auto _ : state) {
        next.store(0, std::memory_order_relaxed);
        start.arrive_and_wait();
        done.arrive_and_wait();
    }
    rebuild_counters(state, jobs.size(), cpu_start);
    quit.store(true);
    start.arrive_and_wait();
    for(auto& t : threads)
        t.join();
}

} // namespace

static void register_all() {
    for(int kind = 0; kind < BENCH_MAP_COUNT; kind++) {
        std::string map = BENCH_MAP_NAMES[kind];
        benchmark::RegisterBenchmark(("mesh_chunk/plain/" + map).c_str(), bench_mesh, kind, MeshOptions{false, false})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mesh_chunk/plain_ao/" + map).c_str(), bench_mesh, kind, MeshOptions{false, true})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mesh_chunk/greedy/" + map).c_str(), bench_mesh, kind, MeshOptions{true, false})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mesh_region/greedy/" + map).c_str(), bench_mesh_region, kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mesh_chunk_fresh/greedy/" + map).c_str(), bench_mesh_fresh, kind,
                                     MeshOptions{true, false})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chunk_snapshot/" + map).c_str(), bench_snapshot, kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("rebuild_loop/" + map).c_str(), bench_rebuild_loop, kind)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("rebuild_split/" + map + "/threads").c_str(), bench_rebuild_split, kind)
            ->Arg(1)
            ->Arg(8)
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
