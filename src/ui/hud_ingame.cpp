// The in-game HUD's 2D pass, step by step in drawing order, through a canvas.
#include "ui/hud_ingame.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/sound_effects.h"
#include "core/version.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "game/body.h"
#include "game/game.h"
#include "net/session.h"
#include "render/render.h"
#include "render/texture.h"
#include "ui/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The countdown number handled last, so that each number beeps once; -1 means none yet.
int countdown_memory = -1;
// The death time that countdown_memory belongs to. A different time starts the memory afresh.
float countdown_death_seen = -1;

struct Rgb {
    float r, g, b;
};
constexpr Rgb WHITE{1, 1, 1};
constexpr Rgb RED{1, 0, 0};
constexpr Rgb YELLOW{1, 1, 0};
constexpr Rgb BLACK{0, 0, 0};

// Turns colour bytes into the canvas's 0 .. 1 range. A team other than 0 or 1, such as the
// spectators, gives black.
Rgb team_color(int team) {
    const uint8_t* c = team == 0 ? network_session.gamestate.team_1_color : team == 1 ? network_session.gamestate.team_2_color : nullptr;
    if(!c)
        return BLACK;
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
}

const char* team_name(int team) {
    // Any value but 0 yields the second team's name, so callers pass 0 or 1.
    return team == 0 ? network_session.gamestate.team_1_name : network_session.gamestate.team_2_name;
}

Rgb scaled(Rgb c, float k) {
    return {c.r * k, c.g * k, c.b * k};
}

// Player names are 20 bytes that need not end in a terminator.
void player_name(const Player& p, char out[sizeof(Player::name) + 1]) {
    // Copies the full field and adds a terminator behind it, which is why the output is one byte
    // longer than the name.
    memcpy(out, p.name, sizeof(p.name));
    out[sizeof(p.name)] = 0;
}

// Guards ids that come from the camera or the aim target before they index the player table.
bool valid_player(int id) {
    return id >= 0 && id < PLAYERS_MAX;
}

// One frame of drawing: the canvas, the window size and scale, and the small text helpers.
struct Frame {
    HudCanvas& c;
    float W, H, sx, sy;
    // Read once per frame, so that the fades and countdowns drawn from it agree with each other.
    double now;

    void color(Rgb k, float a = 1) { c.color(k.r, k.g, k.b, a); }
    void white() { c.color(1, 1, 1, 1); }
    void text(const char* s, float x, float y, float size, int face = HUD_FACE_NORMAL) { c.text(face, s, x, y, size); }
    void centred(const char* s, float x, float y, float size, int face = HUD_FACE_NORMAL) {
        c.text(face, s, x - c.text_width(face, s, size) / 2, y, size);
    }
    void right(const char* s, float x, float y, float size, int face = HUD_FACE_NORMAL) {
        c.text(face, s, x - c.text_width(face, s, size), y, size);
    }
    float width(const char* s, float size, int face = HUD_FACE_NORMAL) { return c.text_width(face, s, size); }
    void fitted(const char* s, float x, float left, float right, float y, float size, int face = HUD_FACE_NORMAL);
};

// `s` centred on x but kept inside left .. right: at `size` when it fits, else in type down to 2/3
// of it, else in two lines split at the space nearest the middle (smaller still if one stays too
// wide). A text of one long word only gets smaller.
void Frame::fitted(const char* s, float x, float left, float right, float y, float size, int face) {
    float room = right - left;
    // Draws one line centred on x and pushed back inside the limits. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp forbids, when the line is as wide
    // as the room or wider.
    auto place = [&](const char* line, float top, float k) {
        float w = width(line, k, face);
        text(line, std::clamp(x - w / 2, left, std::max(left, right - w)), top, k, face);
    };
    float w = width(s, size, face);
    if(w <= room) {
        place(s, y, size);
        return;
    }
    ptrdiff_t n = (ptrdiff_t)strlen(s);
    const char* split = nullptr;
    // Distances from the middle are compared doubled, to stay in whole numbers. For "red hot
    // chili" (13 characters) the spaces at 3 and 7 score 7 and 1, so the split is at 7. On a tie
    // the earlier space wins.
    for(const char* q = strchr(s, ' '); q; q = strchr(q + 1, ' '))
        if(!split || std::abs(2 * (q - s) - n) < std::abs(2 * (split - s) - n))
            split = q;
    // A text up to 1.5 times the room shrinks to no less than two thirds of its size and stays on
    // one line: 300 in a room of 200 just qualifies. Without a space there is no second line to
    // use, however small the type gets.
    if(w * 2 <= room * 3 || !split) {
        place(s, y, size * room / w);
        return;
    }
    // The space at the split belongs to neither line.
    std::string first(s, split), second(split + 1);
    float widest = std::max(width(first.c_str(), size, face), width(second.c_str(), size, face));
    // Both lines share one size, set by the wider of them and capped at two thirds of the request.
    float k = std::min(size * 2 / 3, size * room / widest);
    place(first.c_str(), y, k);
    // The second line starts one line height lower; the small face needs 1.5 times its nominal
    // size.
    place(second.c_str(), y - k * (face == HUD_FACE_SMALL ? 1.5f : 1.0f), k);
}

// ---- 2: network statistics ----

