/*
 * Steers demo playback from the keyboard, moves the view from player to player and switches demo
 * recording on and off. The keys work on the shared playback state, changing the pause flag or
 * speed index directly and asking for a seek otherwise, and they are taken only while a demo is
 * active. The camera key and the player step share the camera's mode, followed slot and eyes flag.
 * Recording is refused during playback, and its outcome goes to the chat log.
 */
#include "ui/hud_demo.h"

#include "core/window.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/demo_session.h"
#include "net/game_state.h"
#include "net/session.h"

#include <cstdio>
#include <string>

namespace {

constexpr int KEY_SPACE = 32, KEY_C = 67, KEY_RIGHT = 262, KEY_LEFT = 263, KEY_DOWN = 264, KEY_UP = 265,
              KEY_HOME = 268;
constexpr double SEEK_STEP = 10;

} // namespace

void hud_demo_time_text(double position, double duration, char* out, int size) {
    auto mmss = [](double s, char* buf, int n) {
        // Written as a negated test so that a NaN becomes 0:00 as well as a negative time.
        // Fractions are dropped and minutes do not roll over into hours: 65.9 gives 1:05, 3725
        // gives 62:05.
        if(!(s > 0))
            s = 0;
        long t = (long)s;
        snprintf(buf, (size_t)n, "%ld:%02ld", t / 60, t % 60);
    };
    char a[24], b[24];
    mmss(position, a, sizeof(a));
    mmss(duration, b, sizeof(b));
    snprintf(out, (size_t)size, "%s / %s", a, b);
}

void hud_demo_follow_step(int direction) {
    int start = camera.follow_player;
    for(int i = 1; i <= PLAYERS_MAX; i++) {
        // The second modulo brings negative results back into range: from slot 0 with direction -1
        // the first try is PLAYERS_MAX - 1. The last try is the start slot itself, so a lone
        // player stays followed, and with nobody to follow the camera is left alone. Direction 0
        // tests just the current slot.
        int slot = ((start + direction * i) % PLAYERS_MAX + PLAYERS_MAX) % PLAYERS_MAX;
        if(game_map.players[slot].connected && game_map.players[slot].team != TEAM_SPECTATOR) {
            camera.camera_mode = CAMERA_FREE;
            camera.follow_player = slot;
            camera.follow_eyes = true;
            return;
        }
    }
}

bool hud_demo_key(int keycode, int event) {
    DemoPlayback& p = demo_playback;
    if(!p.active)
        return false;
    // Holding the key down repeats a seek; the other keys react to the first press alone. Releases
    // are still reported as handled.
    bool press = event == WINDOW_PRESS || event == WINDOW_REPEAT;
    switch(keycode) {
        case KEY_SPACE:
            if(event == WINDOW_PRESS)
                p.paused = !p.paused;
            return true;
        case KEY_LEFT:
        case KEY_RIGHT:
            if(press)
                demo_play_seek(p.time + (keycode == KEY_RIGHT ? SEEK_STEP : -SEEK_STEP));
            return true;
        case KEY_UP:
        case KEY_DOWN:
            if(event == WINDOW_PRESS) {
                int s = p.speed + (keycode == KEY_UP ? 1 : -1);
                // The speed is an index into the speed table, held within 0 .. DEMO_SPEED_COUNT -
                // 1.
                p.speed = s < 0 ? 0 : (s >= DEMO_SPEED_COUNT ? DEMO_SPEED_COUNT - 1 : s);
            }
            return true;
        case KEY_HOME:
            if(event == WINDOW_PRESS)
                demo_play_seek(0);
            return true;
        case KEY_C:
            if(event == WINDOW_PRESS) {
                if(camera.follow_eyes) {
                    camera.camera_mode = CAMERA_FREE;
                    camera_leave_eyes(camera);
                } else {
                    // Direction 0 goes back into the eyes of the player followed last, if that
                    // slot still holds one who is playing.
                    hud_demo_follow_step(0);
                }
            }
            return true;
        default: return false;
    }
}

// Like the screenshot and map keys, the chat keeps where the file goes.
void hud_demo_toggle_recording() {
    if(demo_playback.active)
        return;
    char line[CHAT_LINE_SIZE];
    if(demo_recording()) {
        // Copied before the recording stops, for the message afterwards.
        std::string path = demo_record_path();
        demo_record_stop();
        snprintf(line, sizeof(line), "Stopped recording %s", path.c_str());
    } else {
        std::string error;
        if(demo_record_start(error)) {
            snprintf(line, sizeof(line), "Recording demo to %s", demo_record_path().c_str());
        } else {
            snprintf(line, sizeof(line), "Could not record: %s", error.c_str());
            centred_message_set(line, GAME_COLOR_RED, 4.0f);
        }
    }
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
}
