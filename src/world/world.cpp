/*
 * Holds the live map with its lock and replacement counter, creates the map under the exclusive
 * lock, and on shutdown drops queued chunk jobs before stopping the chunk workers and then the
 * collapse thread.
 */
#include "world/world.h"

#include "core/log.h"
#include "world/chunk.h"
#include "world/collapse.h"

#include <mutex>

VoxelMap world_map;
std::shared_mutex world_map_lock;
std::atomic<uint64_t> world_map_generation{0};

void world_init() {
    std::unique_lock lock(world_map_lock);
    if(!vxl_create(world_map, WORLD_SIZE_X, WORLD_SIZE_Y, WORLD_SIZE_Z))
        log_error("could not create the empty map");
}

void world_map_replaced() {
    world_map_generation.fetch_add(1, std::memory_order_acq_rel);
}

void world_threads_stop() {
    chunk_drop_jobs();
    chunk_workers_stop();
    collapse_shutdown(true);
}
