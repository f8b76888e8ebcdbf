/*
 * Builds a fresh LocalControls from the action table and the held mouse buttons and replaces the
 * local player's previous set whole. An open chat line returns before the keys and buttons are
 * read, while both flags are still passed on.
 */
#include "game/controls.h"

#include "core/input.h"

LocalControls controls_from_input(const int* state, const bool* mouse_held, bool chat_open, bool menu_open) {
    LocalControls c;
    c.chat_open = chat_open;
    c.menu_open = menu_open;
    if(chat_open)
        return c;
    c.forward = state[ACTION_FORWARD] != 0;
    c.backward = state[ACTION_BACKWARD] != 0;
    c.left = state[ACTION_LEFT] != 0;
    c.right = state[ACTION_RIGHT] != 0;
    c.jump = state[ACTION_JUMP] != 0;
    c.crouch = state[ACTION_CROUCH] != 0;
    c.sneak = state[ACTION_SNEAK] != 0;
    c.sprint = state[ACTION_SPRINT] != 0;
    c.primary = mouse_held[INPUT_MOUSE_LEFT];
    c.secondary = mouse_held[INPUT_MOUSE_RIGHT];
    return c;
}

void controls_step(bool chat_open, bool menu_open) {
    local_player.controls = controls_from_input(action_state, input_mouse_held, chat_open, menu_open);
}
