// Movement physics cost: one fixed 60 Hz step of 32 moving players, on each map of bench_maps.h
// (the benchmark argument: 0 real, 1 generated, 2 flat, 3 dense).
#include "bench_maps.h"

#include "core/clock.h"
#include "game/game_map.h"
#include "game/player.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>

namespace {

// Highest free spot of a column, in game axes, so each player starts standing on something.
float ground_height(int x, int y) {
    std::shared_lock lock(world_map_lock);
    for(int z = 0; z < 64; z++)
        if(vxl_is_solid(world_map, x, y, z))
            return 63.0f - z + 2.25f + 0.5f;
    return 2.0f;
}

double bench_clock_now = 0;
double bench_clock() {
    return bench_clock_now;
}

void BM_player_move_32(benchmark::State& state) {
    const char* map = bench_map_use((int)state.range(0));
    if(!map) {
        state.SkipWithError("map not available");
        return;
    }
    clock_set_source(bench_clock);
    for(Player& p : game_map.players)
        p = Player{};
    for(int i = 0; i < 32; i++) {
        Player& p = game_map.players[i];
        p.connected = p.alive = 1;
        int x = 128 + (i % 8) * 32, y = 128 + (i / 8) * 64;
        p.pos = {x + 0.5f, ground_height(x, y), y + 0.5f};
        float a = i * 0.7f;
        p.orientation = {std::cos(a), -0.1f, std::sin(a)};
        p.input = PLAYER_INPUT_FORWARD | (i % 3 == 0 ? PLAYER_INPUT_LEFT : 0) | (i % 5 == 0 ? PLAYER_INPUT_SPRINT : 0);
        if(i % 7 == 0)
            p.jump = 1;
    }
    int step = 0;
    for(auto _ : state) {
        for(int i = 0; i < 32; i++)
            player_move(game_map.players[i], false);
        bench_clock_now += 1 / 60.0;
        // Keep them moving: turn now and then and jump again, as players do.
        if(++step % 120 == 0)
            for(int i = 0; i < 32; i++) {
                Player& p = game_map.players[i];
                p.orientation = {-p.orientation.x, p.orientation.y, -p.orientation.z};
                if(!p.airborne)
                    p.jump = 1;
            }
    }
    clock_set_source(nullptr);
    state.SetLabel(map);
    // One iteration is one 60 Hz step of all 32: its time against a 16 ms frame is the budget.
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_player_move_32)->DenseRange(0, BENCH_MAP_COUNT - 1);

} // namespace
