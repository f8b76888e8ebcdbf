#pragma once
// Players drawn from their body-part models (posed by game/body.h), the first-person arms and tool.
#include "game/body.h"

// Draws one player; `index` is its slot and `eye_y` the eye height it is drawn at (the local
// player's own model trails its eye). Needs the GL context and the models.
void player_render(const Player& player, int index, float eye_y);
