/*
 * Keeps a damage total per block in game_map.block_damage: a hit adds to the block's entry and
 * restarts its clock, and the expiry sweep removes stale entries and those whose block is gone.
 */
#include "game/block_damage.h"

#include "game/game_map.h"
#include "world/map_query.h"

#include <algorithm>
#include <vector>

BlockDamage& block_damage_add(const GameBlock& cell, int amount, float now) {
    uint32_t key = block_damage_key(cell.x, cell.y, cell.z);
    BlockDamage* d = game_map.block_damage.get(key);
    if(!d) {
        game_map.block_damage.put(key, BlockDamage{});
        d = game_map.block_damage.get(key);
    }
    d->damage = std::min(100, d->damage + amount);
    d->damage_time = now;
    return *d;
}

void block_damage_expire(float now) {
    static std::vector<uint32_t> dropped;
    dropped.clear();
    // Keys are collected first because removing inside for_each would change the map while it is
    // being walked.
    game_map.block_damage.for_each([&](const uint32_t& key, BlockDamage& d) {
        GameBlock c = block_damage_cell(key);
        if(now - d.damage_time > 10 || !map_block_solid(c.x, c.z, axes_wire_z_from_height(c.y)))
            dropped.push_back(key);
    });
    for(uint32_t key : dropped)
        (void)game_map.block_damage.remove(key);
}
