// What the practice match's bots cost the server: 12 against 12 on each benchmark map, run as fast
// as the machine goes for five game minutes. `core_share` is the thread CPU time the bots took
// (thinking, path searches, movement, their packets through the server's rules) per game second:
// the share of one core they need at 60 Hz in real time. Sockets on loopback only.
#include "bench_maps.h"

#include "practice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

constexpr double GAME_SECONDS = 300;

void bench_match_bots(benchmark::State& state) {
    const BenchMapData& data = bench_map_data((int)state.range(0));
    if(!data.ok) {
        state.SkipWithError("map not available");
        return;
    }
    state.SetLabel(BENCH_MAP_NAMES[state.range(0)]);
    PracticeMatchStats st;
    for(auto _ : state) {
        PracticeConfig config;
        config.port = 0;
        config.match = 12;
        config.speed = 0;
        PracticeServerHandle server = practice_start(config, data.map);
        if(!server) {
            state.SkipWithError("the practice server did not start");
            return;
        }
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            st = practice_match_stats(*server);
        } while(st.simulated < GAME_SECONDS);
    }
    state.counters["bots"] = st.bots;
    state.counters["core_share"] = st.bot_cpu / st.simulated;
    state.counters["searches_per_s"] = (double)st.path_searches / st.simulated;
    state.counters["captures"] = st.captures[0] + st.captures[1];
}
BENCHMARK(bench_match_bots)->DenseRange(0, BENCH_MAP_COUNT - 1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