void draw_network_stats(Frame& f) {
    float sx = f.sx, sy = f.sy;
    // White shows up on the black loading screen, black over the world.
    f.color(render_map_is_loading() ? WHITE : BLACK);
    // The outline between the outer square and the graph area.
    float ox = 7 * sx, oy = 381 * sy, os = 162 * sy;
    float ix = 8 * sx, iy = 380 * sy, is = 160 * sy;
    f.c.rect(ox, oy, os, oy - iy);                               // top
    f.c.rect(ox, iy - is, os, (iy - is) - (oy - os));            // bottom
    f.c.rect(ox, iy, ix - ox, is);                               // left
    f.c.rect(ix + is, iy, (ox + os) - (ix + is), is);            // right

    // The busiest sample sets the scale, so its bar fills the 160 units of the graph.
    uint32_t most = 0;
    for(const NetworkStats& s : network_session.stats)
        most = std::max(most, s.outgoing + s.incoming);
    // The graph's lower edge, 380 - 160.
    float base = 220 * sy;
    for(int k = 0; k < NETWORK_STATS_COUNT; k++) {
        const NetworkStats& s = network_session.stats[k];
        // Sample 0 stands at the right end and higher indices go leftwards, 4 units each.
        float x = ix + 4 * sy * (float)(NETWORK_STATS_COUNT - 1 - k);
        // All samples zero: no bars rather than a division by zero.
        float total = most ? 160.0f * (float)(s.outgoing + s.incoming) / (float)most * sy : 0;
        // With a peak of 2000, a sample of 500 out and 500 in gets a total bar of 80 and an
        // outgoing bar of 40. The bars share one base line, so each later one covers the foot of
        // those before it.
        float out = most ? 160.0f * (float)s.outgoing / (float)most * sy : 0;
        // One unit per 25 of ping, cut at the top of the graph: 500 gives 20, and anything from
        // 4000 up gives 160.
        float ping = std::min((float)s.ping / 25.0f, 160.0f) * sy;
        f.c.color(0, 0, 1);
        if(total > 0)
            f.c.rect(x, base + total, 4 * sy, total);
        f.c.color(0, 1, 0);
        if(out > 0)
            f.c.rect(x, base + out, 4 * sy, out);
        f.c.color(1, 0, 0);
        if(ping > 0)
            f.c.rect(x, base + ping, 4 * sy, ping);
    }
    char line[64];
    const NetworkStats& last = network_session.stats[1];
    f.c.color(0, 0, 1);
    snprintf(line, sizeof(line), "out: %u b/s", last.outgoing);
    f.text(line, ix + 80 * sy, 212 * sy, 8 * sy, HUD_FACE_SMALL);
    f.c.color(0, 1, 0);
    snprintf(line, sizeof(line), "in: %u b/s", last.incoming);
    f.text(line, ix, 212 * sy, 8 * sy, HUD_FACE_SMALL);
    f.c.color(1, 0, 0);
    snprintf(line, sizeof(line), "ping: %u", last.ping);
    f.text(line, ix, 202 * sy, 8 * sy, HUD_FACE_SMALL);
    f.white();
}

// ---- 3: loading screen ----

void draw_splash(Frame& f) {
    f.white();
    // A 4:3 picture at 70% of the window height: 560 x 420 in a window 600 high.
    float h = 0.7f * f.H, w = h * 4 / 3;
    f.c.image(&textures.splash, (f.W - w) / 2, 560 * f.sy, w, h);
}

// The loading bar's look, shared with the capture bar: the first `part` of it in `done`.
void draw_bar(Frame& f, float part, Rgb done, Rgb rest) {
    float w = 440 * f.sy, h = 20 * f.sy, x = (f.W - w) / 2, y = f.H / 4;
    // Clamping keeps both pieces from getting a negative width. At 0.25 and sy = 1 they are 110
    // and 330 of the 440 units; an empty piece is skipped.
    part = std::clamp(part, 0.0f, 1.0f);
    f.color(done);
    if(part > 0)
        f.c.image(&textures.white, x, y, w * part, h);
    f.color(rest);
    if(part < 1)
        f.c.image(&textures.white, x + w * part, y, w * (1 - part), h);
    f.white();
}

void draw_loading(Frame& f) {
    float sy = f.sy;
    draw_splash(f);
    draw_bar(f, map_transfer_progress(), {1, 1, 50 / 255.0f}, {68 / 255.0f, 68 / 255.0f, 68 / 255.0f});
    char line[64];
    hud_loading_text(network_session.map_transfer.received, network_session.map_transfer.expected, line, sizeof(line));
    // The dark grey of the text is lifted a little so that it reads on the black screen.
    f.c.color(150 / 255.0f, 150 / 255.0f, 150 / 255.0f);
    f.centred(line, f.W / 2, 130 * sy, 27 * sy);
    // The name line is left out while the transfer has no map name.
    if(network_session.map_transfer.map_name[0]) {
        f.c.color(0.8f, 0.8f, 0.8f);
        f.centred(network_session.map_transfer.map_name, f.W / 2, 98 * sy, 18 * sy);
    }
    f.color(YELLOW);
    char credit[80];
    snprintf(credit, sizeof(credit), "%s - made by the Glintmoor developers", GAME_TITLE);
    // Text hangs from its top and the small face is 1.5 times its nominal size, so this height
    // leaves 4 units below the line.
    f.text(credit, 0, 8 * sy * 1.5f + 4 * sy, 8 * sy, HUD_FACE_SMALL);
    f.white();
}

// ---- 5: selection prompts ----

void draw_selection(Frame& f) {
    float sy = f.sy;
    char line[64];
    // Each prompt under its preview at a quarter, a half and three quarters, kept in its third.
    auto prompt = [&](int slot, const char* text, float y) {
        // At a width of 800 with sx = 1, slot 0 is centred on 200 and kept within 6 .. 261, slot 1
        // on 400 within 273 .. 527, slot 2 on 600 within 539 .. 794. Long team names thus shrink
        // or wrap instead of running into the next prompt.
        float third = f.W / 3, margin = 6 * f.sx;
        f.fitted(text, (float)(slot + 1) * f.W / 4, (float)slot * third + margin, (float)(slot + 1) * third - margin, y,
                 18 * sy);
    };
    f.color(RED);
    if(selection_menu == SELECTION_TEAM) {
        snprintf(line, sizeof(line), "Press 1 to join %s", network_session.gamestate.team_1_name);
        prompt(0, line, 61 * sy);
        // The middle slot is the spectators', so the keys read 1, 3, 2 from left to right.
        prompt(1, "Press 3 to spectate", 61 * sy);
        snprintf(line, sizeof(line), "Press 2 to join %s", network_session.gamestate.team_2_name);
        prompt(2, line, 61 * sy);
    } else if(selection_menu == SELECTION_WEAPON) {
        for(int k = 0; k < 3; k++) {
            f.white();
            // The weapon's name sits above its key prompt; slot k is chosen with key k + 1.
            prompt(k, network_weapon_name((uint8_t)k), 88 * sy);
            f.color(RED);
            snprintf(line, sizeof(line), "Press %i to select", k + 1);
            prompt(k, line, 61 * sy);
        }
    }
    f.white();
}

