#pragma once
// Start-up of the players and the simulation steps the frame loop runs.

void player_init();
// One fixed 60 Hz step of every connected player: the living move, the dead fall.
void game_fixed_step();
// One variable step: the other players' shown view directions ease toward the received ones.
void game_variable_step(float step);
