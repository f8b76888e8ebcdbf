#pragma once
// A fresh game for each handler test: empty map, empty player slots and game state, a clock the
// test sets, and recorders for what the handlers send and play.
#include "bytes.h"
#include "core/clock.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "sound_recorder.h"
#include "world/collapse.h"
#include "world/world.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SentPacket {
    int id = 0;
    std::vector<uint8_t> payload;
};

struct GameFixture {
    static inline std::vector<SentPacket> sent;
    static inline std::vector<PlayedSound>& sounds = SoundRecorder::played;
    static inline int team_selections = 0;
    static inline double clock = 100.0;

    ClockSource saved_clock = nullptr;
    SoundRecorder recorder;

    GameFixture() {
        sent.clear();
        game_map.grenades = {};
        team_selections = 0;
        clock = 100.0;
        saved_clock = clock_set_source([] { return clock; });
        network_send_capture = [](int id, const uint8_t* p, size_t n) {
            sent.push_back({id, std::vector<uint8_t>(p, p + n)});
        };
        network_on_team_selection = [] { team_selections++; };
        network_connected = true;
        network_session = NetworkSession{};
        network_handlers_init();
        world_init();
        players_reset();
        for(Player& p : game_map.players)
            p = Player{};
        local_player = LocalPlayer{};
        local_player.health = local_player.blocks = local_player.grenades = 0;
        camera = Camera{};
        game_map = GameMap{};
    }

    ~GameFixture() {
        network_connected = false;
        network_send_capture = nullptr;
        game_map.grenades = {};
        network_on_team_selection = nullptr;
        clock_set_source(saved_clock);
        network_session = NetworkSession{};
    }

    // One received packet, id byte first, from a heap copy of exactly its size.
    static void receive(const std::vector<uint8_t>& packet) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[packet.size() ? packet.size() : 1]);
        if(!packet.empty())
            memcpy(copy.get(), packet.data(), packet.size());
        network_dispatch(copy.get(), packet.size());
    }

    // The grenade list as it stands.
    static std::vector<Grenade> thrown() {
        auto lock = ::game_map.grenades.lock();
        std::vector<Grenade> out;
        for(size_t i = 0; i < ::game_map.grenades.count(); i++)
            out.push_back(::game_map.grenades[i]);
        return out;
    }

    static size_t particle_count() {
        auto lock = game_map.particles.lock();
        return game_map.particles.count();
    }

    // A connected, living player in a team, through the existing-player packet.
    static void join(uint8_t id, uint8_t team, const char* name, uint8_t weapon = 0) {
        receive(hex("09") + std::vector<uint8_t>{id, team, weapon, 2, 0, 0, 0, 0, 0x30, 0x20, 0x10} +
                std::vector<uint8_t>(name, name + strlen(name)) + hex("00"));
    }
};

// Little-endian field builders for packets written in tests.
inline std::vector<uint8_t> le_f32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return {(uint8_t)bits, (uint8_t)(bits >> 8), (uint8_t)(bits >> 16), (uint8_t)(bits >> 24)};
}
inline std::vector<uint8_t> le_i32(int32_t v) {
    uint32_t u = (uint32_t)v;
    return {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)(u >> 16), (uint8_t)(u >> 24)};
}
inline std::vector<uint8_t> le_vec(float x, float y, float z) {
    return le_f32(x) + le_f32(y) + le_f32(z);
}
inline std::vector<uint8_t> text_z(const std::string& s) {
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// State data: local id, fog, team colours and names, mode, and the mode's bytes.
// Team names fill their 10-byte fields, zero-padded.
inline std::vector<uint8_t> state_data(uint8_t local, uint8_t mode, const std::vector<uint8_t>& mode_data,
                                       const std::string& team_1 = "Blue", const std::string& team_2 = "Green") {
    std::vector<uint8_t> p = {15, local, 0x30, 0x60, 0x90, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00};
    for(const std::string& name : {team_1, team_2}) {
        std::vector<uint8_t> field(10, 0);
        memcpy(field.data(), name.data(), std::min<size_t>(name.size(), 10));
        p = p + field;
    }
    p.push_back(mode);
    return p + mode_data;
}

inline std::vector<uint8_t> ctf_data(uint8_t score_1 = 0, uint8_t score_2 = 0, uint8_t limit = 10) {
    std::vector<uint8_t> d = {score_1, score_2, limit, 0};
    d = d + le_vec(10, 20, 30) + le_vec(400, 20, 30) + le_vec(5, 6, 7) + le_vec(500, 6, 7);
    return d;
}

// TC data with `count` in the count byte and territory i at (64 i + 2, 200, 40), owner i % 2.
inline std::vector<uint8_t> tc_data(uint8_t count) {
    std::vector<uint8_t> d = {count};
    for(int i = 0; i < 16; i++)
        d = d + le_vec(64.0f * (i % 8) + 2, 200, 40) + std::vector<uint8_t>{(uint8_t)(i % 2)};
    return d;
}