// ---- 6: scoreboard ----

bool carries_intel(int id) {
    // The CTF state is read in that mode alone. A carrier id counts only while the intel's flag
    // bit is set: bit 0 for team 1's, bit 1 for team 2's.
    if(network_session.gamestate.gamemode != GAMEMODE_CTF)
        return false;
    const PacketCtfState& ctf = network_session.gamestate.ctf;
    return ((ctf.intel_flags & 1) && ctf.team_1_intel.carrier == id) ||
           ((ctf.intel_flags & 2) && ctf.team_2_intel.carrier == id);
}

int territories_owned(int team) {
    // The count comes from the server's state, so it is limited to the size of the array before it
    // is used.
    int n = 0;
    for(int i = 0; i < std::min<int>(network_session.gamestate.tc.territory_count, PACKET_MAX_TERRITORIES); i++)
        n += network_session.gamestate.tc.territories[i].team == team;
    return n;
}

void draw_scoreboard(Frame& f) {
    float W = f.W, H = f.H, sy = f.sy;
    char line[64];
    if(network_connected && network_session.logged_in) {
        f.color(RED);
        snprintf(line, sizeof(line), "PING: %ums", network_round_trip());
        f.centred(line, W / 2, 0.92f * H, 8 * sy, HUD_FACE_SMALL);
    }
    bool ctf = network_session.gamestate.gamemode == GAMEMODE_CTF, tc = network_session.gamestate.gamemode == GAMEMODE_TC;
    // In any other game mode the loop does not run and no team scores are shown.
    for(int team = 0; team < 2 && (ctf || tc); team++) {
        if(ctf)
            snprintf(line, sizeof(line), "%i-%i", team == 0 ? network_session.gamestate.ctf.team_1_score : network_session.gamestate.ctf.team_2_score,
                     network_session.gamestate.ctf.capture_limit);
        else
            snprintf(line, sizeof(line), "%i-%i", territories_owned(team), (int)network_session.gamestate.tc.territory_count);
        // The teams' centres are at a quarter and three quarters of the width, in line with their
        // player columns.
        float cx = (team == 0 ? 1 : 3) * W / 4;
        f.color(team_color(team));
        float score_w = f.width(line, 53 * sy);
        f.centred(line, cx, 487 * sy, 53 * sy);
        // The team name ends where the centred score begins, so the score has to be measured
        // first.
        f.right(team_name(team), cx - score_w / 2, 460 * sy, 18 * sy);
    }

    // Connected players by score, highest first.
    static int order[PLAYERS_MAX];
    int count = 0;
    for(int i = 0; i < PLAYERS_MAX; i++)
        if(game_map.players[i].connected)
            order[count++] = i;
    // A stable sort keeps players of equal score in id order, so rows do not swap from frame to
    // frame.
    std::stable_sort(order, order + count,
                     [](int a, int b) { return game_map.players[a].score > game_map.players[b].score; });
    int rows[3] = {0, 0, 0};
    for(int k = 0; k < count; k++) {
        int id = order[k];
        const Player& p = game_map.players[id];
        // Team 0 goes left, team 1 right and everyone else in the middle, matching the slots of
        // the team prompts.
        int column = p.team == 0 ? 0 : p.team == 1 ? 2 : 1;
        float c = (float)(column + 1);
        // Each column counts its own rows: its first player is at 427, the next at 409. The
        // increment happens after the value is used.
        float y = (427 - 18.0f * (float)rows[column]++) * sy;
        float x = c * W / 4;
        char name[sizeof(p.name) + 1];
        player_name(p, name);
        if(id == local_player.id)
            f.color(YELLOW);
        else if(p.alive)
            f.white();
        else
            f.c.color(0.6f, 0.6f, 0.6f);
        // The name ends at the column's centre line, with the id and then the score to its right,
        // so names of any length leave those aligned.
        f.right(name, x, y, 18 * sy);
        snprintf(line, sizeof(line), "#%i", id);
        f.text(line, x + 8.82f * sy, y, 18 * sy);
        if(p.team < 2) {
            snprintf(line, sizeof(line), "%i", p.score);
            f.text(line, x + 44.1f * sy, y, 18 * sy);
        }
        if(carries_intel(id)) {
            f.white();
            // Left of the name: 18 units of icon and a gap of 9.
            f.c.image(&textures.intel, x - f.width(name, 18 * sy) - 27 * sy, y, 18 * sy, 18 * sy);
        }
    }
    f.white();
}

// ---- 7: the followed player and the respawn countdown ----

void play_beep(int which) {
    sound_play_local(which == 1 ? SOUND_BEEP1 : SOUND_BEEP2);
}

void draw_countdown(Frame& f) {
    double since = f.now - local_player.death_time;
    // Outside the respawn delay nothing is shown. The negated form also rejects a NaN time.
    if(!(since >= 0 && since <= local_player.respawn_delay))
        return;
    // Both parts are cut to whole seconds first: with a delay of 5 and 2.4 seconds gone it shows
    // 3, and 0 when the full delay has passed.
    int n = (int)local_player.respawn_delay - (int)since;
    char line[32];
    snprintf(line, sizeof(line), "INSERT COIN:%i", n);
    f.color(RED);
    // Through a player's eyes the health number fills the bottom 53 units, so the countdown moves
    // up by its own height.
    f.centred(line, f.W / 2, (camera.follow_eyes ? 106 : 53) * f.sy, 53 * f.sy);
    f.white();
    // Called every frame; the memory lets it answer with a beep when the number changes, not on
    // each redraw.
    if(int beep = hud_countdown_beep(n, &countdown_memory))
        play_beep(beep);
}

