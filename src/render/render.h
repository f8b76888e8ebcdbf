#pragma once
// Frame composition.

// True when the OpenGL version's major number is above 1 and the extension entry points loaded.
extern bool render_gl2;

void render_init_state();
void model_init();
void texture_init();
void render_frame();
