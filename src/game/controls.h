#pragma once
// The input step: once per frame, the recorded key actions and mouse buttons become the local
// player's controls, which the camera steps and the movement then read.
#include "game/player.h"

// The controls for one action-state table and set of held mouse buttons. While the chat line is
// open every key types text, so nothing is held. `menu_open`: a selection menu is shown.
[[nodiscard]] LocalControls controls_from_input(const int* action_state, const bool* mouse_held, bool chat_open,
                                                bool menu_open = false);

// Fills local_player.controls from the live action_state and input_mouse_held.
void controls_step(bool chat_open, bool menu_open);
