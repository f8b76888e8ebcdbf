// The match's way-finding over the shared navigation (bot_nav.h).
#include "practice_route.h"

#include "bot_nav.h"

namespace {

// Puts the shared navigation behind the match's route types: a RouteCache holds one BotNav, block
// edits are passed on to it, and route_find copies its steps out.
constexpr int ROUTE_MAX_EXPANDED = 20000;
// A little longer paths for far fewer points looked at.
constexpr float ROUTE_HEURISTIC_WEIGHT = 1.5f;

RouteCell cell(NavPoint p) {
    return {p.x, p.y, p.z};
}

} // namespace

struct RouteCache {
    BotNav nav;
};

RouteCacheHandle route_cache_create(const VoxelMap& map) {
    RouteCacheHandle c(new RouteCache);
    nav_reset(c->nav, map);
    return c;
}

void route_block_changed(RouteCache& cache, const VoxelMap& map, int x, int y, int z) {
    nav_block_changed(cache.nav, map, x, y, z);
}

bool route_find(RouteCache& cache, const VoxelMap& map, RouteCell from, RouteCell goal, bool dig, bool build,
                std::vector<RouteStep>& out) {
    NavOptions opt;
    opt.allow_dig = dig;
    opt.allow_build = build;
    opt.max_expanded = ROUTE_MAX_EXPANDED;
    opt.heuristic_weight = ROUTE_HEURISTIC_WEIGHT;
    NavPath path;
    bool found = nav_find_path(cache.nav, map, NavPoint{from.x, from.y, from.z}, NavPoint{goal.x, goal.y, goal.z}, opt,
                               path);
    out.clear();
    // The cast keeps the number, so RouteMove must list its moves in the navigation's order.
    for(const NavStep& s : path.steps)
        out.push_back({cell(s.to), (RouteMove)s.move, cell(s.work)});
    // A failed search may still leave steps part of the way, so true does not prove the route
    // reaches the goal.
    return found || !out.empty();
}

RouteCell route_stand_point(const VoxelMap& map, int x, int y, int z_hint) {
    NavPoint p = nav_stand_point(map, x, y, z_hint);
    // With no standing cell in the column, the caller's hint comes back unchanged.
    if(p.z == NAV_NONE)
        return {x, y, z_hint};
    return cell(p);
}

// Defined here because the header leaves RouteCache incomplete, and delete needs the full type.
void RouteCacheDeleter::operator()(RouteCache* cache) const {
    delete cache;
}
