#pragma once
// The test world of fixture.h plus what the weapons touch: empty tracer, grenade and particle
// lists, no block damage, the spread generator at its seed, a recorder of the requests the game
// hands to the network, and a stand-in for the body-part boxes (a 1 x 3 x 1 column from 2 below
// the eye to 1 above it: legs, torso, head by height).
#include "fixture.h"

#include "game/body.h"
#include "game/game.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/requests.h"
#include "game/weapon.h"

#include <cmath>
#include <vector>

inline std::vector<GameRequest> requests;

inline bool column_body_test(const Player& p, const float o[3], const float d[3], double, int* part, float* distance) {
    const float low[3] = {p.eye.x - 0.5f, p.eye.y - 2, p.eye.z - 0.5f};
    const float high[3] = {p.eye.x + 0.5f, p.eye.y + 1, p.eye.z + 0.5f};
    float t0 = 0, t1 = INFINITY;
    for(int a = 0; a < 3; a++) {
        if(d[a] == 0) {
            if(o[a] < low[a] || o[a] > high[a])
                return false;
            continue;
        }
        float u = (low[a] - o[a]) / d[a], v = (high[a] - o[a]) / d[a];
        t0 = std::fmax(t0, std::fmin(u, v));
        t1 = std::fmin(t1, std::fmax(u, v));
    }
    if(!(t0 < t1))
        return false;
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float y = o[1] + d[1] * t0;
    *part = y > p.eye.y ? HIT_HEAD : y > p.eye.y - 1 ? HIT_TORSO : HIT_LEGS;
    *distance = t0 * len;
    return true;
}

struct WeaponWorld : TestWorld {
    explicit WeaponWorld(int floor_z = -1) : TestWorld(floor_z) {
        requests.clear();
        game_request_sink = [](const GameRequest& r) { requests.push_back(r); };
        weapon_body_test = column_body_test;
        game_map_reset();
        particle_init();
        game_map_reset();
    }
    ~WeaponWorld() {
        game_request_sink = nullptr;
        weapon_body_test = player_body_test;
        game_map_reset();
        particle_init();
        game_map.block_damage.clear();
    }
};

inline size_t count_requests(GameRequestKind kind) {
    size_t n = 0;
    for(const GameRequest& r : requests)
        n += r.kind == kind;
    return n;
}

inline size_t tracer_count() {
    auto lock = game_map.tracers.lock();
    return game_map.tracers.count();
}
inline size_t grenade_count() {
    auto lock = game_map.grenades.lock();
    return game_map.grenades.count();
}
inline std::vector<Particle> particle_list() {
    auto lock = game_map.particles.lock();
    std::vector<Particle> out;
    for(size_t i = 0; i < game_map.particles.count(); i++)
        out.push_back(game_map.particles[i]);
    return out;
}
inline size_t heard_count(SoundEffect e) {
    size_t n = 0;
    for(const PlayedSound& s : heard)
        n += s.effect == e;
    return n;
}

// The local player (slot 0) alive in team 0 at game position (x, y, z), eye there too, looking
// along (dx, dy, dz), holding `tool` with `weapon`, the tool raised long ago.
inline Player& shooter_at(float x, float y, float z, float dx, float dy, float dz, uint8_t tool = TOOL_GUN,
                          uint8_t weapon = WEAPON_RIFLE) {
    Player& p = game_map.players[local_player.id];
    p.connected = p.alive = 1;
    p.team = 0;
    p.pos = p.eye = {x, y, z};
    p.orientation = {dx, dy, dz};
    p.tool = tool;
    p.weapon = weapon;
    p.tool_time = p.use_time = p.switch_time = 0;
    camera.camera_mode = CAMERA_FIRST_PERSON;
    return p;
}
