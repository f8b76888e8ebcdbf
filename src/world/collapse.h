#pragma once
// The collapse check: after blocks are destroyed, a thread flood-fills from their neighbours and
// cuts every group that no longer touches the ground (heights 0 and 1) out of the map as a
// falling group. Coordinates are internal axes (x, z horizontal, y up).
#include "world/falling.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CollapseRequest {
    int x = 0, y = 0, z = 0;
    // world_map_generation when the request was made.
    uint64_t generation = 0;
    // Ends the collapse thread (collapse_shutdown).
    bool stop = false;
};

// Starts the collapse thread.
void collapse_init();

// Queues the solid face neighbours of (x, y, z) that lie inside the map, in the order x + 1,
// x - 1, z + 1, z - 1, below (only when y > 2), above.
void collapse_check_neighbours(int x, int y, int z);
void collapse_request(int x, int y, int z);
size_t collapse_queued();

// Flood-fills from (x, y, z), lowest blocks first. True when the structure floats: `keys` then
// holds its blocks (falling_key) in visiting order. False when it reaches the ground, the block
// is not solid or outside the map, or the map was replaced (generation changed) meanwhile.
[[nodiscard]] bool collapse_find_group(int x, int y, int z, uint64_t generation, std::vector<uint32_t>& keys);
// One request from start to end, on the calling thread: find, cut out of the map, build the
// group's mesh and post it. True when a group was posted.
bool collapse_process(const CollapseRequest& request);
// The thread's loop body, exposed for tests: blocks for one request and processes it. False for
// the stop request.
bool collapse_step();
// Ends and joins the collapse thread after the requests queued before this call, or, with
// `drop_queued`, after the one it is working on (the exit path).
void collapse_shutdown(bool drop_queued = false);

// Moves every finished group of the current map into `out` (appending); returns how many. Groups
// of a map replaced since are dropped.
size_t collapse_take_groups(std::vector<FallingGroup>& out);
