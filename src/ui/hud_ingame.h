#pragma once
// The in-game HUD: everything drawn over the world while playing, and the screens shown while a
// connection is being made or a map arrives. The 2D pass draws through a canvas, so the layout
// is the same code whether it is drawn or recorded.
#include "ui/hud_canvas.h"

// Seconds a chat or kill-feed line stays on screen, and the last part of them it fades out in.
constexpr double HUD_LINE_SECONDS = 10.0;
constexpr double HUD_LINE_FADE = 1.0;

// The whole 2D HUD for this frame, in window pixels of settings.xres x settings.yres, scaled by
// scalex = W / 800 and scaley = H / 600. Also sets hud_ingame.render_localplayer and keeps the
// countdown memory.
void hud_ingame_draw_2d(HudCanvas& canvas, float scalex, float scaley);

// The screen of a connection attempt: the splash with "Connecting to ADDRESS..." or, when
// `failure` is given, why it did not work.
void hud_connecting_draw(HudCanvas& canvas, const char* address, const char* failure);

// The respawn countdown's beep for the shown value n: 1 plays beep1, 2 plays beep2, 0 none. Each
// value beeps once (the memory keeps the last value seen); only 3, 2 and 1 beep.
int hud_countdown_beep(int n, int* memory);
// The countdown memory; forgotten (-1) whenever the local player dies.
int hud_countdown_memory();

// Pieces of the layout, for the tests.
// Whether a chat or kill-feed line added at `time` shows at `now`, and its opacity.
[[nodiscard]] float hud_line_alpha(double time, double now, bool chat_input_open);
// The health counter's colour: white above 30, red otherwise (packed, red lowest).
[[nodiscard]] unsigned hud_health_color(int health);
// "Loading Map %iKB/%iKB" for the bytes received and expected.
void hud_loading_text(unsigned received, unsigned expected, char* out, int size);

// The render_2D slot of the in-game screen: the 2D HUD on the GL canvas.
struct UiContext;
void hud_ingame_render_2d(UiContext* ctx, float scalex, float scaley);
// The 3D part: tool bar, selection previews and the carried objective (hud_ingame_gl.cpp).
void hud_ingame_render_3d();
// Draws one frame of the connecting screen and shows it (a connection attempt blocks the loop).
void hud_connecting_frame(const char* address, const char* failure);
