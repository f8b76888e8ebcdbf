#pragma once
// A screen: a record of callbacks and flags that the loop, the renderer and the window layer
// call without knowing which screen is current.

struct UiContext;
struct Texture;

struct Hud {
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

extern Hud hud_ingame;
extern Hud hud_serverlist;
extern Hud hud_settings;
extern Hud hud_controls;
extern Hud* hud_active;

// Whether the in-game chat line is open (text input goes there).
extern bool chat_open;

void hud_init();
void hud_change(Hud* screen);

// The chat line being typed while chat_open is set; at most CHAT_MAX bytes, NUL-terminated.
constexpr int CHAT_MAX = 128;
extern char chat_text[256];
extern int chat_length;
