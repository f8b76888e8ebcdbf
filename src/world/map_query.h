#pragma once
// Questions about the live map (world_map), each asked under the map's read lock, so any thread may
// ask them. With no map (before world_init, or after a load that failed) nothing is solid.
#include "world/axes.h"

// Map axes, as vxl_is_solid: x, y horizontal and wrapping, z down; above the map is sky, below it
// solid.
[[nodiscard]] bool map_block_solid(int x, int y, int z);

// Game axes from here on: x, z horizontal, y the height (map z = 63 - y).

// Whether the box touches any solid block; touching counts. A bound that is not finite collides.
[[nodiscard]] bool map_box_collides(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z);

// floor() as an int, defined for every float: beyond +-1e9 it saturates.
[[nodiscard]] int map_cell_of(float v);

// How far a ray reaches, in lengths of its direction.
constexpr float MAP_RAYCAST_LENGTH = 128;
enum MapRaycastMode { RAYCAST_BUILD = 0, RAYCAST_SOLID = 1 };
// The cells crossed by the segment origin .. origin + 128 x direction, in the order it enters
// them, until x or z leaves 0..511 or y goes below 0. RAYCAST_SOLID: the first solid cell into
// `cell` and the cell visited before it into `before` (the cell itself when the origin is solid).
// RAYCAST_BUILD: the empty cell in front of the first solid cell that follows an empty one, into
// `cell`. False when there is none. Takes the map's read lock per cell.
bool map_raycast(int mode, float ox, float oy, float oz, float dx, float dy, float dz, GameBlock* cell,
                 GameBlock* before = nullptr);

// Light level 0 .. 0.5 a model at block (x, y, z) gets: blocks on the diagonal above it toward -z
// shade it. Takes the map's read lock per block.
[[nodiscard]] float map_light_level(int x, int y, int z);
