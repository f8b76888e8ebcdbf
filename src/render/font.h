#pragma once
// Fonts and their baked atlases.

void font_init();
// Drops every baked atlas; text sizes follow the window height, so a resize invalidates them.
void font_cache_clear();
