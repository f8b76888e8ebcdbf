// The collapse check on a floating slab of 40,000 blocks (100 x 100 x 4): finding that it floats,
// finding that the same slab on one thin pillar is supported, and the whole cut (colours, removal,
// chunk marks, the group's mesh). The marks stay pending: nothing flushes them here.
#include "core/log.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

namespace {

constexpr int SLAB_X = 200, SLAB_Z = 200, SLAB_SIDE = 100, SLAB_LOW = 20, SLAB_LAYERS = 4;

// A flat map with the slab at heights 20 .. 23, and with `pillar` a column from the ground up to
// it under the slab's far corner.
void make_world(bool pillar) {
    std::unique_lock lock(world_map_lock);
    (void)vxl_create(world_map, 512, 512, 64);
    world_map_replaced();
    for(int y = SLAB_LOW; y < SLAB_LOW + SLAB_LAYERS; y++)
        for(int z = SLAB_Z; z < SLAB_Z + SLAB_SIDE; z++)
            for(int x = SLAB_X; x < SLAB_X + SLAB_SIDE; x++)
                vxl_set_block(world_map, x, z, 63 - y, 0x8090A0);
    if(pillar)
        for(int y = 1; y < SLAB_LOW; y++)
            vxl_set_block(world_map, SLAB_X + SLAB_SIDE - 1, SLAB_Z + SLAB_SIDE - 1, 63 - y, 0x8090A0);
}

void bench_find(benchmark::State& state, bool pillar) {
    make_world(pillar);
    std::vector<uint32_t> keys;
    uint64_t generation = world_map_generation.load();
    bool floats = false;
    for(auto _ : state) {
        floats = collapse_find_group(SLAB_X, SLAB_LOW + SLAB_LAYERS - 1, SLAB_Z, generation, keys);
        benchmark::DoNotOptimize(keys.data());
    }
    if(floats != !pillar)
        state.SkipWithError("the slab was judged wrongly");
    state.counters["blocks"] = (double)keys.size();
}

void bench_cut(benchmark::State& state) {
    std::vector<FallingGroup> groups;
    size_t blocks = 0;
    for(auto _ : state) {
        state.PauseTiming();
        make_world(false);
        groups.clear();
        state.ResumeTiming();
        CollapseRequest r;
        r.x = SLAB_X;
        r.y = SLAB_LOW;
        r.z = SLAB_Z;
        r.generation = world_map_generation.load();
        if(!collapse_process(r)) {
            state.SkipWithError("no group");
            break;
        }
        collapse_take_groups(groups);
        blocks = groups.empty() ? 0 : groups[0].blocks.size();
    }
    state.counters["blocks"] = (double)blocks;
}

} // namespace

BENCHMARK_CAPTURE(bench_find, floating, false)->Name("collapse_check")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_find, on_pillar, true)->Name("collapse_check/supported")->Unit(benchmark::kMillisecond);
BENCHMARK(bench_cut)->Name("collapse_cut")->Unit(benchmark::kMillisecond);
