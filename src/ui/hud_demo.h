#pragma once
// The demo viewer over the in-game screen: its keys and its bar (position, speed, pause).

// Keys of the viewer while a demo plays (window library key codes and press/release/repeat as
// the window layer reports them): Space pauses, Left and Right seek 10 s, Up and Down change the
// speed, Home restarts, C switches between the eyes of a player and the free camera, Tab is left
// to the scoreboard. True when the key was the viewer's.
bool hud_demo_key(int keycode, int event);
// The player the viewer watches next (+1) or before (-1), through their eyes.
void hud_demo_follow_step(int direction);
// Draws the viewer's bar at the bottom of the window (scale as the 2D pass gives it).
void hud_demo_render_2d(float scalex, float scaley);
// "1:05 / 10:00": minutes and seconds of a position and of the whole demo.
void hud_demo_time_text(double position, double duration, char* out, int size);
// The record-demo key: starts or stops writing the game, saying why when it cannot.
void hud_demo_toggle_recording();
