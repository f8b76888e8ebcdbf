#pragma once
// What the loopback tests that play against the practice server share: a client with no window
// pumped next to a bot, the live map read under its lock (and the scratch working directory of scratch_dir.h).
#include "game/camera.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "practice_bot.h"
#include "support/scratch_dir.h"
#include "world/vxl.h"
#include "world/world.h"

#include <doctest/doctest.h>

#include <chrono>
#include <functional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

// Runs the client's frame-side network work and the bot's until `done`.
inline bool practice_pump(PracticeBot& bot, const std::function<bool()>& done, double seconds = 10) {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while(Clock::now() < end) {
        if(done())
            return true;
        network_update();
        bot_update(bot);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

inline std::vector<uint8_t> live_encoding() {
    std::shared_lock lock(world_map_lock);
    return vxl_encode(world_map);
}

// The client's state as at start-up, for each connection of a test; it uploads no local player
// until the test installs a source.
inline void fresh_client() {
    network_init();
    world_init();
    players_reset();
    network_session = NetworkSession{};
    camera = Camera{};
    network_local_player = [](NetworkLocalPlayer*) { return false; };
}
