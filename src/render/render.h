#pragma once
// Frame composition.

// True when the OpenGL version's major number is above 1 and the extension entry points loaded.
extern bool render_gl2;
// Set while a map download is in progress: the frame is cleared to black instead of the sky.
extern bool render_map_loading;
// The world pass, installed by the world renderer; runs while the screen's render_world is set.
extern void (*render_world_pass)();

void render_init_state();
void model_init();
void texture_init();
// Applies a pending screen switch, clears, draws the world when the screen wants it, then the
// screen's 3D and 2D passes.
void render_frame();
