#pragma once
// Start-up of the players and the simulation steps the frame loop runs.

void player_init();
// What lives for one map back to its start: the player slots, particles, falling groups and the
// block outline. Every map start calls it.
void game_map_reset();
// What lives for one connection back to its start: the local player's record and all of the map.
void game_connection_reset();
// One fixed 60 Hz step of every connected player: the living move, the dead fall.
void game_fixed_step();
// Once per frame while the world runs, after the steps: the local player's tool timers. A tool
// being raised can be neither used nor aimed; a switch is over after half a second.
void game_local_tool_frame(double now);
// One variable step: the other players' shown view directions ease toward the received ones.
void game_variable_step(float step);
