// Weapons: the hit test with 32 players about, a whole shotgun shot (8 pellets, each with its
// tracer's own hit test), a tracer update of 256 tracers and a grenade step of 64 grenades.
// Maps (the benchmark argument): those of bench_maps.h, 0 real, 1 generated, 2 flat, 3 dense.
#include "bench_maps.h"

#include "core/clock.h"
#include "game/game.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/weapon.h"
#include "world/world.h"
#ifdef GM_BENCH_CLIENT
#include "game/body.h"
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>

namespace {

float ground_height(int x, int y) {
    std::shared_lock lock(world_map_lock);
    for(int z = 0; z < 64; z++)
        if(vxl_is_solid(world_map, x, y, z))
            return 63.0f - z + 1;
    return 2.0f;
}

double bench_now = 100;
double bench_clock() {
    return bench_now;
}

// The local player in slot 0 at the map centre and 32 others around it within 40 blocks, all in
// the other team, standing on the ground and facing about.
bool set_up(benchmark::State& state) {
    const char* map = bench_map_use((int)state.range(0));
    if(!map) {
        state.SkipWithError("map not available");
        return false;
    }
    state.SetLabel(map);
    clock_set_source(bench_clock);
#ifdef GM_BENCH_CLIENT
    weapon_body_test = player_body_test;
#endif
    for(Player& p : game_map.players)
        p = Player{};
    local_player = LocalPlayer{};
    Player& me = game_map.players[0];
    me.connected = me.alive = 1;
    me.team = 0;
    me.pos = me.eye = {256.5f, ground_height(256, 256), 256.5f};
    me.orientation = {1, 0, 0};
    for(int i = 1; i <= 32; i++) {
        Player& p = game_map.players[i];
        p.connected = p.alive = 1;
        p.team = 1;
        float a = i * 0.196f, r = 8 + (i % 8) * 4;
        int x = 256 + (int)(r * std::cos(a)), z = 256 + (int)(r * std::sin(a));
        p.pos = p.eye = {x + 0.5f, ground_height(x, z), z + 0.5f};
        p.orientation = p.orientation_shown = {-std::cos(a), 0, -std::sin(a)};
    }
    game_map_reset();
    particle_init();
    game_map = GameMap{};
    return true;
}

void clear_lists() {
    game_map.tracers = {};
    auto lock = game_map.particles.lock();
    game_map.particles.clear();
}

void BM_weapon_hit_test_32(benchmark::State& state) {
    if(!set_up(state))
        return;
    const Player& me = game_map.players[0];
    int k = 0, hits = 0;
    for(auto _ : state) {
        // Around the compass and a little down: some rays meet players, the rest the ground.
        float a = (k++ % 64) * 0.0982f;
        HitResult h = weapon_hit_test(0, me.eye.x, me.eye.y + 1.1f, me.eye.z, std::cos(a), -0.05f, std::sin(a), 128);
        hits += h.type == HIT_PLAYER;
        benchmark::DoNotOptimize(h);
    }
    state.counters["player_hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_weapon_hit_test_32)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMicrosecond);

void BM_shotgun_shot(benchmark::State& state) {
    if(!set_up(state))
        return;
    Player& me = game_map.players[0];
    me.weapon = WEAPON_SHOTGUN;
    int k = 0;
    for(auto _ : state) {
        float a = (k++ % 64) * 0.0982f;
        me.orientation = {std::cos(a), -0.05f, std::sin(a)};
        weapon_fire(bench_now);
        bench_now += 1.0;
        if(k % 32 == 0) {
            state.PauseTiming();
            clear_lists();
            game_map.block_damage.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_shotgun_shot)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMicrosecond);

void BM_tracers_update_256(benchmark::State& state) {
    if(!set_up(state))
        return;
    const Player& me = game_map.players[0];
    for(int i = 0; i < 256; i++) {
        float a = i * 0.0245f;
        tracer_add(i % 3, me.eye.x, me.eye.y + 1.1f, me.eye.z, 8 * std::cos(a), 0.5f, 8 * std::sin(a));
    }
    // Tracers are moved forth and back so none reaches its hit and the list stays full.
    float dt = 1 / 120.0f;
    for(auto _ : state) {
        tracers_update(dt);
        dt = -dt;
    }
    state.counters["tracers"] = (double)game_map.tracers.count();
}
BENCHMARK(BM_tracers_update_256)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMicrosecond);

void BM_grenades_update_64(benchmark::State& state) {
    if(!set_up(state))
        return;
    auto throw_all = [] {
        game_map.grenades = {};
        for(int i = 0; i < 64; i++) {
            Grenade g;
            g.fuse = 1e9f;
            g.created = bench_now;
            float a = i * 0.098f;
            int x = 256 + (int)(20 * std::cos(a)), z = 256 + (int)(20 * std::sin(a));
            g.position = {x + 0.5f, ground_height(x, z) + 3, z + 0.5f};
            g.velocity = {0.5f * std::cos(a), 0.3f, 0.5f * std::sin(a)};
            (void)grenade_add(g);
        }
    };
    throw_all();
    int steps = 0;
    for(auto _ : state) {
        grenades_update(bench_now);
        // A fresh throw every 3 s of game time keeps them flying and bouncing.
        if(++steps % 180 == 0) {
            state.PauseTiming();
            throw_all();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_grenades_update_64)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMicrosecond);

} // namespace
