// Bot path searches on each map of bench_maps.h (the first argument: 0 real, 1 generated, 2 flat,
// 3 dense): from one team's base to the other's, and between fixed random pairs of standing
// places. The second argument is the search budget (points expanded), the third 1 for searches that
// may dig and build, 0 for plain moves.
#include "bench_maps.h"

#include "bot_nav.h"
#include "practice_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

// The top standing place of a column: a roof, a tree top or a pole as often as the ground.
NavPoint ground(const VoxelMap& map, int x, int y) {
    return nav_stand_point(map, x, y, 0);
}

// Ground beside a team's base, where its players spawn (the base's own column can end in the top
// of a flag pole).
NavPoint beside_base(const VoxelMap& map, int team) {
    return ground(map, PRACTICE_BASE_X[team], PRACTICE_BASE_Y + 10);
}

void report(benchmark::State& state, const BenchMapData& data, long searches, long expanded, long found, long steps) {
    state.SetLabel(data.name);
    state.counters["expanded"] = benchmark::Counter((double)expanded / (double)searches);
    state.counters["found"] = benchmark::Counter((double)found / (double)searches);
    state.counters["steps"] = benchmark::Counter((double)steps / (double)searches);
}

// The third argument is 0 for searches without digging and building.
NavOptions budget(benchmark::State& state) {
    NavOptions opt;
    opt.max_expanded = (int)state.range(1);
    if(!state.range(2))
        opt.allow_dig = opt.allow_build = false;
    return opt;
}

// Base to base; `cold` starts every search with a cache that knows nothing yet (the first search
// after a map starts), otherwise the column cache stays warm, as it is after the first searches.
void nav_base_to_base(benchmark::State& state, bool cold) {
    const BenchMapData& data = bench_map_data((int)state.range(0));
    if(!data.ok) {
        state.SkipWithError("map not available");
        return;
    }
    BotNav nav;
    nav_reset(nav, data.map);
    const NavPoint a = beside_base(data.map, 0);
    const NavPoint b = beside_base(data.map, 1);
    const NavOptions opt = budget(state);
    NavPath path;
    long searches = 0, expanded = 0, found = 0, steps = 0;
    for(auto _ : state) {
        if(cold) {
            state.PauseTiming();
            nav_reset(nav, data.map);
            state.ResumeTiming();
        }
        found += nav_find_path(nav, data.map, a, b, opt, path);
        searches++;
        expanded += path.expanded;
        steps += (long)path.steps.size();
        benchmark::DoNotOptimize(path.steps.data());
    }
    report(state, data, searches, expanded, found, steps);
}

void BM_nav_base_to_base(benchmark::State& state) {
    nav_base_to_base(state, false);
}
BENCHMARK(BM_nav_base_to_base)->ArgsProduct({{0, 1, 2, 3}, {20000}, {1, 0}})->Unit(benchmark::kMillisecond);

void BM_nav_base_to_base_cold(benchmark::State& state) {
    nav_base_to_base(state, true);
}
BENCHMARK(BM_nav_base_to_base_cold)->ArgsProduct({{0, 1, 2, 3}, {20000}, {1}})->Unit(benchmark::kMillisecond);

// 64 pairs of top standing places anywhere on the map, the same every run.
std::vector<std::pair<NavPoint, NavPoint>> random_pairs(const VoxelMap& map) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> coord(0, map.size_x - 1);
    std::vector<std::pair<NavPoint, NavPoint>> pairs;
    while(pairs.size() < 64) {
        NavPoint a = ground(map, coord(random), coord(random));
        NavPoint b = ground(map, coord(random), coord(random));
        if(a.z != NAV_NONE && b.z != NAV_NONE)
            pairs.push_back({a, b});
    }
    return pairs;
}

// What both searches of the random pairs need: the map of range(0), its pairs, a search state
// on it and the budget of range(1); null (the benchmark skipped) when the map is not available.
struct PairSearches {
    const BenchMapData& data;
    const std::vector<std::pair<NavPoint, NavPoint>> pairs;
    BotNav nav;
    const NavOptions opt;
};
std::unique_ptr<PairSearches> pair_searches(benchmark::State& state) {
    const BenchMapData& data = bench_map_data((int)state.range(0));
    if(!data.ok) {
        state.SkipWithError("map not available");
        return nullptr;
    }
    auto s = std::unique_ptr<PairSearches>(new PairSearches{data, random_pairs(data.map), BotNav{}, budget(state)});
    nav_reset(s->nav, data.map);
    return s;
}

// The pairs below; each iteration is one search.
void BM_nav_random_pairs(benchmark::State& state) {
    auto s = pair_searches(state);
    if(!s)
        return;
    auto& [data, pairs, nav, opt] = *s;
    NavPath path;
    long searches = 0, expanded = 0, found = 0, steps = 0;
    for(auto _ : state) {
        const auto& [a, b] = pairs[(size_t)searches % pairs.size()];
        found += nav_find_path(nav, data.map, a, b, opt, path);
        searches++;
        expanded += path.expanded;
        steps += (long)path.steps.size();
        benchmark::DoNotOptimize(path.steps.data());
    }
    report(state, data, searches, expanded, found, steps);
}
BENCHMARK(BM_nav_random_pairs)
    ->ArgsProduct({{0, 1, 2, 3}, {5000, 20000, 200000}, {1}})
    ->ArgsProduct({{0, 1, 2, 3}, {20000}, {0}})
    ->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// How the cost of one search spreads over the 64 pairs: each iteration searches all of them and
// the counters give the median, the 90th percentile and the slowest single search in ms.
void BM_nav_random_pairs_spread(benchmark::State& state) {
    auto s = pair_searches(state);
    if(!s)
        return;
    auto& [data, pairs, nav, opt] = *s;
    NavPath path;
    std::vector<double> ms;
    for(auto _ : state) {
        for(const auto& [a, b] : pairs) {
            auto t0 = std::chrono::steady_clock::now();
            (void)nav_find_path(nav, data.map, a, b, opt, path);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.SetLabel(data.name);
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_nav_random_pairs_spread)->ArgsProduct({{0, 1, 2, 3}, {5000, 20000}, {1}})->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// One tick of the path follower, as every bot runs it 60 times a second: a player standing at
// the points of a base-to-base path in turn (so the follower advances, steers and checks).
void BM_nav_follow(benchmark::State& state) {
    const BenchMapData& data = bench_map_data((int)state.range(0));
    if(!data.ok) {
        state.SkipWithError("map not available");
        return;
    }
    BotNav nav;
    nav_reset(nav, data.map);
    NavPath path;
    (void)nav_find_path(nav, data.map, beside_base(data.map, 0), beside_base(data.map, 1), NavOptions{}, path);
    if(path.steps.empty()) {
        state.SkipWithError("no path");
        return;
    }
    NavFollow follow;
    NavControl control;
    size_t i = 0;
    for(auto _ : state) {
        float x, y, z;
        nav_point_position(i ? path.steps[i - 1].to : path.start, x, y, z);
        benchmark::DoNotOptimize(nav_follow(follow, path, data.map, x, y, z, false, false, 1 / 60.0f, control));
        if(++i > path.steps.size()) {
            i = 0;
            follow = NavFollow{};
        }
    }
    state.SetLabel(data.name);
}
BENCHMARK(BM_nav_follow)->DenseRange(0, BENCH_MAP_COUNT - 1);

} // namespace
