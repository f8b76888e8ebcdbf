#pragma once
// Start-up of the players and the game step: everything that changes the world between two
// frames runs here, once per frame, after the input and before the network and the drawing.
#include "core/main_loop.h"

void player_init();
// What lives for one map back to its start: a fresh map record (game_map.h) and the slot reset of
// every player. Every map start calls it.
void game_map_reset();
// What lives for one connection back to its start: a fresh local player record and all of the map.
void game_connection_reset();
// One fixed 60 Hz step of every connected player: the living move, the dead fall.
void game_fixed_step();
// In first person, once per frame after the steps: the local player's weapon bits from its
// controls (the left button fires; the right one aims, a gun's aim toggling on click unless sights
// are held down). With the chat line open nothing is held.
void game_local_weapon_input();
// Once per frame while the world runs, after the steps: the local player's tool timers. A tool
// being raised can be neither used nor aimed; a switch is over after half a second.
void game_local_tool_frame(double now);
// One variable step: the other players' shown view directions ease toward the received ones.
void game_variable_step(float step);

// The game step of one frame of length dt. While `world_running` is clear (a screen that hides the
// world) nothing runs and the timing keeps what it owes. Otherwise: the fixed steps (players,
// grenades) and variable steps (view directions, camera, tracers, particles, falling groups), the
// local tool's timers, block damage expiry, and, once the map is there (`map_ready`), the local
// tool and weapon, every spade and the remote players' gunfire, and the player under the crosshair.
void game_step(FrameTiming& timing, double dt, bool world_running, bool map_ready);

// Sets game_map.aim_target to the living player (not the local one nor the one watched) whose
// body the camera's view ray meets first within the render distance.
void game_aim_update(double now);
