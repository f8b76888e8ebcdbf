#pragma once
// Block edits on the live map in the program's internal axes: x and z horizontal (z is the map's
// y), y the height above the map bottom (map z = 63 - y). Each takes the map's write lock around
// the edit and then marks the chunks whose meshes the edit touches. Coordinates outside the map
// (x or z outside 0 .. 511, y outside 0 .. 63) are ignored. Safe from any thread.
#include <cstdint>

// `color` has red in the low byte, then green, then blue.
void map_set_block(int x, int y, int z, uint32_t color);
void map_remove_block(int x, int y, int z);

// Map colour 0xRRGGBB <-> red-in-the-low-byte colour: red and blue swap places.
constexpr uint32_t map_color_swap(uint32_t c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
