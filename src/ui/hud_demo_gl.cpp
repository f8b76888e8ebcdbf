// The demo viewer's bar: a strip at the bottom with the position, a progress bar, the speed and
// the keys.
#include "ui/hud_demo.h"

#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/demo_session.h"
#include "render/draw2d.h"
#include "render/font.h"

#include <GL/glew.h>

#include <cstdio>
#include <string>

void hud_demo_render_2d(float scalex, float scaley) {
    const DemoPlayback& p = demo_playback;
    if(!p.active)
        return;
    // The HUD keeps its counters along the bottom and its map at the top right: the viewer takes
    // the bottom-left corner, a thin line along the bottom edge and a line of keys at the top.
    float w = 800 * scalex;
    float text = 13 * scaley;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    double duration = demo_play_duration();
    float fraction = duration > 0 ? (float)(p.time / duration) : 0;
    fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    float bh = 4 * scaley;
    glColor4f(0.04f, 0.05f, 0.08f, 0.6f);
    texture_draw_plain(0, bh, w, bh);
    glColor4f(0.95f, 0.72f, 0.2f, 1);
    texture_draw_plain(0, bh, w * fraction, bh);

    float box_w = 290 * scalex, box_h = 38 * scaley, box_top = bh + box_h;
    glColor4f(0.04f, 0.05f, 0.08f, 0.66f);
    texture_draw_plain(0, box_top, box_w, box_h);
    float x = 8 * scalex;
    char time[48];
    hud_demo_time_text(p.time, duration, time, sizeof(time));
    glColor4f(1, 1, 1, 1);
    font_draw_text(time, x, box_top - 4 * scaley, text);
    char speed[32];
    snprintf(speed, sizeof(speed), p.paused ? "paused" : "%gx", DEMO_SPEEDS[p.speed]);
    glColor4f(0.95f, 0.72f, 0.2f, 1);
    font_draw_text(speed, x + 130 * scalex, box_top - 4 * scaley, text);
    const std::string& map = p.file.header.map_name;
    if(!map.empty()) {
        glColor4f(0.62f, 0.65f, 0.72f, 1);
        font_draw_text(map.c_str(), x + 190 * scalex, box_top - 4 * scaley, text);
    }
    char view[64];
    const Player& f = game_map.players[((camera.follow_player % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX];
    switch(camera.camera_mode) {
        case CAMERA_OVERVIEW: snprintf(view, sizeof(view), "Overview"); break;
        case CAMERA_FOLLOW: snprintf(view, sizeof(view), "Following %s", f.connected ? f.name : "nobody"); break;
        default:
            if(camera.follow_eyes && f.connected)
                snprintf(view, sizeof(view), "Watching %s", f.name);
            else
                snprintf(view, sizeof(view), "Free camera");
    }
    glColor4f(0.8f, 0.85f, 0.95f, 1);
    font_draw_text(view, x, box_top - 20 * scaley, text);

    const char* keys = "Space pause   Left/Right seek   Up/Down speed   C camera   Click next player";
    float size = 11 * scaley;
    float kw = font_text_width(keys, size);
    float ky = 600 * scaley - 30 * scaley;
    glColor4f(0.04f, 0.05f, 0.08f, 0.45f);
    texture_draw_plain((w - kw) / 2 - 6 * scalex, ky + 2 * scaley, kw + 12 * scalex, size + 4 * scaley);
    glColor4f(0.85f, 0.87f, 0.92f, 1);
    font_draw_text(keys, (w - kw) / 2, ky, size);
    glColor4f(1, 1, 1, 1);
}