void draw_follow(Frame& f) {
    float sy = f.sy;
    int id = camera.follow_player;
    // The local player's own name is not shown, and an id outside the table is passed over.
    if(valid_player(id) && id != local_player.id) {
        const Player& p = game_map.players[id];
        char name[sizeof(p.name) + 1];
        player_name(p, name);
        f.color(team_color(p.team));
        f.centred(name, f.W / 2, f.H / 4, 8 * sy, HUD_FACE_SMALL);
    }
    f.color(YELLOW);
    f.centred("Click to switch players", f.W / 2, f.H, 18 * sy);
    f.white();
}

// ---- 8: scope or crosshair ----

const Texture* scope_image(int weapon) {
    // A weapon without a scope picture gives null, and the caller falls back to the crosshair.
    switch(weapon) {
        case 0: return &textures.zoom_semi;
        case 1: return &textures.zoom_smg;
        case 2: return &textures.zoom_shotgun;
        default: return nullptr;
    }
}

float scope_kick_seconds(int weapon) {
    switch(weapon) {
        case 1: return 0.1f;
        case 2: return 1.0f;
        default: return 0.5f;
    }
}

void draw_scope_or_crosshair(Frame& f, const Player& viewed, bool local) {
    const Texture* scope = scope_image(viewed.weapon);
    bool aiming = viewed.tool == TOOL_GUN && (viewed.weapon_input & PLAYER_WEAPON_SECONDARY) && viewed.alive;
    f.white();
    if(aiming && scope && scope->width > 0 && scope->height > 0) {
        // Shots of the local player are timed by the local weapon, those of others by their player
        // entry.
        double shot = local ? game_map.weapon.shot_time : viewed.last_shot_time;
        // The scope jumps to 1.25 times its size at the shot and shrinks back evenly: 1.125 at
        // half the kick time, 1 from its end on. The outer max stops it from shrinking further.
        float kick = (float)std::max(1.0 + 0.25 * (1.0 - (f.now - shot) / scope_kick_seconds(viewed.weapon)), 1.0);
        float h = f.H * kick, w = h * ((float)scope->width / (float)scope->height);
        // Grows about the window's centre: at 600 high and a kick of 1.25 the picture is 750 high
        // with its top at 675, so 75 stick out at either end.
        float x = (f.W - w) / 2, top = f.H * (0.5f * kick + 0.5f);
        f.c.image(scope, x, top, w, h);
        float iw = (float)scope->width;
        // A scope narrower than the window leaves gaps at the sides. They are filled by stretching
        // the outermost pixel column of the picture, 1 / iw of its width.
        if(x > 0) {
            f.c.image(scope, 0, top, x, h, 0, 0, 1 / iw, 1);
            f.c.image(scope, x + w, top, f.W - (x + w), h, (iw - 1) / iw, 0, 1 / iw, 1);
        }
        return;
    }
    // Rounded down to whole pixels, so that the 16 x 16 picture is not smeared across two pixels
    // in a window of odd size.
    f.c.image(&textures.target, std::floor((f.W - 16) / 2), std::floor((f.H + 16) / 2), 16, 16);
}

// ---- 9: damage indicator ----

void draw_damage(Frame& f) {
    // The marker stays for half a second after a hit; a NaN difference hides it.
    if(!(f.now - local_player.hit_time <= 0.5))
        return;
    const Player& lp = game_map.players[local_player.id];
    // The second term is the direction from the source to the camera, and the half turn makes it
    // point back at the source. What remains is the angle between view and source: close to 0 or a
    // full turn for a hit from straight ahead, which leaves the picture upright.
    float angle = std::atan2(lp.orientation.z, lp.orientation.x) -
                  std::atan2(camera.z - local_player.hit_source[1], camera.x - local_player.hit_source[0]) + 3.1415f;
    f.white();
    f.c.image_rotated(&textures.indicator, f.W / 2, f.H / 2, 200, 200, angle);
}

// ---- 10, 11: health and the tool counter ----

void draw_counters(Frame& f, const Player& viewed, bool local) {
    float W = f.W, sy = f.sy;
    char line[32];
    // For another player the health shown is just 100 or 0, by whether they are alive. Grenades
    // and blocks below likewise get fixed numbers, 3 and 50.
    int health = local ? local_player.health : (viewed.alive ? 100 : 0);
    hud_canvas_color_packed(f.c, hud_health_color(health));
    snprintf(line, sizeof(line), "%i", health);
    // The number ends at the middle of the window and the icon begins there, whatever the digit
    // count.
    f.right(line, W / 2, 53 * sy, 53 * sy);
    f.white();
    f.c.image(&textures.health, W / 2, 44 * sy, 32 * sy, 32 * sy);

    // The block icon and yellow text hold for every tool that does not set its own below.
    const Texture* icon = &textures.block;
    Rgb text_color = YELLOW;
    switch(viewed.tool) {
        case TOOL_GUN: {
            int magazine = local ? local_player.ammo : viewed.ammo, reserve = local ? local_player.ammo_reserve : viewed.ammo_reserve;
            snprintf(line, sizeof(line), "%i-%i", magazine, reserve);
            icon = viewed.weapon == 1 ? &textures.ammo_smg : viewed.weapon == 2 ? &textures.ammo_shotgun
                                                                                : &textures.ammo_semi;
            // Just the magazine decides: "0-30" is red although there is a reserve.
            if(magazine == 0)
                text_color = RED;
            break;
        }
        case TOOL_GRENADE:
            snprintf(line, sizeof(line), "%i", local ? (int)local_player.grenades : 3);
            icon = &textures.grenade;
            break;
        default: snprintf(line, sizeof(line), "%i", local ? (int)local_player.blocks : 50); break;
    }
    bool block = viewed.tool == TOOL_BLOCK;
    // With the block tool the counter moves left by the width of the palette, which takes the
    // corner.
    float t = block ? std::trunc(64 * sy) : 0;
    f.white();
    f.c.image(icon, W - 44 * sy - t, 44 * sy, 32 * sy, 32 * sy);
    f.color(text_color);
    f.right(line, W - 44 * sy - t, 53 * sy, 53 * sy);
    f.white();
    if(!block)
        return;
    // Packed with red in the lowest byte to compare with the low 24 bits of a palette entry.
    uint32_t want = (uint32_t)viewed.color[0] | (uint32_t)viewed.color[1] << 8 | (uint32_t)viewed.color[2] << 16;
    bool found = false;
    for(int i = 0; i < 8 && !found; i++) {
        for(int j = 0; j < 8 && !found; j++) {
            // i is the row and j the column. The first match ends both loops; a colour that is not
            // in the palette gets no marker.
            if((palette_color(j, i) & 0xFFFFFF) != want)
                continue;
            found = true;
            // Changes every quarter of a second, so the marker blinks between black and white and
            // stands out on any colour.
            bool dark = ((long long)std::trunc(4 * f.now)) % 2 == 0;
            f.color(dark ? BLACK : WHITE);
            // Offset by one unit left and up from the cell's 8 x 8 grid: column 2, row 1 gives W -
            // 49 and 57. It is drawn before the palette picture, which goes over it.
            f.c.rect(W + (8.0f * (float)j - 65) * sy, (65 - 8.0f * (float)i) * sy, 8 * sy, 8 * sy);
        }
    }
    f.white();
    f.c.image(&textures.color_palette, W - 64 * sy, 64 * sy, 64 * sy, 64 * sy);
}

