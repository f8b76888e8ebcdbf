#pragma once
// What the local player's actions ask of the server: hits, block edits, grenades, reloads and the
// aim of a shot. The game fills in a request; the network, which installs itself as the sink at
// start-up, turns it into the packet and sends it only while connected. With no sink (offline play
// on a map file, tests of the game alone) nothing leaves the client.
//
// Positions and directions are in game axes (y up); the sink converts to wire axes.
#include "world/axes.h"

#include <cstdint>

enum GameRequestKind : uint8_t {
    // Weapon-input bits (`value`); sent only when they differ from the bits last sent.
    GAME_REQUEST_WEAPON_INPUT,
    // The current orientation (`vector`), so the server sees the aim of a shot.
    GAME_REQUEST_ORIENTATION,
    // Player `target` hit on body part `value` (0 torso, 1 head, 2 arms, 3 legs, 4 melee).
    GAME_REQUEST_HIT,
    // Block action `value` (0 build, 1 destroy, 2 dig a column of three) on `block`.
    GAME_REQUEST_BLOCK_ACTION,
    // A line of blocks from `block` to `block_end`.
    GAME_REQUEST_BLOCK_LINE,
    // A grenade: `fuse`, `position`, `vector` (velocity, blocks per 1/32 s).
    GAME_REQUEST_GRENADE,
    // A reload with magazine `value` and reserve `reserve`.
    GAME_REQUEST_RELOAD,
};

struct GameRequest {
    GameRequestKind kind = GAME_REQUEST_WEAPON_INPUT;
    uint8_t player_id = 0;
    uint8_t value = 0;
    uint8_t target = 0;
    uint8_t reserve = 0;
    float fuse = 0;
    Vec3f position;
    Vec3f vector;
    GameBlock block;
    GameBlock block_end;
};

// Installed by the network; null sends nothing.
using GameRequestSink = void (*)(const GameRequest& request);
extern GameRequestSink game_request_sink;

// Hands the request to the sink, if there is one.
void game_request(const GameRequest& request);
