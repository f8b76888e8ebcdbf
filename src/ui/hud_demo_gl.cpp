// The demo viewer's bar: a strip at the bottom with the position, a progress bar, the speed and
// the keys.
#include "ui/hud_demo.h"

#include "game/camera.h"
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
    float w = 800 * scalex;
    float text = 14 * scaley;
    float strip = 58 * scaley;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.04f, 0.05f, 0.08f, 0.72f);
    texture_draw_plain(0, strip, w, strip);

    double duration = demo_play_duration();
    float fraction = duration > 0 ? (float)(p.time / duration) : 0;
    fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    float bx = 12 * scalex, by = strip - 8 * scaley, bw = w - 24 * scalex, bh = 6 * scaley;
    glColor4f(1, 1, 1, 0.18f);
    texture_draw_plain(bx, by, bw, bh);
    glColor4f(0.95f, 0.72f, 0.2f, 1);
    texture_draw_plain(bx, by, bw * fraction, bh);
    // The knob.
    texture_draw_plain(bx + bw * fraction - 3 * scalex, by + 3 * scaley, 6 * scalex, bh + 6 * scaley);

    char time[48];
    hud_demo_time_text(p.time, duration, time, sizeof(time));
    glColor4f(1, 1, 1, 1);
    font_draw_text(time, bx, by - 10 * scaley, text);
    char speed[32];
    snprintf(speed, sizeof(speed), p.paused ? "paused" : "%gx", DEMO_SPEEDS[p.speed]);
    glColor4f(0.95f, 0.72f, 0.2f, 1);
    font_draw_text(speed, bx + 150 * scalex, by - 10 * scaley, text);
    char view[64];
    const Player& f = players[((camera.follow_player % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX];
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
    font_draw_text(view, bx + 230 * scalex, by - 10 * scaley, text);
    const std::string& map = p.file.header.map_name;
    if(!map.empty()) {
        float mw = font_text_width(map.c_str(), text);
        glColor4f(0.62f, 0.65f, 0.72f, 1);
        font_draw_text(map.c_str(), w - bx - mw, by - 10 * scaley, text);
    }
    const char* keys = "Space pause  Left/Right seek  Up/Down speed  C camera  Click next player";
    glColor4f(0.62f, 0.65f, 0.72f, 1);
    font_draw_text(keys, bx, by - 30 * scaley, text * 0.85f);
    glColor4f(1, 1, 1, 1);
}