// ---- 12: chat and kill feed ----

void draw_lines(Frame& f) {
    float sy = f.sy, H = f.H;
    bool input = chat_open != 0;
    // Lines step down by 10 units. With sy = 1 and H = 600 the newest starts at 120 and the sixth
    // at 70; at 12 units of real type height that one ends at 58, above the counters.
    float size = 8 * sy, step = 10 * sy, left = 11 * sy;
    // The newest chat line's top: the oldest of six, and the open line's backdrop, stay above the
    // counters (53 high).
    float chat_top = 0.15f * H + 30 * sy;
    // The chat sits on its backdrop when that is on; the kill feed keeps its shadows.
    f.c.text_shadow(!settings.chat_shadow);
    // Lines 0 (newest) .. 5 are slots 1 .. 6.
    if(settings.chat_shadow) {
        // j becomes the number of rows down to the oldest visible line, gaps included, and w the
        // widest visible text.
        int j = 0;
        float w = 0;
        for(int i = 0; i < 6; i++) {
            const ChatLine& line = network_session.chat_log.lines[i + 1];
            if(!line.text[0] || hud_line_alpha(line.time, f.now, input) <= 0)
                continue;
            j = i + 1;
            w = std::max(w, f.width(line.text, size, HUD_FACE_SMALL));
        }
        if(input) {
            // Two more rows for the label and the typed line. At least half the window's width
            // keeps the backdrop from changing with every short word typed.
            j += 2;
            w = std::max(w, f.W / 2);
        }
        if(j > 0) {
            f.c.color(0, 0, 0, 0.5f);
            // The top rises by 20 units when the input is open, the same two rows that were added
            // to j.
            f.c.rect(3 * sy, chat_top + (input ? 26 : 6) * sy, w + 16 * sy, 6 * sy + step * (float)j);
        }
    }
    if(input) {
        f.white();
        f.text(chat_open == 2 ? "Team:" : "Global:", left, chat_top + 20 * sy, size, HUD_FACE_SMALL);
        // Room for the full chat buffer plus the underscore that serves as cursor.
        char line[sizeof(chat_text) + 2];
        snprintf(line, sizeof(line), "%s_", chat_text);
        f.text(line, left, chat_top + 10 * sy, size, HUD_FACE_SMALL);
    }
    for(int i = 0; i < 6; i++) {
        const ChatLine& chat = network_session.chat_log.lines[i + 1];
        float a = hud_line_alpha(chat.time, f.now, input);
        if(chat.text[0] && a > 0) {
            hud_canvas_color_packed(f.c, chat.color, a);
            f.text(chat.text, left, chat_top - step * (float)i, size, HUD_FACE_SMALL);
        }
        const ChatLine& kill = network_session.kill_feed.lines[i + 1];
        // The kill feed passes false, so its lines go on fading while the open chat holds its own
        // at full strength.
        a = hud_line_alpha(kill.time, f.now, false);
        // Chat and kill lines alternate in this loop, so the shadow is switched for each kill line
        // and set back for the next chat line.
        f.c.text_shadow(true);
        if(kill.text[0] && a > 0) {
            hud_canvas_color_packed(f.c, kill.color, a);
            f.text(kill.text, left, H - 22 * sy - step * (float)i, size, HUD_FACE_SMALL);
        }
        f.c.text_shadow(!settings.chat_shadow);
    }
    // The prompts and labels that follow in the same pass need the shadow again.
    f.c.text_shadow(true);
    f.white();
}

// ---- 13: controls help ----

const char* const HELP_LABELS[18] = {"Movement",      "Fire",          "Gunsight",    "Weapons",    "Reload",
                                     "Jump",          "Crouch",        "Sneak",       "Sprint",     "View Score",
                                     "Map",           "Change Team",   "Change Weapon", "Global Chat", "Team Chat",
                                     "Color Select",  "Grab Color",    "Quit"};
// Entry k belongs to HELP_LABELS[k]; the two lists must keep the same order and length, and
// draw_help counts on 18.
const char* const HELP_KEYS[18] = {"W S A D", "L. Mouse", "R. Mouse", "1-4/Wheel", "R",    "Space",
                                   "CTRL",    "V",        "SHIFT",    "TAB",       "M",    ",",
                                   ".",       "T",        "Y",        "Arrow Keys", "E",   "ESC"};

void draw_help_splash(Frame& f) {
    f.white();
    f.c.image(&textures.splash, (f.W - 240 * f.sy) / 2, 599 * f.sy, 240 * f.sy, 180 * f.sy);
}

void draw_help(Frame& f) {
    float W = f.W, sy = f.sy;
    f.color(YELLOW);
    f.centred("CONTROLS", W / 2, 420 * sy, 27 * sy);
    float space = f.width(" ", 18 * sy);
    for(int k = 0; k < 18; k++) {
        // Eighteen rows from 393 down to 87.
        float y = (393 - 18.0f * (float)k) * sy;
        f.white();
        // Labels end at the middle of the window and keys start one space to its right, which
        // lines up the two columns.
        f.right(HELP_LABELS[k], W / 2, y, 18 * sy);
        f.color(YELLOW);
        f.text(HELP_KEYS[k], W / 2 + space, y, 18 * sy);
    }
    f.white();
}

