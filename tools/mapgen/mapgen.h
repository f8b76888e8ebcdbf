#pragma once
// A procedural map for tests, benchmarks and the practice server.
#include "world/vxl.h"

#include <cstdint>

constexpr uint32_t MAPGEN_DEFAULT_SEED = 1;

// Fills `map` with rolling terrain (grass, dirt, rock, sand and snow shades) that tiles across the
// map's edges, water in the lowest layers, a river crossed by bridges, stone towers joined by
// ruined walls, trees, and two team bases far apart: blue in the west, green in the east. The same
// seed and size always give the same map. Sizes are those vxl_create accepts; structures that do
// not fit a small map are left out.
[[nodiscard]] bool mapgen_generate(VoxelMap& map, uint32_t seed, int size_x = 512, int size_y = 512,
                                   int size_z = 64);

// Level ground `depth` blocks deep in one colour, the rest air: the least a map can hold.
[[nodiscard]] bool mapgen_flat(VoxelMap& map, uint32_t color = 0x4C9A35, int depth = 8, int size_x = 512,
                               int size_y = 512, int size_z = 64);
// Terrain riddled with caves under floating ledges, overhangs and bridges, so that most columns hold
// two or more spans of solid blocks; the colours vary per block. Same seed and size, same map.
[[nodiscard]] bool mapgen_dense(VoxelMap& map, uint32_t seed, int size_x = 512, int size_y = 512,
                                int size_z = 64);
// Mostly two spans per column, as on built-up maps: terraced ground under wide level decks (roofs,
// bridges, overhangs) over a little more than half of the map, the colours in large patches of one
// colour each. Same seed and size, same map.
[[nodiscard]] bool mapgen_overhang(VoxelMap& map, uint32_t seed, int size_x = 512, int size_y = 512, int size_z = 64);
