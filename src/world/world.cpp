#include "world/world.h"

#include "core/log.h"

#include <mutex>

VoxelMap world_map;
std::shared_mutex world_map_lock;

void world_init() {
    std::unique_lock lock(world_map_lock);
    if(!vxl_create(world_map, 512, 512, 64))
        log_error("could not create the empty map");
}

// The collapse thread and the chunk workers arrive with the meshing.
void collapse_init() {}
void chunk_init() {}
void chunk_queue_pending() {}
