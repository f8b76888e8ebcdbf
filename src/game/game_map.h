#pragma once
// What lives for one map: the lists of things in flight, block damage, the block outline, the line
// being dragged and the local weapon's timers. game_map_reset (every map start, and every
// connection through game_connection_reset) assigns a fresh record, so a field added here is reset
// with the rest. The player slots are not in it: their map-start reset keeps most fields
// (players_reset).
#include "game/block_outline.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/weapon.h"
#include "world/falling.h"

#include <cstdint>

struct GameMap {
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

    bool operator==(const GameMap&) const = default;
};
extern GameMap game_map;
