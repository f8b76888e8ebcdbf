#pragma once
// The one place where wire axes meet the game's axes.
//
// Wire (and map store): x, y horizontal, z downward with 0 at the top and 63 at the bottom.
// Game (simulation and drawing): x, z horizontal, y up, y = 63 - wire z.
// The two frames have distinct types so that a value cannot cross without a conversion.
#include <cstdint>

struct WireVec3 {
    float x = 0, y = 0, z = 0;
};
struct GameVec3 {
    float x = 0, y = 0, z = 0;
};
struct WireBlock {
    int32_t x = 0, y = 0, z = 0;
};
struct GameBlock {
    int32_t x = 0, y = 0, z = 0;
};

constexpr float AXES_MAP_BOTTOM = 63.0f;

inline GameVec3 axes_position_from_wire(WireVec3 w) {
    return {w.x, AXES_MAP_BOTTOM - w.z, w.y};
}
inline WireVec3 axes_position_to_wire(GameVec3 g) {
    return {g.x, g.z, AXES_MAP_BOTTOM - g.y};
}
// Directions and velocities only flip the vertical axis; no offset.
inline GameVec3 axes_direction_from_wire(WireVec3 w) {
    return {w.x, -w.z, w.y};
}
inline WireVec3 axes_direction_to_wire(GameVec3 g) {
    return {g.x, g.z, -g.y};
}
inline GameBlock axes_block_from_wire(WireBlock w) {
    return {w.x, 63 - w.z, w.y};
}
inline WireBlock axes_block_to_wire(GameBlock g) {
    return {g.x, g.z, 63 - g.y};
}
