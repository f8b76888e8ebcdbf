// The screen passes of a frame and the drawing of the UI kit's command list.
#include "ui/hud.h"
#include "net/session.h"
#include "ui/hud_demo.h"

#include "core/config.h"
#include "core/window.h"
#include "net/game_state.h"
#include "render/draw2d.h"
#include "render/font.h"
#include "render/kv6.h"
#include "render/render.h"
#include "render/texture.h"
#include "ui/keys.h"
#include "ui/ui_kit.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

int hud_text_height() {
    return hud_text_height_for(settings.yres);
}

// Measures at the current UI text height. A positive length limits the text to that many bytes, or
// fewer if it ends sooner; zero or a negative length measures it whole. Rounding up keeps a box of
// this width from being narrower than its text.
int hud_text_width(const char* text, int length) {
    if(!text)
        return 0;
    float size = (float)hud_text_height();
    if(length > 0) {
        std::string part(text, strnlen(text, (size_t)length));
        return (int)std::ceil(font_text_width(part.c_str(), size));
    }
    return (int)std::ceil(font_text_width(text, size));
}

// The order is what layers the frame: world or cleared background, the screen's 3D part, then the
// 2D pass on top.
void hud_render_frame() {
    hud_frame_begin();
    render_frame_begin();
    if(hud_active->render_world) {
        // The models' team palette follows the server's state data once it has named the teams.
        if(network_session.gamestate.team_1_name[0] || network_session.gamestate.team_2_name[0]) {
            // Three bytes per team. Until a team name has arrived the palette keeps its earlier
            // colours.
            memcpy(kv6_team_colors[0], network_session.gamestate.team_1_color, 3);
            memcpy(kv6_team_colors[1], network_session.gamestate.team_2_color, 3);
        }
        render_world(hud_active->render_localplayer);
    } else {
        render_clear();
    }
    hud_render_3d();
    render_begin_2d();
    hud_render_2d();
    render_end_2d();
    // The finished frame is in the back buffer only until the swap.
    screenshot_take_pending();
}

void hud_render_3d() {
    Screen* screen = hud_active;
    if(!screen->render_3D)
        return;
    // Marks the time in which the screen's callback runs, so that a screen change asked for inside
    // it is put off.
    hud_set_drawing(true);
    screen->render_3D();
    hud_set_drawing(false);
}

void hud_render_2d() {
    int w = settings.xres, h = settings.yres;
    // The 2D pass layers by drawing order, so depth must not reject later shapes. Multisampling
    // comes back at the end if the settings use it.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    // Window pixels, origin at the lower-left corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The screen and its context are taken once: a switch asked for while drawing waits for the
    // next frame, so both stay valid to the end of this pass.
    Screen* screen = hud_active;
    UiContext* ctx = screen->ctx;
    if(screen->render_2D) {
        // Layouts are written for an 800 x 600 window: at 1600 x 1200 both scales are 2.
        float scalex = w / 800.0f, scaley = h / 600.0f;
        hud_set_drawing(true);
        if(!ctx) {
            screen->render_2D(nullptr, scalex, scaley);
        } else {
            // The style is scaled before the layout begins because the controls are sized from it.
            // Drawing waits for ui_end, when the command list is complete.
            hud_style_scale(&ctx->style, scaley);
            ui_begin(ctx);
            screen->render_2D(ctx, scalex, scaley);
            ui_end(ctx);
            hud_draw_commands(ctx, screen, h);
        }
        hud_set_drawing(false);
    }
    // Comes after the HUD so that the viewer's bar lies over it, and outside the render_2D check.
    if(screen == &hud_ingame)
        hud_demo_render_2d(w / 800.0f, h / 600.0f);
    if(settings.multisamples > 0)
        glEnable(GL_MULTISAMPLE);
}

static void set_color(UiColor c) {
    glColor4ub(c.r, c.g, c.b, c.a);
}

