// The match's way-finding over the shared navigation (bot_nav.h) when it is built in; otherwise a
// straight walk over the tops of the columns, which the bots' own unsticking makes do with.
#include "practice_route.h"

#include "practice_map.h"

#include <algorithm>
#include <cmath>

#if __has_include("bot_nav.h")
#include "bot_nav.h"
#define ROUTE_HAS_NAV 1
#else
#define ROUTE_HAS_NAV 0
#endif

namespace {

constexpr int ROUTE_MAX_EXPANDED = 20000;

bool solid(const VoxelMap& map, int x, int y, int z) {
    if(x < 0 || y < 0 || x >= map.size_x || y >= map.size_y)
        return true;
    if(z < 0)
        return false;
    if(z >= map.size_z)
        return true;
    return vxl_is_solid(map, x, y, z);
}

} // namespace

#if ROUTE_HAS_NAV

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
    NavPath path;
    nav_find_path(cache.nav, map, NavPoint{from.x, from.y, from.z}, NavPoint{goal.x, goal.y, goal.z}, opt, path);
    out.clear();
    for(const NavStep& s : path.steps)
        out.push_back({{s.to.x, s.to.y, s.to.z}, (RouteMove)s.move});
    return path.found || (path.partial && !out.empty());
}

RouteCell route_stand_point(const VoxelMap& map, int x, int y, int z_hint) {
    NavPoint p = nav_stand_point(map, x, y, z_hint);
    return {p.x, p.y, p.z};
}

#else

struct RouteCache {};

RouteCacheHandle route_cache_create(const VoxelMap&) {
    return RouteCacheHandle(new RouteCache);
}

void route_block_changed(RouteCache&, const VoxelMap&, int, int, int) {}

bool route_find(RouteCache&, const VoxelMap& map, RouteCell from, RouteCell goal, bool, bool,
                std::vector<RouteStep>& out) {
    out.clear();
    float dx = (float)(goal.x - from.x), dy = (float)(goal.y - from.y);
    int n = std::max(1, (int)std::ceil(std::sqrt(dx * dx + dy * dy) / 4));
    RouteCell at = from;
    for(int i = 1; i <= n; i++) {
        int x = from.x + (int)std::lround(dx * (float)i / (float)n);
        int y = from.y + (int)std::lround(dy * (float)i / (float)n);
        RouteCell next = i == n ? goal : route_stand_point(map, x, y, at.z);
        out.push_back({next, next.z < at.z ? ROUTE_JUMP : ROUTE_WALK});
        at = next;
    }
    return true;
}

RouteCell route_stand_point(const VoxelMap& map, int x, int y, int z_hint) {
    x = std::clamp(x, 0, map.size_x - 1);
    y = std::clamp(y, 0, map.size_y - 1);
    // The standing cell nearest the hint: empty with two empty cells above and solid ground below.
    int best = -1, best_d = 1 << 30;
    for(int z = 2; z < map.size_z - 1; z++) {
        if(solid(map, x, y, z) || solid(map, x, y, z - 1) || solid(map, x, y, z - 2) || !solid(map, x, y, z + 1))
            continue;
        int d = std::abs(z - z_hint);
        if(d < best_d) {
            best = z;
            best_d = d;
        }
    }
    if(best < 0)
        best = std::max(0, practice_ground_z(map, x, y) - 1);
    return {x, y, best};
}

#endif

void RouteCacheDeleter::operator()(RouteCache* cache) const {
    delete cache;
}
