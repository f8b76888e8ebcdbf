#pragma once
// What lives for one map: the player slots, the lists of things in flight, block damage, the block
// outline, the line being dragged, the local weapon's timers and the player under the crosshair.
// game_map_reset (every map start, and every connection through game_connection_reset) assigns a
// fresh record, so a field added here is reset with the rest; only the slots carry over what
// player_slot_reset keeps.
#include "game/block_outline.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/tracer.h"
#include "game/weapon.h"
#include "world/falling.h"

#include <cfloat>
#include <cstdint>

// The player part under the crosshair after the last game step: part -1 and the largest float
// when none.
struct GameAimTarget {
    int part = -1;
    float distance = FLT_MAX;
    int player = -1;
    bool operator==(const GameAimTarget&) const = default;
};

struct GameMap {
    Player players[PLAYERS_MAX];
    LockedList<Particle> particles{256};
    LockedList<Grenade> grenades;
    LockedList<Tracer> tracers;
    BlockDamageMap block_damage{64, [](const uint32_t& key) { return hashmap_hash_int(key); }};
    BlockOutline block_outline;
    FallingList falling_groups{32};
    // The block-line drag of the in-game input.
    BlockLineDrag line_drag;
    LocalWeapon weapon;
    // The spread generator's state (weapon_spread_seed).
    uint32_t spread_state = 1;
    GameAimTarget aim_target;

    bool operator==(const GameMap&) const = default;
};
extern GameMap game_map;
