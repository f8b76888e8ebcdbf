/*
 * Advances the world by one frame and resets it for a new map or connection. game_step has
 * frame_simulate run the fixed and variable steps, then does the once-per-frame work on their
 * result: weapon bits, tool timers, block damage, weapon fire and finally the crosshair target.
 * These parts communicate through the globals game_map, local_player and camera, so their order
 * matters.
 */
#include "game/game.h"

#include "core/clock.h"
#include "core/config.h"
#include "game/body.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/tracer.h"
#include "game/weapon.h"
#include "world/falling.h"

#include <cmath>

GameMap game_map;

void player_init() {
    players_reset();
}

void game_map_reset() {
    GameMap next;
    // The slots are taken from the old record before it is replaced; after the assignment what
    // they carry over would be gone.
    for(int i = 0; i < PLAYERS_MAX; i++)
        next.players[i] = player_slot_reset(game_map.players[i]);
    game_map = std::move(next);
}

void game_connection_reset() {
    local_player = LocalPlayer{};
    game_map_reset();
}

void game_fixed_step() {
    for(int i = 0; i < PLAYERS_MAX; i++) {
        Player& p = game_map.players[i];
        if(!p.connected)
            continue;
        if(p.alive)
            player_move(p, i == local_player.id && camera.camera_mode == CAMERA_FIRST_PERSON);
        else
            player_move_dead(p);
    }
}

void game_local_weapon_input() {
    Player& p = game_map.players[local_player.id];
    const LocalControls& c = local_player.controls;
    if(c.chat_open) {
        p.weapon_input = 0;
        return;
    }
    uint8_t w = c.primary ? PLAYER_WEAPON_PRIMARY : 0;
    // Aiming a gun toggles on click (in-game input) unless sights are held down.
    bool keep_aim = p.tool == TOOL_GUN && (!settings.hold_down_sights || p.switching);
    // A kept aim bit is carried over from the previous frame, so the button is not read here. This
    // also holds during a switch when sights are held down.
    if(keep_aim)
        w |= p.weapon_input & PLAYER_WEAPON_SECONDARY;
    else if(c.secondary)
        w |= PLAYER_WEAPON_SECONDARY;
    p.weapon_input = w;
}

void game_local_tool_frame(double now) {
    Player& lp = game_map.players[local_player.id];
    // Restamping use_time each frame makes the time since the last use count from the end of the
    // raise. The aim bit is cleared rather than hidden, so a toggled aim does not come back by
    // itself.
    if(now - lp.tool_time < PLAYER_TOOL_RAISE_SECONDS) {
        lp.use_time = (float)now;
        if(lp.weapon_input & PLAYER_WEAPON_PRIMARY)
            lp.primary_time = (float)now;
        lp.weapon_input &= (uint8_t)~PLAYER_WEAPON_SECONDARY;
    }
    if(lp.switching && now - lp.switch_time >= PLAYER_SWITCH_SECONDS)
        lp.switching = 0;
}

void game_variable_step(float step) {
    // Weights that sum to one at every step length, so the shown direction never grows.
    float a = std::pow(0.9f, 60.0f * step);
    // At a step of 1/60 the weights are 0.9 and 0.1, at 1/30 they are 0.81 and 0.19, so the easing
    // looks alike at any frame rate.
    float b = 1.0f - a;
    for(int i = 0; i < PLAYERS_MAX; i++) {
        Player& p = game_map.players[i];
        // The local player's shown direction is eased in camera_first_person_step instead.
        if(!p.connected || i == local_player.id)
            continue;
        p.orientation_shown.x = p.orientation_shown.x * a + p.orientation.x * b;
        p.orientation_shown.y = p.orientation_shown.y * a + p.orientation.y * b;
        p.orientation_shown.z = p.orientation_shown.z * a + p.orientation.z * b;
    }
}

void game_aim_update(double now) {
    game_map.aim_target = GameAimTarget{};
    Vec3f forward = camera_forward(camera);
    const float origin[3] = {camera.x, camera.y, camera.z};
    const float direction[3] = {forward.x, forward.y, forward.z};
    float reach = settings.render_distance + 2;
    const Player* viewed = camera_viewed_player(camera);
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player& p = game_map.players[i];
        if(!p.connected || !p.alive || p.team == TEAM_SPECTATOR || i == local_player.id || &p == viewed)
            continue;
        float dx = p.pos.x - camera.x, dz = p.pos.z - camera.z;
        // Height is ignored, and the negated test also drops a position that is not a number.
        if(!(dx * dx + dz * dz <= reach * reach))
            continue;
        PlayerModelHit hit;
        int part;
        float distance;
        // The reset target starts at the largest float, so the first hit is taken; at equal
        // distance the lower slot stays.
        if(player_model_hit(p, origin, direction, now, &hit) && player_hit_nearest(hit, &part, &distance) &&
           distance < game_map.aim_target.distance)
            game_map.aim_target = GameAimTarget{part, distance, i};
    }
}

void game_step(FrameTiming& timing, double dt, bool world_running, bool map_ready) {
    frame_simulate(
        timing, dt, world_running,
        [] {
            game_fixed_step();
            grenade_update_all();
        },
        [](double step) {
            float s = (float)step;
            game_variable_step(s);
            camera_step(camera, s, map_box_collides);
            tracer_update(s);
            particle_update(s);
            falling_update(game_map.falling_groups, s);
        });
    if(!world_running)
        return;
    double now = clock_now();
    // Has to come before game_local_tool_frame, which strips the aim bit from the input set here
    // while a tool is being raised.
    if(camera.camera_mode == CAMERA_FIRST_PERSON)
        game_local_weapon_input();
    game_local_tool_frame(now);
    block_damage_expire((float)now);
    // A map still arriving has nothing to aim at.
    if(!map_ready)
        return;
    if(camera.camera_mode == CAMERA_FIRST_PERSON)
        weapon_local_update(now, local_player.controls.menu_open);
    for(int i = 0; i < PLAYERS_MAX; i++) {
        weapon_spade_update(i, now);
        weapon_remote_fire(i, now);
    }
    // Runs after the steps, so the target matches the camera and the bodies as they now stand.
    game_aim_update(now);
}
