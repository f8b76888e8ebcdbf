#pragma once
// A screen: a record of callbacks and flags that the loop, the renderer and the window layer
// call without knowing which screen is current. Absent slots do nothing.

struct UiContext;
struct UiStyle;
struct Texture;
struct KeyBinding;

struct Screen {
    void (*init)() = nullptr;
    void (*render_3D)() = nullptr;
    void (*render_2D)(UiContext* ctx, float scalex, float scaley) = nullptr;
    void (*input_keyboard)(int binding_action, int event, int mods, int keycode) = nullptr;
    void (*input_mouselocation)(double x, double y) = nullptr;
    void (*input_mouseclick)(double x, double y, int button, int event, int mods) = nullptr;
    void (*input_mousescroll)(double yoffset) = nullptr;
    void (*input_touch)(void* finger, int event, float x, float y, float dx, float dy) = nullptr;
    Texture* (*ui_images)(int icon_id, bool* resize) = nullptr;
    bool render_world = false;
    bool render_localplayer = false;
    UiContext* ctx = nullptr;
};

extern Screen hud_ingame;
extern Screen hud_serverlist;
extern Screen hud_settings;
extern Screen hud_controls;
extern Screen* hud_active;

// The in-game chat line: 0 closed, 1 global chat, 2 team chat (text input goes there while open).
extern int chat_open;
// The in-game selection menu: 0 none, 1 team selection, 2 weapon selection.
enum { SELECTION_NONE = 0, SELECTION_TEAM = 1, SELECTION_WEAPON = 2 };
extern int selection_menu;
// Whether the in-game exit prompt is shown.
extern bool exit_prompt;
// The binding waiting for a new key on the controls page, or null.
extern KeyBinding* binding_pending;

// Icon ids beyond the kit's own (the kit uses 1 to 4).
enum {
    UI_ICON_JOIN = 16,
    UI_ICON_WAIT = 17,
    UI_ICON_NEWS_BASE = 32, // + item index; ids from 63 on are flags, so at most 31 news images
    UI_ICON_FLAG_UNKNOWN = 63,
    UI_ICON_FLAG_BASE = 64, // + country index
};
constexpr int HUD_FLAG_COLUMNS = 14;
constexpr float HUD_FLAG_DU = 0.0703125f;
constexpr float HUD_FLAG_DV = 0.046875f;

// Allocates the three menu contexts and makes the server browser current.
void hud_init();
// Makes `screen` current: resets toggled actions, gives a menu screen a fresh UI context and
// calls its init. Asked for while a screen is being drawn, the switch waits for the next frame.
void hud_change(Screen* screen);
// Applies a switch that was asked for during the last frame's drawing; the frame calls it first.
void hud_frame_begin();
// Whether a screen is being drawn now (a switch asked for now is deferred).
bool hud_drawing();
void hud_set_drawing(bool on);

// Draws the whole frame: a pending screen switch applied, the world behind a screen that shows
// it, then the screen's 3D and 2D passes.
void hud_render_frame();
// The screen passes of a frame: render_3D, then the 2D pass (orthographic window pixels, the UI
// frame of a menu screen and its command list).
void hud_render_3d();
void hud_render_2d();
// Draws a finished command list with icons resolved through `screen`'s ui_images.
void hud_draw_commands(UiContext* ctx, Screen* screen, int window_height);

// Text measurement of the menus: height round(H / 600 * 16), width rounded up.
int hud_text_height();
int hud_text_width(const char* text, int length);
int hud_text_height_for(int window_height);

// The menu style at window height `height` (padding, spacing, title, scrollbar and thumb sizes).
void hud_style_scale(UiStyle* style, float scaley);
// Texture origin of a flag icon id (63 or 64 and up) in the flag atlas.
void hud_flag_origin(int icon_id, float* u, float* v);

// In-game mouse look with the camera angles; `aiming` halves it (aiming down the sights).
void hud_mouselook(double x, double y, bool aiming);

// The frame the three menu screens share: the drifting background, the main window and the tab
// row with `tab` (0 servers, 1 settings, 2 controls) current. `right_text` fills the last cell.
// Returns whether the main window is open; then the caller ends it with ui_end_window.
bool hud_menu_frame(UiContext* ctx, int tab, const char* right_text);

// The chat line being typed while chat_open is set; at most CHAT_MAX bytes, NUL-terminated.
constexpr int CHAT_MAX = 128;
extern char chat_text[256];
extern int chat_length;
