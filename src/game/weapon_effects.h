#pragma once
// What every shot shows, the local player's and the replayed ones alike (weapon.cpp,
// weapon_remote.cpp): where it leaves the gun, the spent casing, chips off a block, blood and the
// hit sound on a player.
#include "game/weapon.h"

// The eye point a player's shots start from.
[[nodiscard]] Vec3f weapon_shot_origin(const Player& player);
// A casing of the player's weapon, from where slot `index` holds its gun now.
void weapon_eject_casing(const Player& player, int index, double now);
// Chips in the hit block's colour where the ray entered it.
void weapon_chips(const HitResult& hit);
// The hit sound and blood on the player hit.
void weapon_show_player_hit(const HitResult& hit);
// A connected slot in a team.
[[nodiscard]] bool weapon_usable_slot(int index);