// ---- 14: territory capture bar ----

Vec3f game_position(WireVec3 w) {
    return axes_position_from_wire(w);
}

void draw_capture_bar(Frame& f) {
    // The territory index is checked against the server's count and the array's size before it is
    // used.
    if(network_session.gamestate.gamemode != GAMEMODE_TC || network_session.progressbar.territory >= network_session.gamestate.tc.territory_count ||
       network_session.progressbar.territory >= PACKET_MAX_TERRITORIES)
        return;
    const PacketTerritory& t = network_session.gamestate.tc.territories[network_session.progressbar.territory];
    // The owner has nothing to capture, so there is no bar.
    if(t.team == network_session.progressbar.team)
        return;
    // Carries the last reported progress on by the time since the update: 0.4 at rate 2 becomes
    // 0.5 after one second. The bar thus moves smoothly between updates.
    float p = network_session.progressbar.progress + (float)(f.now - network_session.progressbar.update_time) * network_session.progressbar.rate * 0.05f;
    // Catches a NaN as well as a value below zero, as happens with a negative rate.
    if(!(p >= 0))
        p = 0;
    const Player& lp = game_map.players[local_player.id];
    Vec3f g = game_position(t.position);
    float dx = lp.pos.x - g.x, dy = lp.pos.y - g.y, dz = lp.pos.z - g.z;
    // Shown within 20 blocks of the territory, compared as squares (400), and hidden once the
    // progress reaches 1.
    if(!(p < 1) || !(dx * dx + dy * dy + dz * dz < 400))
        return;
    // From 0 to p the capturing team, from p to 1 the owner.
    draw_bar(f, p, team_color(network_session.progressbar.team), team_color(t.team));
}

// ---- 15: full map and minimap ----

struct MapView {
    float left, top;       // where block (0, 0) of the window lands
    float x0, z0, extent;  // the window in blocks (the minimap's 128, the full map's 512)
    bool clip;             // players and tracers only strictly inside; objectives clamped
};

void marker(Frame& f, const MapView& m, float x, float z, const Texture* texture, Rgb color, float angle) {
    f.color(color);
    // One block is one unit of sy on both maps. Map z grows downwards on the screen, hence the
    // subtraction.
    f.c.image_rotated(texture, m.left + (x - m.x0) * f.sy, m.top - (z - m.z0) * f.sy, 12 * f.sy, 12 * f.sy, angle);
}

bool inside(const MapView& m, float x, float z) {
    return x > m.x0 && x < m.x0 + m.extent && z > m.z0 && z < m.z0 + m.extent;
}

void clamp_into(const MapView& m, float* x, float* z) {
    // Objectives outside the minimap are moved to its edge, where they still show the direction;
    // the full map leaves them where they are.
    if(m.clip) {
        *x = std::clamp(*x, m.x0, m.x0 + m.extent);
        *z = std::clamp(*z, m.z0, m.z0 + m.extent);
    }
}

void draw_map_contents(Frame& f, const MapView& m) {
    // Tracers, under the list's lock for the whole walk.
    {
        f.white();
        auto lock = game_map.tracers.lock();
        for(size_t i = 0; i < game_map.tracers.count(); i++) {
            const Tracer& t = game_map.tracers[i];
            if(m.clip && !inside(m, t.position.x, t.position.z))
                continue;
            // The negated heading turns map directions, with z downwards, into counter-clockwise
            // screen angles. A tracer flying towards smaller z, up the map, comes out at about 0
            // and is drawn unturned; one flying towards +x is turned a quarter clockwise.
            f.c.image_rotated(&textures.tracer, m.left + (t.position.x - m.x0) * f.sy, m.top - (t.position.z - m.z0) * f.sy,
                              15 * f.sy, 15 * f.sy, -std::atan2(t.velocity.z, t.velocity.x) - 1.57075f);
        }
    }
    // Objectives.
    if(network_session.gamestate.gamemode == GAMEMODE_CTF) {
        const PacketCtfState& ctf = network_session.gamestate.ctf;
        for(int team = 0; team < 2; team++) {
            const PacketIntel& intel = team == 0 ? ctf.team_1_intel : ctf.team_2_intel;
            const WireVec3& base = team == 0 ? ctf.team_1_base : ctf.team_2_base;
            // A clear flag bit means nobody carries the intel, so it has a place of its own to
            // mark. While it is carried it gets no marker.
            if(!(ctf.intel_flags & (1 << team))) {
                // The second coordinate of a wire position is the map's z, here and for the bases
                // and territories.
                float x = intel.position.x, z = intel.position.y;
                clamp_into(m, &x, &z);
                marker(f, m, x, z, &textures.intel, team_color(team), 0);
            }
            // A base at exactly 0, 0, 0 counts as not set and is left out.
            if(base.x != 0 || base.y != 0 || base.z != 0) {
                float x = base.x, z = base.y;
                clamp_into(m, &x, &z);
                // A plain square in the team's colour, slightly darkened, with the white symbol
                // drawn over it.
                marker(f, m, x, z, nullptr, scaled(team_color(team), 0.94f), 0);
                marker(f, m, x, z, &textures.medical, WHITE, 0);
            }
        }
    } else if(network_session.gamestate.gamemode == GAMEMODE_TC) {
        for(int i = 0; i < std::min<int>(network_session.gamestate.tc.territory_count, PACKET_MAX_TERRITORIES); i++) {
            const PacketTerritory& t = network_session.gamestate.tc.territories[i];
            float x = t.position.x, z = t.position.y;
            clamp_into(m, &x, &z);
            marker(f, m, x, z, nullptr, scaled(team_color(t.team), 0.94f), 0);
            marker(f, m, x, z, &textures.command, WHITE, 0);
        }
    }
    // Team mates (everyone for the free camera), then where the view is.
    const Player& lp = game_map.players[local_player.id];
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player& p = game_map.players[i];
        // The local player is left out here because the view marker below stands for them.
        if(i == local_player.id || !p.connected || !p.alive || p.team == TEAM_SPECTATOR)
            continue;
        if(camera.camera_mode != CAMERA_FREE && p.team != lp.team)
            continue;
        if(m.clip && !inside(m, p.pos.x, p.pos.z))
            continue;
        marker(f, m, p.pos.x, p.pos.z, &textures.player, team_color(p.team),
               -std::atan2(p.orientation.z, p.orientation.x) - 1.57075f);
    }
    // Drawn last, so that it lies over the other markers. On the full map it is drawn without a
    // bounds check.
    if(!m.clip || inside(m, camera.x, camera.z))
        marker(f, m, camera.x, camera.z, &textures.player, {0, 1, 1}, camera.azimuth + 3.1415f);
    f.white();
}

