// Movement physics cost: one fixed 60 Hz step of 32 moving players, on a real map when one is
// available (GLINTMOOR_BENCH_MAP, else hallway.vxl of the shared folder beside the repository),
// else on generated hills.
#include "core/file.h"
#include "game/player.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// The map's name, or null when none could be made.
const char* load_map() {
    std::unique_lock lock(world_map_lock);
    vxl_free(world_map);
    std::string path;
    if(const char* env = getenv("GLINTMOOR_BENCH_MAP"); env && *env) {
        path = env;
    } else {
        path = __FILE__;
        path = path.substr(0, path.find_last_of('/')) + "/../../shared/maps/hallway.vxl";
    }
    if(auto file = file_try_load(path.c_str()))
        if(vxl_create(world_map, 512, 512, 64, file->data(), file->size()))
            return "real map";
    bool built = vxl_build(
        world_map, 512, 512, 64,
        [](int x, int y, uint64_t* words) {
            // Gentle hills with one-block steps to climb.
            int top = 40 + (int)(3 * std::sin(x * 0.05) + 3 * std::cos(y * 0.07));
            for(int z = top; z < 64; z++)
                words[z >> 6] |= 1ull << (z & 63);
        },
        [](int, int, int) { return 0x808080u; });
    return built ? "generated map" : nullptr;
}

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
    const char* map = load_map();
    if(!map) {
        state.SkipWithError("no map");
        return;
    }
    player_clock = bench_clock;
    for(Player& p : players)
        p = Player{};
    for(int i = 0; i < 32; i++) {
        Player& p = players[i];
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
            player_move(players[i], false);
        bench_clock_now += 1 / 60.0;
        // Keep them moving: turn now and then and jump again, as players do.
        if(++step % 120 == 0)
            for(int i = 0; i < 32; i++) {
                Player& p = players[i];
                p.orientation = {-p.orientation.x, p.orientation.y, -p.orientation.z};
                if(!p.airborne)
                    p.jump = 1;
            }
    }
    player_clock = nullptr;
    state.SetLabel(map);
    // One iteration is one 60 Hz step of all 32: its time against a 16 ms frame is the budget.
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_player_move_32);

} // namespace
