/*
 * Defines the four screens as tables of callbacks and controls which one is current. A change made
 * outside drawing takes effect at once; one made while a frame is drawn waits in pending until
 * hud_frame_begin. Each switch resets toggled actions, gives a menu screen a wiped context and
 * then runs its init. hud_init must come first, since it allocates those contexts and opens the
 * server list. The rest is shared arithmetic for text, style, flag icons and mouse look.
 */
#include "ui/hud.h"

#include "core/config.h"
#include "core/log.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "net/game_state.h"
#include "net/network.h"
#include "render/texture.h"
#include "ui/hud_ingame.h"
#include "ui/hud_pages.h"
#include "ui/hud_serverlist.h"
#include "ui/ingame_input.h"
#include "ui/ui_kit.h"

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<UiContext> serverlist_ctx, settings_ctx, controls_ctx;
bool drawing = false;
Screen* pending = nullptr;
// Cursor position of the last mouse event; hud_mouselook turns the camera by the difference to it.
double look_last_x = 0, look_last_y = 0;

void ingame_init() {
    chat_open = 0;
    exit_prompt = false;
    if(!window_mouse_captured())
        window_mouse_capture(true);
}

void ingame_mouselocation(double x, double y) {
    bool aiming =
        camera.camera_mode == CAMERA_FIRST_PERSON && player_aims_down_sights(game_map.players[local_player.id]);
    hud_mouselook(x, y, aiming);
}

void settings_init() {
    // The page works on a copy, taken afresh each time it opens, so edits left over from an
    // earlier visit are dropped.
    settings_edit = settings;
    pages_status_clear();
}

void controls_init() {
    binding_pending = nullptr;
    pages_status_clear();
}

void empty_touch(void*, int, float, float, float, float) {}

Texture* menu_icon(int id, bool* resize) {
    *resize = false;
    switch(id) {
        case UI_ICON_CHECK: return &textures.ui_box_check;
        case UI_ICON_COLLAPSED: return &textures.ui_collapsed;
        case UI_ICON_EXPANDED: return &textures.ui_expanded;
        default: return nullptr;
    }
}

void fresh_context(UiContext* ctx) {
    // ui_init comes first: the text callbacks and colours below are our changes on top of what it
    // sets up.
    ui_init(ctx);
    ctx->text_width = hud_text_width;
    ctx->text_height = hud_text_height;
    ctx->style.colors[UI_COLOR_PANEL_BG] = {10, 10, 10, 192};
    ctx->style.colors[UI_COLOR_BUTTON_HOVER] = {95, 95, 70, 255};
    ctx->style.colors[UI_COLOR_SCROLL_THUMB] = {128, 128, 128, 255};
}

void switch_now(Screen* screen) {
    // Toggled actions do not carry over from one screen to the next.
    for(auto& binding : config_keys)
        if(binding.toggle && binding.action >= 0 && binding.action < ACTION_COUNT)
            action_state[binding.action] = 0;
    // Made current before init runs, so code called from init already sees the new screen.
    hud_active = screen;
    if(screen->ctx)
        fresh_context(screen->ctx);
    if(screen->init)
        screen->init();
}

} // namespace

Screen hud_ingame = [] {
    Screen h;
    h.init = ingame_init;
    h.input_mouselocation = ingame_mouselocation;
    h.render_3D = hud_ingame_render_3d;
    h.render_2D = hud_ingame_render_2d;
    h.input_keyboard = ingame_keyboard;
    h.input_mouseclick = ingame_mouseclick;
    h.input_mousescroll = ingame_mousescroll;
    h.input_touch = empty_touch;
    h.render_world = true;
    return h;
}();
Screen hud_serverlist = [] {
    Screen h;
    h.init = hud_serverlist_init;
    h.render_2D = hud_serverlist_render;
    h.input_keyboard = hud_serverlist_keyboard;
    h.input_touch = empty_touch;
    h.ui_images = hud_serverlist_images;
    return h;
}();
Screen hud_settings = [] {
    Screen h;
    h.init = settings_init;
    h.render_2D = settings_render;
    h.input_touch = empty_touch;
    h.ui_images = menu_icon;
    return h;
}();
Screen hud_controls = [] {
    Screen h;
    h.init = controls_init;
    h.render_2D = controls_render;
    h.input_keyboard = controls_keyboard;
    h.input_touch = empty_touch;
    h.ui_images = menu_icon;
    return h;
}();
Screen* hud_active = &hud_serverlist;
int chat_open = 0;
int selection_menu = SELECTION_NONE;
bool exit_prompt = false;
KeyBinding* binding_pending = nullptr;
char chat_text[256];
int chat_length = 0;

