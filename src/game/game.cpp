/*
 * Resets the game state at map and connection starts and advances the players in three kinds of
 * step. The fixed step moves bodies, the variable step eases the other players' views, and the
 * tool frame applies the timers that the camera code starts. A connection reset contains a map
 * reset.
 */
#include "game/game.h"

#include "game/block_outline.h"
#include "game/camera.h"
#include "game/particle.h"
#include "game/player.h"
#include "world/falling.h"

#include <cmath>

BlockOutline block_outline;

void player_init() {
    players_reset();
}

void game_map_reset() {
    players_reset();
    {
        // The inner braces release the particle mutex before the falling groups are cleared.
        auto lock = particles.lock();
        particles.clear();
    }
    falling_clear();
    block_outline = BlockOutline{};
}

void game_connection_reset() {
    local_player = LocalPlayer{};
    game_map_reset();
}

void game_fixed_step() {
    for(int i = 0; i < PLAYERS_MAX; i++) {
        Player& p = players[i];
        if(!p.connected)
            continue;
        if(p.alive)
            player_move(p, i == local_player.id && camera.camera_mode == CAMERA_FIRST_PERSON);
        else
            player_move_dead(p);
    }
}

void game_local_tool_frame(double now) {
    Player& lp = players[local_player.id];
    if(now - lp.tool_time < PLAYER_TOOL_RAISE_SECONDS) {
        // Moving the use times along with the clock makes any delay counted from them start only
        // when the tool is up.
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
    // At a step of 1/60 s the old direction weighs 0.9 and the received one 0.1. The local player
    // is skipped below because the first person camera step eases that direction itself.
    float b = 1.0f - a;
    for(int i = 0; i < PLAYERS_MAX; i++) {
        Player& p = players[i];
        if(!p.connected || i == local_player.id)
            continue;
        p.orientation_shown.x = p.orientation_shown.x * a + p.orientation.x * b;
        p.orientation_shown.y = p.orientation_shown.y * a + p.orientation.y * b;
        p.orientation_shown.z = p.orientation_shown.z * a + p.orientation.z * b;
    }
}
