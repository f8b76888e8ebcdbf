#pragma once
// Block damage: what shots and spade swings have done to blocks, keyed by (z << 20) | (x << 8) | y
// of the block (game axes), darkening them until they break or 10 s pass.
#include "core/hashmap.h"
#include "world/axes.h"

#include <cstdint>

struct BlockDamage {
    int damage = 0; // 0 .. 100
    float damage_time = 0;
    float request_time = -3.4028235e38f;
    bool operator==(const BlockDamage&) const = default;
};
[[nodiscard]] constexpr uint32_t block_damage_key(int x, int y, int z) {
    return (uint32_t)(z & 0xFFF) << 20 | (uint32_t)(x & 0xFFF) << 8 | (uint32_t)(y & 0xFF);
}
[[nodiscard]] inline GameBlock block_damage_cell(uint32_t key) {
    return {(int)(key >> 8 & 0xFFF), (int)(key & 0xFF), (int)(key >> 20)};
}
// The map record keeps them (game_map.block_damage), touched by the main thread only. The game
// step drops entries 10 s after their last hit.
using BlockDamageMap = HashMap<uint32_t, BlockDamage>;
// Adds `amount` (capped at 100) to the block's entry at time `now`; returns the entry.
BlockDamage& block_damage_add(const GameBlock& cell, int amount, float now);
// Drops the entries last hit more than 10 s before `now` and those whose block is no longer solid.
void block_damage_expire(float now);
