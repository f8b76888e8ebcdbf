#include "core/input.h"

int action_state[ACTION_COUNT];
bool input_mouse_held[INPUT_MOUSE_BUTTONS];
