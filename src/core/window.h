#pragma once
// The window layer: the single window, its OpenGL context, input callbacks and the clock.
#include "core/input.h"

// The layer's own event codes.
enum { WINDOW_PRESS = 0, WINDOW_RELEASE = 1, WINDOW_REPEAT = 2 };


struct GLFWwindow;
extern GLFWwindow* window_handle;

// Translates the window library's event code (release 0, press 1, repeat 2) into the layer's; -1 otherwise.
int window_event_code(int glfw_action);
// The program's mouse button (left 0, middle 1, right 2) for the window library's, or -1 for others.
int window_mouse_button(int glfw_button);

// Installs the input callbacks on the window, in the order framebuffer size, cursor, key,
// button, scroll, character.
void window_install_callbacks(GLFWwindow* window);

// The callbacks themselves, callable directly (tests drive them without a window).
void window_on_framebuffer_size(GLFWwindow* window, int width, int height);
void window_on_cursor(GLFWwindow* window, double x, double y);
void window_on_key(GLFWwindow* window, int key, int scancode, int action, int mods);
void window_on_mouse_button(GLFWwindow* window, int button, int action, int mods);
void window_on_scroll(GLFWwindow* window, double xoffset, double yoffset);
void window_on_char(GLFWwindow* window, unsigned int codepoint);

double window_time();
void window_mouse_capture(bool captured);
bool window_mouse_captured();
void window_set_title(const char* title);
const char* window_clipboard();
void window_apply_swap_interval();
bool window_should_close();
void window_request_close();
// Shows the finished frame.
void window_swap();
// Records the window system's pending events (core/input.h); the frame handles them next.
void window_poll();


// The primary monitor's current resolution; false when there is none.
bool window_monitor_size(int* width, int* height);
// Full screen on the primary monitor at width x height with the monitor's current refresh rate, or
// a window of width x height centred on that monitor. Nothing happens without a window or monitor.
void window_set_mode(bool fullscreen, int width, int height);
void window_set_size(int width, int height);
// Samples per pixel asked for by windows created from now on (0: no multisampling).
void window_hint_samples(int samples);
