#include "game/game.h"

// The players arrive with the physics; until then no slot is connected and nothing moves.
void player_init() {}
void game_fixed_step() {}
void game_variable_step(float) {}
