#pragma once
// Shared set-up for the tests that use the live map, the chunk queue and the collapse queue.
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/world.h"

#include <mutex>
#include <vector>

// Replaces the live map (a fresh flat 512 x 512 x 64 map by default) the way a map load does.
inline void world_replace(VoxelMap map) {
    std::unique_lock lock(world_map_lock);
    world_map = std::move(map);
    world_map_replaced();
}

inline VoxelMap world_flat_map() {
    VoxelMap map;
    (void)vxl_create(map, 512, 512, 64);
    return map;
}

// Runs every queued and pending chunk job on this thread and takes all results, so that each
// chunk's newest job has its result taken and nothing is left over for the next test.
inline void chunk_settle() {
    chunk_queue_pending();
    ChunkJob job;
    while(chunk_try_pop_job(job))
        chunk_post_result(chunk_mesh_job(job));
    std::vector<ChunkResult> results;
    (void)chunk_take_results(results);
}

// Processes every queued collapse request on this thread and returns the groups they made.
inline std::vector<FallingGroup> collapse_settle() {
    size_t n = collapse_queued();
    for(size_t i = 0; i < n; i++)
        (void)collapse_step();
    std::vector<FallingGroup> groups;
    (void)collapse_take_groups(groups);
    return groups;
}

inline void world_reset() {
    world_replace(world_flat_map());
    collapse_settle();
    chunk_settle();
}
