#pragma once
// The window layer: the single window, its OpenGL context, input callbacks and the clock.

// The layer's own event codes.
enum { WINDOW_PRESS = 0, WINDOW_RELEASE = 1, WINDOW_REPEAT = 2 };

#define ACTION_COUNT 47
// Held or toggled state per key action (0 or 1).
extern int action_state[ACTION_COUNT];

// Translates the window library's event code (release 0, press 1, repeat 2) into the layer's.
int window_event_code(int glfw_action);
// The program's mouse button for the window library's (left 0, middle 1, right 2), or -1.
int window_mouse_button(int glfw_button);
