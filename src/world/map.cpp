/*
 * Edits single blocks of world_map, turning height into map z and checking bounds under the write
 * lock, so the sizes tested belong to the map being edited.
 */
#include "world/map.h"

#include "world/chunk.h"
#include "world/world.h"

#include <mutex>

namespace {

bool inside(int x, int y, int z) {
    return x >= 0 && x < world_map.size_x && z >= 0 && z < world_map.size_y && y >= 0 && y < world_map.size_z;
}

} // namespace

void map_set_block(int x, int y, int z, uint32_t color) {
    {
        std::unique_lock lock(world_map_lock);
        if(!inside(x, y, z))
            return;
        // The mask drops the top byte; 0x0000FF (red) is passed on as 0xFF0000.
        vxl_set_block(world_map, x, z, world_map.size_z - 1 - y, map_color_swap(color & 0xFFFFFF));
    }
    chunk_mark_block(x, z);
}

void map_remove_block(int x, int y, int z) {
    {
        std::unique_lock lock(world_map_lock);
        if(!inside(x, y, z))
            return;
        vxl_remove_block(world_map, x, z, world_map.size_z - 1 - y);
    }
    chunk_mark_block(x, z);
}
