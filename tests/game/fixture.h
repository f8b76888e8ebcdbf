#pragma once
// A test-owned world: the live map rebuilt per test, every player slot and the local state back
// at their defaults, a clock the test advances, and a recorder in place of the sound module.
#include "core/clock.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "sound_recorder.h"
#include "world/world.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <mutex>
#include <vector>

inline double test_clock_now = 100;
// Movement sounds of the current test.
inline std::vector<PlayedSound>& heard = SoundRecorder::played;

inline double test_clock() {
    return test_clock_now;
}

constexpr float STEP = 1 / 60.0f;

struct TestWorld {
    SoundRecorder recorder;
    ClockSource saved_clock = nullptr;
    // floor_z < 0: the empty map (only the bottom water layer); else every column is solid from
    // map layer floor_z down.
    explicit TestWorld(int floor_z = -1) {
        {
            std::unique_lock lock(world_map_lock);
            vxl_free(world_map);
            bool ok;
            if(floor_z < 0) {
                ok = vxl_create(world_map, 512, 512, 64);
            } else {
                ok = vxl_build(
                    world_map, 512, 512, 64,
                    [floor_z](int, int, uint64_t* words) {
                        for(int z = floor_z; z < 64; z++)
                            words[z >> 6] |= 1ull << (z & 63);
                    },
                    [](int, int, int) { return 0x808080u; });
            }
            REQUIRE(ok);
        }
        for(Player& p : game_map.players)
            p = Player{};
        players_reset();
        local_player = LocalPlayer{};
        local_player.ammo = 10;
        local_player.ammo_reserve = 50;
        camera = Camera{};
        camera_fly_velocity = {};
        test_clock_now = 100;
        saved_clock = clock_set_source(test_clock);
    }
    ~TestWorld() { clock_set_source(saved_clock); }
};

// Map layers (z down) in map axes.
inline void put_block(int x, int y, int z) {
    std::unique_lock lock(world_map_lock);
    vxl_set_block(world_map, x, y, z, 0x404040);
}

// Positions in server axes, the frame the movement formulas are written in.
inline void place_wire(Player& p, float x, float y, float z) {
    player_set_wire_position(p, {x, y, z});
    p.eye = p.pos;
}
inline Vec3f wire_pos(const Player& p) {
    return player_wire_position(p);
}
inline Vec3f wire_vel(const Player& p) {
    return {p.velocity.x, p.velocity.z, -p.velocity.y};
}
inline void orient_wire(Player& p, float x, float y, float z) {
    p.orientation = {x, -z, y};
}

inline void run_steps(Player& p, int n) {
    for(int i = 0; i < n; i++) {
        player_move(p, false);
        test_clock_now += 1 / 60.0;
    }
}