void draw_full_map(Frame& f) {
    float sy = f.sy;
    float left = (f.W - 513 * sy) / 2, top = 556.5f * sy;
    f.white();
    f.c.image(&textures.minimap, left, top, 512 * sy, 512 * sy);
    char label[2] = {0, 0};
    // Eight columns A .. H and eight rows 1 .. 8 of 64 blocks each; a column letter sits over the
    // middle of its column, at 32 + 64k.
    for(int k = 0; k < 8; k++) {
        label[0] = (char)('A' + k);
        f.centred(label, left + (32 + 64.0f * (float)k) * sy, top + 8 * sy * 1.5f + 2 * sy, 8 * sy, HUD_FACE_SMALL);
        label[0] = (char)('1' + k);
        f.centred(label, left - 8 * sy, top - (28 + 64.0f * (float)k) * sy, 8 * sy, HUD_FACE_SMALL);
    }
    // The window is the whole map of 512 blocks, and nothing is clipped.
    MapView m{left, top, 0, 0, 512, false};
    draw_map_contents(f, m);
}

void draw_minimap(Frame& f) {
    float W = f.W, sy = f.sy;
    float vx = camera.x, vz = camera.z;
    // A camera flown off the map still names the nearest cell.
    auto column = [](float v) { return std::isfinite(v) ? (int)std::clamp(std::trunc(v / 64), 0.0f, 7.0f) : 0; };
    // Cells are 64 blocks wide: x = 200 and z = 70 give "D2". A coordinate that is not finite
    // counts as cell 0, because turning it into an int would be undefined.
    char cell[3] = {(char)('A' + column(vx)), (char)('1' + column(vz)), 0};
    const Player& lp = game_map.players[local_player.id];
    f.color(lp.team < 2 ? team_color(lp.team) : BLACK);
    f.centred(cell, W - 79 * sy, 456 * sy, 20 * sy);
    f.color(BLACK);
    // One unit larger than the map on each side, which leaves a black frame around it.
    f.c.rect(W - 144 * sy, 586 * sy, 130 * sy, 130 * sy);
    f.white();
    float x0 = vx - 64, z0 = vz - 64;
    // The 128 blocks around the camera are a quarter of the 512 wide picture. With the camera at x
    // = 256 the region starts at 192 / 512 = 0.375.
    f.c.image(&textures.minimap, W - 143 * sy, 585 * sy, 128 * sy, 128 * sy, x0 / 512, z0 / 512, 0.25f, 0.25f);
    // Must describe the same place and blocks as the picture above, or the markers would drift
    // from the map.
    MapView m{W - 143 * sy, 585 * sy, x0, z0, 128, true};
    draw_map_contents(f, m);
}

// ---- 16: labels and prompts ----

void draw_labels(Frame& f) {
    float W = f.W, H = f.H, sy = f.sy;
    const GameAimTarget& aim = game_map.aim_target;
    const Player& lp = game_map.players[local_player.id];
    static const char* const PARTS[4] = {"torso", "head", "arms", "legs"};
    if(aim.part >= 0 && aim.part < 4 && valid_player(aim.player)) {
        const Player& target = game_map.players[aim.player];
        // Spectators see the label on anyone, players on their own team alone, so aiming at an
        // enemy shows no name.
        if(lp.team == TEAM_SPECTATOR || lp.team == target.team) {
            char name[sizeof(target.name) + 1], line[64];
            player_name(target, name);
            snprintf(line, sizeof(line), "%s's %s", name, PARTS[aim.part]);
            // A target outside the two teams gets white, where team_color would give black.
            f.color(target.team < 2 ? team_color(target.team) : WHITE);
            f.centred(line, W / 2, 0.2f * H, 8 * sy, HUD_FACE_SMALL);
        }
    }
    if(exit_prompt) {
        f.color(RED);
        f.centred("EXIT GAME? Y/N", W / 2, 0.5f * H + 53 * sy, 53 * sy);
        // Cut to whole seconds and not below zero: 125.7 reads "2m5s".
        long t = (long)std::max(0.0, f.now);
        char line[64];
        snprintf(line, sizeof(line), "Playing for %lim%lis", t / 60, t % 60);
        // Above the question: the top right corner is the minimap's.
        f.centred(line, W / 2, 0.5f * H + 80 * sy, 27 * sy);
    }
    if(centred_message_visible(clock_now())) {
        hud_canvas_color_packed(f.c, network_session.centred_message.color);
        // Long messages shrink or wrap within 8 units of the window's edges.
        f.fitted(network_session.centred_message.text, W / 2, 8 * f.sx, W - 8 * f.sx, 0.5f * H, 53 * sy);
    }
    f.white();
}

// ---- 17: frame rate ----

void draw_fps(Frame& f) {
    if(!settings.show_fps)
        return;
    char line[32];
    f.white();
    snprintf(line, sizeof(line), "%ums", network_round_trip());
    f.text(line, 11 * f.sy, 0.33f * f.H, 20 * f.sy);
    snprintf(line, sizeof(line), "%i", frame_fps);
    f.text(line, 11 * f.sy, 0.33f * f.H - 20 * f.sy, 20 * f.sy);
}

bool action(int a) {
    // An index outside the action table counts as not pressed.
    return a >= 0 && a < ACTION_COUNT && action_state[a] != 0;
}

} // namespace

