#pragma once
// The bots' way-finding as the match uses it: a route of feet cells (wire axes, z down; the cell a
// standing player's feet are in) and how each is reached, over the map as it is now.
#include "world/vxl.h"

#include <cstdint>
#include <memory>
#include <vector>

enum RouteMove : uint8_t {
    ROUTE_WALK, ROUTE_STEP_UP, ROUTE_DROP, ROUTE_JUMP, ROUTE_CROUCH_JUMP, ROUTE_SWIM, ROUTE_DIG, ROUTE_BUILD,
};

struct RouteCell {
    int x = 0, y = 0, z = 0;
    bool operator==(const RouteCell&) const = default;
};
using RouteGoal = RouteCell;

struct RouteStep {
    RouteCell to;
    RouteMove move = ROUTE_WALK;
    // ROUTE_DIG: the cell whose column dig clears the way; ROUTE_BUILD: the cell a block goes in.
    RouteCell work;
};

// What the searches keep for one map (reset when the map is replaced).
struct RouteCache;
struct RouteCacheDeleter {
    void operator()(RouteCache* cache) const;
};
using RouteCacheHandle = std::unique_ptr<RouteCache, RouteCacheDeleter>;

RouteCacheHandle route_cache_create(const VoxelMap& map);
void route_block_changed(RouteCache& cache, const VoxelMap& map, int x, int y, int z);

// A route from `from` to `goal` (or as near as the search got); false when there is none at all.
// `dig`/`build`: the route may go through a wall or up a block the bot places.
bool route_find(RouteCache& cache, const VoxelMap& map, RouteCell from, RouteCell goal, bool dig, bool build,
                std::vector<RouteStep>& out);
// Where a player stands in column (x, y): the standing cell nearest depth `z_hint`.
RouteCell route_stand_point(const VoxelMap& map, int x, int y, int z_hint);
