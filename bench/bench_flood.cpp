// What a hostile server's flood costs one frame of the client, through the real handlers.
//   BM_flood_demo_frame/kind/N  one frame of demo playback when N packets share one time stamp:
//                               kind 0 block builds, 1 block destroys, 2 chat lines
//   BM_grenade_step/N           one fixed 60 Hz grenade step after a server sent N grenades
//   BM_frame_after_stall/N      the simulation of one frame after a 2 s stall with those grenades
#include "core/clock.h"
#include "core/log.h"
#include "core/main_loop.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "net/demo_session.h"
#include "net/network.h"
#include "net/packets.h"
#include "world/collapse.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> flood_packet(int kind, int i) {
    ByteWriter w;
    if(kind == 2) {
        w.u8(PACKET_CHAT_MESSAGE);
        w.u8(255);
        w.u8(2); // a system line from the server
        std::string text = "flood line " + std::to_string(i);
        w.raw(text.c_str(), text.size() + 1);
        return w.bytes;
    }
    w.u8(PACKET_BLOCK_ACTION);
    write_packet(w, PacketBlockAction{0, (uint8_t)(kind == 1 ? 1 : 0), {i % 512, i / 512 % 512, 62}});
    return w.bytes;
}

// A demo of N flood packets at 1 s, opened for playback. The blocks lie on layer 62, next to the
// ground, so that the collapse checks their destroys ask for end at once.
void open_flood(int kind, int n) {
    std::vector<uint8_t> file;
    demo_write_header(file, DemoHeader{});
    for(int i = 0; i < n; i++) {
        std::vector<uint8_t> p = flood_packet(kind, i);
        demo_write_record(file, 1000, p.data(), p.size());
    }
    std::string path = (std::filesystem::temp_directory_path() / "glintmoor-bench-flood.gmdemo").string();
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    std::string error, warning;
    if(!demo_play_open(path.c_str(), error, warning))
        fprintf(stderr, "%s\n", error.c_str());
    std::filesystem::remove(path);
}

void BM_flood_demo_frame(benchmark::State& state) {
    log_level = LOG_ERROR;
    world_init();
    collapse_init();
    network_handlers_init();
    const int kind = (int)state.range(0), n = (int)state.range(1);
    open_flood(kind, n);
    // Destroys need blocks to destroy: every block the builds would put down.
    if(kind == 1) {
        open_flood(0, n);
        demo_play_update(2.0);
        while(demo_playback.next < demo_playback.file.records.size())
            demo_play_update(1.0 / 60);
        open_flood(1, n);
    }
    for(auto _ : state) {
        state.PauseTiming();
        (void)demo_play_seek(0);
        state.ResumeTiming();
        demo_play_update(2.0);
    }
    state.counters["dispatched"] = (double)demo_playback.next;
    demo_play_close();
}
BENCHMARK(BM_flood_demo_frame)
    ->Args({0, 20000})
    ->Args({0, 200000})
    ->Args({1, 200000})
    ->Args({2, 300000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

double fixed_now() {
    return 1000.0;
}

void fill_grenades(int n) {
    world_init();
    game_map.grenades = {};
    for(int i = 0; i < n; i++) {
        Grenade g;
        g.fuse = 99999;
        g.created = fixed_now();
        g.position = {(float)(i % 512) + 0.5f, 20, (float)(i / 512 % 512) + 0.5f};
        (void)grenade_add(g);
    }
}

void BM_grenade_step(benchmark::State& state) {
    ClockSource saved = clock_set_source(fixed_now);
    fill_grenades((int)state.range(0));
    for(auto _ : state)
        grenades_update(fixed_now());
    auto lock = game_map.grenades.lock();
    state.counters["live"] = (double)game_map.grenades.count();
    lock.unlock();
    game_map.grenades = {};
    clock_set_source(saved);
}
BENCHMARK(BM_grenade_step)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_frame_after_stall(benchmark::State& state) {
    ClockSource saved = clock_set_source(fixed_now);
    fill_grenades((int)state.range(0));
    int steps = 0;
    for(auto _ : state) {
        FrameTiming t;
        FrameSteps s = frame_simulate(
            t, 2.0, true, [] { grenades_update(fixed_now()); }, [](double) {});
        steps = s.fixed;
    }
    state.counters["steps"] = steps;
    game_map.grenades = {};
    clock_set_source(saved);
}
BENCHMARK(BM_frame_after_stall)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