float hud_line_alpha(double time, double now, bool chat_input_open) {
    if(chat_input_open)
        return 1;
    double age = now - time;
    // Also true for a NaN age, so such a line is hidden.
    if(!(age < HUD_LINE_SECONDS))
        return 0;
    double left = HUD_LINE_SECONDS - age;
    // Full strength until HUD_LINE_FADE seconds are left, then evenly down to 0: with half of them
    // left the result is 0.5.
    return left >= HUD_LINE_FADE ? 1.0f : (float)(left / HUD_LINE_FADE);
}

unsigned hud_health_color(int health) {
    // 30 is already red, 31 still white.
    return health > 30 ? GAME_COLOR_WHITE : GAME_COLOR_RED;
}

void hud_loading_text(unsigned received, unsigned expected, char* out, int size) {
    // Whole kilobytes, rounded down: 1535 bytes read as 1KB.
    snprintf(out, (size_t)size, "Loading Map %uKB/%uKB", received / 1024, expected / 1024);
}

// Returns 0 for silence, 2 for a beep at three and two, and 1 for the one at one. Counting 5, 4,
// 3, 2, 1, 0 gives 0, 0, 2, 2, 1, 0, and a repeated number gives 0. The memory is updated on the
// quiet numbers too.
int hud_countdown_beep(int n, int* memory) {
    if(n == *memory)
        return 0;
    *memory = n;
    // Only the last three seconds beep; the moment of respawning itself stays quiet.
    if(n < 1 || n > 3)
        return 0;
    return n == 1 ? 1 : 2;
}

int hud_countdown_memory() {
    return countdown_memory;
}

// Draws from back to front, so the order of the calls decides what covers what. Each way out calls
// finish(), since the canvas may still hold drawing back.
void hud_ingame_draw_2d(HudCanvas& canvas, float scalex, float scaley) {
    Frame f{canvas, (float)settings.xres, (float)settings.yres, scalex, scaley, clock_now()};
    const Player& lp = game_map.players[local_player.id];
    // 1. The local player's own body is drawn once it is in a team and no menu covers the view.
    hud_ingame.render_localplayer =
        lp.team != TEAM_SPECTATOR && (selection_menu == SELECTION_NONE || camera.camera_mode != CAMERA_FIRST_PERSON);
    // A new death starts a new countdown.
    if(local_player.death_time != countdown_death_seen) {
        // Without the reset, a countdown broken off at 3 would keep the next one silent if that
        // began at 3.
        countdown_death_seen = local_player.death_time;
        countdown_memory = -1;
    }

    // Comes before the loading and hide checks, so the statistics stay visible in both cases.
    if(action(ACTION_NETWORK_STATS))
        draw_network_stats(f);
    if(render_map_is_loading()) {
        // While the map loads, the loading screen stands in for the rest of the HUD; hiding the
        // HUD then removes just the frame rate.
        draw_loading(f);
        if(!action(ACTION_HIDE_HUD))
            draw_fps(f);
        canvas.finish();
        return;
    }
    if(action(ACTION_HIDE_HUD)) {
        canvas.finish();
        return;
    }
    draw_selection(f);
    int mode = camera.camera_mode;
    // The help's picture goes under the scoreboard, so that the team names beside it stay readable.
    if(mode == CAMERA_OVERVIEW)
        draw_help_splash(f);
    if(action(ACTION_SCORE) || mode == CAMERA_OVERVIEW)
        draw_scoreboard(f);

    bool local_view = mode == CAMERA_FIRST_PERSON;
    // Whether the view is through somebody's eyes, the local player's or a followed one's. Scope,
    // damage marker and counters make sense in that case alone.
    bool eyes = local_view || ((mode == CAMERA_FREE || mode == CAMERA_FOLLOW) && camera.follow_eyes);
    if(mode == CAMERA_FOLLOW || (mode == CAMERA_FREE && camera.follow_eyes))
        draw_follow(f);
    // The countdown also runs while the death camera falls.
    if(mode == CAMERA_FOLLOW || mode == CAMERA_FALLING || (mode == CAMERA_FREE && camera.follow_eyes))
        draw_countdown(f);
    // The id may be out of range when nobody is followed, so it is checked before the lookup.
    int viewed_id = local_view ? local_player.id : camera.follow_player;
    if(eyes && valid_player(viewed_id)) {
        const Player& viewed = game_map.players[viewed_id];
        // Decided by id rather than by camera mode, so following oneself still uses the exact
        // local values.
        bool local = viewed_id == local_player.id;
        draw_scope_or_crosshair(f, viewed, local);
        if(local)
            draw_damage(f);
        draw_counters(f, viewed, local);
    }
    if(mode != CAMERA_OVERVIEW)
        draw_lines(f);
    else
        draw_help(f);
    draw_capture_bar(f);
    // The overview leaves out both maps, as it does the chat, to make room for the help list.
    if(mode != CAMERA_OVERVIEW) {
        if(action(ACTION_MAP))
            draw_full_map(f);
        else
            draw_minimap(f);
    }
    draw_labels(f);
    draw_fps(f);
    canvas.finish();
}

void hud_connecting_draw(HudCanvas& canvas, const char* address, const char* failure) {
    // Works out the 800 x 600 scale itself, as its caller passes none.
    float sx = (float)settings.xres / 800.0f, sy = (float)settings.yres / 600.0f;
    Frame f{canvas, (float)settings.xres, (float)settings.yres, sx, sy, clock_now()};
    draw_splash(f);
    char line[320];
    // A null or empty failure means the attempt is still running. The address may be null and then
    // prints as nothing.
    if(failure && *failure) {
        // Anything longer than the buffer is cut off by snprintf, which still ends the line
        // properly.
        snprintf(line, sizeof(line), "Could not connect to %s", address ? address : "");
        f.white();
        f.centred(line, f.W / 2, 130 * sy, 27 * sy);
        f.color(RED);
        f.centred(failure, f.W / 2, 95 * sy, 27 * sy);
    } else {
        snprintf(line, sizeof(line), "Connecting to %s...", address ? address : "");
        f.white();
        f.centred(line, f.W / 2, 130 * sy, 27 * sy);
    }
    f.white();
    canvas.finish();
}