void hud_init() {
    serverlist_ctx = std::make_unique<UiContext>();
    settings_ctx = std::make_unique<UiContext>();
    controls_ctx = std::make_unique<UiContext>();
    network_on_team_selection = ingame_open_team_selection;
    hud_serverlist.ctx = serverlist_ctx.get();
    hud_settings.ctx = settings_ctx.get();
    hud_controls.ctx = controls_ctx.get();
    // Comes last, because the switch wipes the server list's context, which has to be allocated
    // and attached by then.
    hud_change(&hud_serverlist);
}

void hud_change(Screen* screen) {
    if(!screen)
        return;
    // Wiping a context while its frame is drawn would pull it from under the screen.
    if(drawing) {
        // Only one request is kept: a second one in the same frame replaces the first.
        pending = screen;
        return;
    }
    pending = nullptr;
    switch_now(screen);
}

void hud_frame_begin() {
    if(Screen* screen = pending) {
        pending = nullptr;
        switch_now(screen);
    }
}

bool hud_drawing() {
    return drawing;
}

// Marks the screen passes; hud_gl.cpp brackets them with these.
void hud_set_drawing(bool on) {
    drawing = on;
}

int hud_text_height_for(int window_height) {
    // Text is 16 pixels high in a window of 600 and scales with it: 1080 gives 28.8, rounded to
    // 29.
    return (int)std::lround(window_height / 600.0 * 16.0);
}

void hud_style_scale(UiStyle* style, float scaley) {
    // The fixed parts make these sizes grow faster than the scale: padding is 5 at scale 1 and 15
    // at scale 2. Below scale 0.5 padding, spacing and title height would go negative.
    style->padding = (int)(10 * scaley - 5);
    style->spacing = (int)(8 * scaley - 4);
    style->title_height = (int)(48 * scaley - 24);
    style->scrollbar_size = (int)(12 * scaley);
    style->thumb_size = (int)(8 * scaley);
}

void hud_flag_origin(int icon_id, float* u, float* v) {
    // Every id below the flag base, the unknown flag included, gets the same cell: first column,
    // row 20.
    if(icon_id < UI_ICON_FLAG_BASE) {
        *u = 0;
        *v = 20 * HUD_FLAG_DV;
        return;
    }
    // Flags fill the atlas row by row, 14 to a row: index 15 is column 1 of row 1.
    int n = icon_id - UI_ICON_FLAG_BASE;
    *u = (float)(n % HUD_FLAG_COLUMNS) * HUD_FLAG_DU;
    *v = (float)(n / HUD_FLAG_COLUMNS) * HUD_FLAG_DV;
}

void hud_mouselook(double x, double y, bool aiming) {
    // The position is still recorded while the prompt is open, so the view does not jump by the
    // whole movement once it closes.
    if(exit_prompt) {
        look_last_x = x;
        look_last_y = y;
        return;
    }
    float dx = (float)(x - look_last_x), dy = (float)(y - look_last_y);
    look_last_x = x;
    look_last_y = y;
    float f = aiming ? 0.5f : 1.0f;
    if(settings.invert_y)
        dy = -dy;
    // At sensitivity 5 one pixel turns the view by 0.002 radians, or 0.001 while aiming.
    float k = settings.mouse_sensitivity / 5.0f * 0.002f * f;
    camera.azimuth -= dx * k;
    camera.polar += dy * k;
    // Keeps the view just short of straight up and straight down. fmax returns its other argument
    // for NaN, so a broken angle comes back as 0.005.
    camera.polar = std::fmin(std::fmax(camera.polar, 0.005f), 3.14f);
    // A long jump of the cursor may turn more than once around.
    camera.azimuth = std::fmod(camera.azimuth, 6.283f);
    // fmod keeps the sign of its input, so a negative angle gets one turn added: -1 becomes 5.283.
    if(camera.azimuth < 0)
        camera.azimuth += 6.283f;
    // The fmod of an infinity is NaN, which the comparison above lets through; left in place, it
    // would spoil every later sum.
    if(!std::isfinite(camera.azimuth))
        camera.azimuth = 0;
}
