#pragma once
// Positional sound.

// Cleared when no audio device or context could be opened; gates every sound call.
extern int sound_enabled;

void sound_init();
// Listener at the camera, then the bookkeeping of playing sources.
void sound_update();