// UI rectangles count y downwards from the window's top, while GL counts upwards. In a window 600
// high, a rectangle at y = 10 with height 20 has its top edge at 590 and its bottom edge at 570.
void hud_draw_commands(UiContext* ctx, Screen* screen, int window_height) {
    float H = (float)window_height;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    for(const UiCommand& cmd : ctx->commands) {
        const UiRect& r = cmd.rect;
        switch(cmd.type) {
            case UI_COMMAND_CLIP:
                // The scissor box is given by its lower-left corner, unlike the drawing calls
                // below, which take the top edge.
                glScissor(r.x, window_height - (r.y + r.h), r.w, r.h);
                break;
            case UI_COMMAND_RECT:
                set_color(cmd.color);
                texture_draw_plain((float)r.x, H - (float)r.y, (float)r.w, (float)r.h);
                break;
            case UI_COMMAND_TEXT:
                set_color(cmd.color);
                font_draw_text(ui_command_text(ctx, cmd), (float)r.x, H - (float)r.y, (float)hud_text_height());
                glEnable(GL_BLEND);
                break;
            case UI_COMMAND_ICON: {
                set_color(cmd.color);
                float s = (float)std::min(r.w, r.h);
                if(cmd.icon < UI_ICON_FLAG_UNKNOWN) {
                    bool resize = false;
                    // Icons below the flags come from the screen's own image callback. Without a
                    // screen, a callback or an image nothing is drawn; `resize` picks a square of
                    // the shorter side instead of the full rectangle.
                    Texture* t = screen && screen->ui_images ? screen->ui_images(cmd.icon, &resize) : nullptr;
                    if(t)
                        texture_draw(t, (float)r.x, H - (float)r.y, resize ? s : (float)r.w, resize ? s : (float)r.h);
                } else {
                    float u, v;
                    hud_flag_origin(cmd.icon, &u, &v);
                    // A flag is two thirds as high as wide and is centred in its square: for s =
                    // 24 it starts about 4 pixels down and is about 16 high.
                    texture_draw_region(&textures.ui_flags, (float)r.x, H - (float)r.y - 0.167f * s, s, 0.667f * s, u,
                                        v, HUD_FLAG_DU, HUD_FLAG_DV);
                }
                // The image primitive switches blending off; later rectangles may be translucent.
                glEnable(GL_BLEND);
                break;
            }
            default: break;
        }
    }
    // The last clip rectangle would otherwise cut off whatever is drawn next.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glColor4ub(255, 255, 255, 255);
}

// Draws the moving background and the tab row shared by the menu pages. On true the window is
// open, and the caller adds its page and then calls ui_end_window; on false it must not.
bool hud_menu_frame(UiContext* ctx, int tab, const char* right_text) {
    int W = settings.xres, H = settings.yres;
    float t = (float)window_time();
    glColor3f(0.5f, 0.5f, 0.5f);
    // The region size makes one repeat per 512 pixels, so a 1024 wide window shows two. The
    // growing offset moves the picture along both axes.
    texture_draw_region(&textures.ui_bg, 0, (float)H, (float)W, (float)H, t / 32.0f, t / 32.0f, W / 512.0f, H / 512.0f);
    glColor3f(1, 1, 1);

    // A window that exists already gets its rectangle rewritten each frame, so it follows a change
    // of resolution. At 800 wide it starts at 100 and is 600 wide.
    if(UiContainer* main = ui_get_container(ctx, "Main"))
        main->rect = {(int)(W / 8.0f), 0, (int)(0.75f * W), H};
    if(!ui_begin_window_ex(ctx, "Main", {(int)(W / 8.0f), 0, (int)(0.75f * W), H},
                           UI_OPT_NO_TITLE | UI_OPT_NO_RESIZE | UI_OPT_NO_FRAME))
        return false;

    static const char* const TABS[3] = {"Servers", "Settings", "Controls"};
    static Screen* const SCREENS[3] = {&hud_serverlist, &hud_settings, &hud_controls};
    int widths[5];
    for(int i = 0; i < 3; i++)
        widths[i] = (int)(1.5f * (float)hud_text_width(TABS[i], -1));
    // The last cell is the Quit button; the one before it fills the rest.
    int quit_w = (int)(1.5f * (float)hud_text_width("Quit", -1));
    widths[3] = -quit_w - ctx->style.spacing;
    widths[4] = -1;
    ui_layout_row(ctx, 5, widths, 0);
    for(int i = 0; i < 3; i++) {
        // The current tab is yellow and takes no clicks, so it cannot switch to itself.
        if(i == tab) {
            UiColor text = ctx->style.colors[UI_COLOR_TEXT];
            ctx->style.colors[UI_COLOR_TEXT] = {255, 255, 0, 255};
            ui_button_ex(ctx, TABS[i], 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_INTERACT);
            ctx->style.colors[UI_COLOR_TEXT] = text;
        } else if(ui_button_ex(ctx, TABS[i], 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
            hud_change(SCREENS[i]);
        }
    }
    // The fourth cell has to be filled even without a text, or Quit would land in it instead of
    // the last one.
    if(right_text && *right_text)
        ui_button_ex(ctx, right_text, 0, UI_OPT_ALIGN_RIGHT | UI_OPT_NO_INTERACT);
    else
        ui_label(ctx, "");
    if(ui_button_ex(ctx, "Quit", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        window_request_close();
    return true;
}
