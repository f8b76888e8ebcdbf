#pragma once
// The one place where wire axes meet the game's axes.
//
// Wire (and map store): x, y horizontal, z downward with 0 at the top and 63 at the bottom.
// Game (simulation and drawing): x, z horizontal, y up, y = 63 - wire z.
// The two frames have distinct types so that a value cannot cross without a conversion.
#include <cstdint>

struct WireVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const WireVec3&) const = default;
};
// Game axes: the one vector type of the simulation and the drawing.
struct Vec3f {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3f&) const = default;
};
struct WireBlock {
    int32_t x = 0, y = 0, z = 0;
};
struct GameBlock {
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const GameBlock&) const = default;
};

constexpr float AXES_MAP_BOTTOM = 63.0f;

inline Vec3f axes_position_from_wire(WireVec3 w) {
    return {w.x, AXES_MAP_BOTTOM - w.z, w.y};
}
inline WireVec3 axes_position_to_wire(Vec3f g) {
    return {g.x, g.z, AXES_MAP_BOTTOM - g.y};
}
// Directions and velocities only flip the vertical axis; no offset.
inline Vec3f axes_direction_from_wire(WireVec3 w) {
    return {w.x, -w.z, w.y};
}
inline WireVec3 axes_direction_to_wire(Vec3f g) {
    return {g.x, g.z, -g.y};
}
// A block's height above the map bottom from its wire (and map store) z, and back; the two are
// the same flip. Any integer type, so 64-bit packet values convert without overflow.
template <class T>
constexpr T axes_height_from_wire_z(T z) {
    return (T)63 - z;
}
template <class T>
constexpr T axes_wire_z_from_height(T height) {
    return (T)63 - height;
}
inline GameBlock axes_block_from_wire(WireBlock w) {
    return {w.x, axes_height_from_wire_z(w.z), w.y};
}
inline WireBlock axes_block_to_wire(GameBlock g) {
    return {g.x, g.z, axes_wire_z_from_height(g.y)};
}
