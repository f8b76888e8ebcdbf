#include "bot_nav.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Costs in blocks walked; a climb halves the speed, a jump waits for the wall.
constexpr float COST_DIAGONAL = 1.41421356f;
constexpr float COST_STEP_UP = 1.2f;
constexpr float COST_JUMP = 2;
constexpr float COST_CROUCH_JUMP = 2.5f;
constexpr float COST_DROP_PER_BLOCK = 0.2f;
constexpr float COST_PILLAR = 1.5f;
// Seconds a follower allows for one block of work before it calls the step stuck.
constexpr float WORK_SECONDS = 3;
// How far from the goal's column nav_find_path looks for a place to stand.
constexpr int GOAL_RADIUS = 8;
// The player's half width and the heights of its position above the feet (wire axes).
constexpr float BODY_HALF = 0.45f;
constexpr float FEET_BELOW_STANDING = 2.25f;
constexpr float FEET_BELOW_CROUCHING = 1.35f;
// How many steps ahead the follower looks for the player.
constexpr int FOLLOW_WINDOW = 8;
// How far ahead of a walking player its resting point lies, in seconds of its speed: friction
// takes off a fifteenth of the speed per 1/60 s step.
constexpr float STOP_SECONDS = 0.25f;
// Blocks per second at which a player goes over an edge it must not drift past.
// Sneaking adds up to 0.25 to it in one step, and the fall of the highest safe drop lasts 0.85 s:
// the drift stays under half a block.
constexpr float CREEP_SPEED = 0.3f;

struct Col {
    uint64_t solid = ~0ull;
    uint64_t stand = 0;
};

bool map_supported(const VoxelMap& map) {
    return map.size_x > 0 && map.size_y > 0 && map.size_z >= 8 && map.size_z <= 64 && map.column_words == 1 &&
           map.geometry.size() >= (size_t)map.size_x * map.size_y;
}

uint64_t low_bits(int n) {
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// The column as the movement step sees it: the bottom layer reads as the one above it, and below
// the map is solid.
Col column_of(const VoxelMap& map, int x, int y) {
    const int bottom = map.size_z - 1;
    uint64_t w = vxl_column(map, x, y)[0] & low_bits(map.size_z);
    w = (w & ~(1ull << bottom)) | (w >> (bottom - 1) & 1) << bottom;
    uint64_t air = ~w & low_bits(map.size_z);
    uint64_t floor_below = w >> 1 | 1ull << bottom;
    Col c;
    c.solid = w;
    c.stand = air & (air << 1 | 1) & (air << 2 | 3) & floor_below;
    return c;
}

bool air_at(const Col& c, int z, int size_z) {
    if(z < 0)
        return true;
    if(z >= size_z)
        return false;
    return !(c.solid >> z & 1);
}
bool stand_at(const Col& c, int z) {
    return z >= 0 && z < 64 && (c.stand >> z & 1);
}
bool body_free(const Col& c, int z, int size_z) {
    return air_at(c, z, size_z) && air_at(c, z - 1, size_z) && air_at(c, z - 2, size_z);
}
// Cells that a dig can clear: inside the map and above the two bottom layers, which are never dug.
bool diggable(int z, int size_z) {
    return z >= 0 && z <= size_z - 3;
}
// The first z below `z` (larger) at which the column is solid; size_z when none is.
int solid_below(const Col& c, int z, int size_z) {
    if(z + 1 >= size_z)
        return size_z;
    uint64_t m = c.solid >> (z + 1);
    return m ? z + 1 + std::countr_zero(m) : size_z;
}

// Columns straight from the map.
struct MapColumns {
    const VoxelMap& map;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < map.size_x && y < map.size_y; }
    Col operator()(int x, int y) const { return column_of(map, x, y); }
    int size_z() const { return map.size_z; }
};

// Columns through the cache.
struct CachedColumns {
    BotNav& nav;
    const VoxelMap& map;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < nav.size_x && y < nav.size_y; }
    Col operator()(int x, int y) const {
        BotNav::Column& c = nav.columns[(size_t)x + (size_t)nav.size_x * y];
        if(c.solid == ~0ull && c.stand == ~0ull) {
            Col made = column_of(map, x, y);
            c.solid = made.solid;
            c.stand = made.stand;
        }
        return {c.solid, c.stand};
    }
    int size_z() const { return nav.size_z; }
};

constexpr int DIRS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Every move from p, as emit(to, move, cost). p need not be a standing place on the map as it is
// (a dig or a build the path makes first leads there); its own column is read only for headroom.
// With a goal, building up in place and digging down are offered only where they can lead
// somewhere (a place or the goal higher up, the goal lower down): each makes a new point in the
// same column, and offered everywhere they would multiply the points a search has to visit.
template <class Columns, class Emit>
void expand(const Columns& cols, const NavOptions& opt, NavPoint p, const NavPoint* goal, Emit&& emit) {
    const int Z = cols.size_z();
    const Col here = cols(p.x, p.y);
    const int z = p.z;
    const bool head3 = air_at(here, z - 3, Z), head4 = air_at(here, z - 4, Z);
    Col around[8];
    bool in[8];
    for(int d = 0; d < 8; d++) {
        int nx = p.x + DIRS[d][0], ny = p.y + DIRS[d][1];
        in[d] = cols.inside(nx, ny);
        if(in[d])
            around[d] = cols(nx, ny);
    }
    for(int d = 0; d < 8; d++) {
        if(!in[d])
            continue;
        const int nx = p.x + DIRS[d][0], ny = p.y + DIRS[d][1];
        const Col& n = around[d];
        if(d >= 4) {
            // A diagonal cuts the corner between the two side columns: both must let the body by.
            int sx = DIRS[d][0] > 0 ? 0 : 1, sy = DIRS[d][1] > 0 ? 2 : 3;
            if(stand_at(n, z) && in[sx] && in[sy] && body_free(around[sx], z, Z) && body_free(around[sy], z, Z))
                emit(NavPoint{nx, ny, z}, z == Z - 1 ? NAV_SWIM : NAV_WALK,
                     COST_DIAGONAL * (z == Z - 1 ? opt.water_cost : 1));
            continue;
        }
        if(stand_at(n, z)) {
            emit(NavPoint{nx, ny, z}, z == Z - 1 ? NAV_SWIM : NAV_WALK, z == Z - 1 ? opt.water_cost : 1);
        } else if(stand_at(n, z - 1)) {
            // The climb lifts the head one block, in this column too.
            if(head3)
                emit(NavPoint{nx, ny, z - 1}, NAV_STEP_UP, COST_STEP_UP);
        } else if(stand_at(n, z - 2)) {
            // Rising past one block the player climbs the second; with only four free cells above
            // the feet the head stops early, and crouching in the air brings the feet up instead.
            if(head3 && head4)
                emit(NavPoint{nx, ny, z - 2}, NAV_JUMP, COST_JUMP);
            else if(head3)
                emit(NavPoint{nx, ny, z - 2}, NAV_CROUCH_JUMP, COST_CROUCH_JUMP);
        } else if(body_free(n, z, Z)) {
            int land = solid_below(n, z, Z) - 1;
            int drop = land - z;
            if(drop >= 1 && drop <= opt.max_drop)
                emit(NavPoint{nx, ny, land}, NAV_DROP, 1 + COST_DROP_PER_BLOCK * drop);
        }
        if(opt.allow_dig) {
            // Through the blocks in the way at this height, or one higher onto a step.
            for(int up = 0; up <= 1; up++) {
                int fz = z - up;
                if(fz < 0 || (up && !head3))
                    continue;
                if(air_at(n, fz + 1, Z))
                    continue;
                int blocks = 0;
                bool ok = true;
                for(int k = 0; k < 3; k++)
                    if(!air_at(n, fz - k, Z)) {
                        blocks++;
                        ok &= diggable(fz - k, Z);
                    }
                if(ok && blocks)
                    emit(NavPoint{nx, ny, fz}, NAV_DIG, (up ? COST_STEP_UP : 1) + opt.dig_cost * blocks);
            }
        }
        if(opt.allow_build) {
            if(body_free(n, z, Z) && z + 1 <= Z - 2 && air_at(n, z + 1, Z)) {
                // A bridge: a block at floor height, against the one under the player's feet.
                emit(NavPoint{nx, ny, z}, NAV_BUILD, 1 + opt.build_cost);
            } else if(stand_at(n, z) && head3 && air_at(n, z - 3, Z)) {
                // A step, worth it only where it leads onto a ledge three blocks up beside it.
                bool ledge = false;
                for(int e = 0; e < 4 && !ledge; e++) {
                    int lx = nx + DIRS[e][0], ly = ny + DIRS[e][1];
                    if((lx == p.x && ly == p.y) || !cols.inside(lx, ly))
                        continue;
                    ledge = stand_at(cols(lx, ly), z - 3);
                }
                if(ledge)
                    emit(NavPoint{nx, ny, z - 1}, NAV_BUILD, COST_STEP_UP + opt.build_cost);
            }
        }
    }
    if(opt.allow_build && z >= 1 && z <= Z - 2 && head3) {
        // Up one in place: jump and put a block where the feet were.
        bool leads = !goal || goal->z <= z - 3;
        for(int d = 0; d < 4 && !leads; d++)
            leads = in[d] && (around[d].stand & low_bits(std::max(0, z - 2)));
        if(leads)
            emit(NavPoint{p.x, p.y, z - 1}, NAV_BUILD, COST_PILLAR + opt.build_cost);
    }
    if(opt.allow_dig && diggable(z + 1, Z) && !air_at(here, z + 1, Z) && (!goal || goal->z > z)) {
        // Down through the floor, landing on whatever is below it.
        Col dug = here;
        dug.solid &= ~(1ull << (z + 1));
        int land = solid_below(dug, z + 1, Z) - 1;
        int drop = land - z;
        if(drop >= 1 && drop <= opt.max_drop)
            emit(NavPoint{p.x, p.y, land}, NAV_DIG, opt.dig_cost + 0.5f + COST_DROP_PER_BLOCK * drop);
    }
}

NavPoint work_of(NavPoint from, NavPoint to, NavMove move) {
    if(move == NAV_BUILD)
        return {to.x, to.y, to.z + 1};
    if(move == NAV_DIG)
        return to.x == from.x && to.y == from.y ? NavPoint{from.x, from.y, from.z + 1} : NavPoint{to.x, to.y, to.z - 1};
    return to;
}

// The search counts in whole 1/64 blocks: with exact sums, paths of equal cost tie exactly and the
// tie goes to the point nearer the goal, which keeps the search on a straight line over open
// ground instead of widening over float noise.
constexpr int COST_UNIT = 64;
constexpr int COST_UNIT_DIAGONAL = 91; // 64 x sqrt(2), rounded up so the heuristic stays below it
constexpr int OPEN_BUCKETS = 65536;    // 1024 blocks of cost ahead of the cheapest open point

int32_t cost_units(float cost) {
    return (int32_t)(std::clamp(cost, 0.0f, 1e5f) * COST_UNIT + 0.5f);
}

int32_t octile_units(int dx, int dy) {
    dx = std::abs(dx);
    dy = std::abs(dy);
    return COST_UNIT * std::max(dx, dy) + (COST_UNIT_DIAGONAL - COST_UNIT) * std::min(dx, dy);
}

// Nearest standing place to p within `radius` columns (p's own column first), or z = NAV_NONE.
NavPoint resolve(const VoxelMap& map, NavPoint p, int radius) {
    NavPoint best{p.x, p.y, NAV_NONE};
    long best_d = -1;
    for(int r = 0; r <= radius; r++) {
        for(int dy = -r; dy <= r; dy++)
            for(int dx = -r; dx <= r; dx++) {
                if(std::max(std::abs(dx), std::abs(dy)) != r)
                    continue;
                NavPoint s = nav_stand_point(map, p.x + dx, p.y + dy, p.z);
                if(s.z == NAV_NONE)
                    continue;
                long dz = (long)s.z - p.z;
                long d = (long)dx * dx + (long)dy * dy + dz * dz;
                if(best_d < 0 || d < best_d) {
                    best = s;
                    best_d = d;
                }
            }
        // Farther rings cannot be nearer than r columns.
        if(best_d >= 0 && best_d <= (long)(r + 1) * (r + 1))
            break;
    }
    return best;
}

// Whether a player that drifts one column beyond the landing of a drop from `from` to `to` falls
// further than it: nothing in that column stops the body on the way down, and its floor is lower.
bool overshoot_falls_deeper(const VoxelMap& map, NavPoint from, NavPoint to) {
    int bx = to.x + (to.x - from.x), by = to.y + (to.y - from.y);
    if(bx < 0 || by < 0 || bx >= map.size_x || by >= map.size_y)
        return false;
    Col beyond = column_of(map, bx, by);
    for(int z = from.z - 2; z <= to.z; z++)
        if(!air_at(beyond, z, map.size_z))
            return false;
    return solid_below(beyond, to.z, map.size_z) - 1 > to.z + 1;
}

} // namespace

const char* nav_move_name(NavMove move) {
    static const char* const names[NAV_MOVE_COUNT] = {"walk", "step_up", "drop",  "jump",
                                                      "crouch_jump", "swim", "dig", "build"};
    return (unsigned)move < NAV_MOVE_COUNT ? names[move] : "?";
}

void nav_reset(BotNav& nav, const VoxelMap& map) {
    nav = BotNav{};
    if(!map_supported(map))
        return;
    nav.size_x = map.size_x;
    nav.size_y = map.size_y;
    nav.size_z = map.size_z;
    nav.columns.assign((size_t)map.size_x * map.size_y, BotNav::Column{});
}

void nav_block_changed(BotNav& nav, const VoxelMap& map, int x, int y, int z) {
    (void)map;
    (void)z;
    if(x >= 0 && y >= 0 && x < nav.size_x && y < nav.size_y) {
        BotNav::Column& c = nav.columns[(size_t)x + (size_t)nav.size_x * y];
        c.solid = c.stand = ~0ull;
    }
}

NavPoint nav_stand_point(const VoxelMap& map, int x, int y, int z_hint) {
    if(!map_supported(map) || x < 0 || y < 0 || x >= map.size_x || y >= map.size_y)
        return {x, y, NAV_NONE};
    uint64_t stand = column_of(map, x, y).stand;
    if(!stand)
        return {x, y, NAV_NONE};
    int hint = std::clamp(z_hint, 0, map.size_z - 1);
    uint64_t at_or_below = stand & ~low_bits(hint);
    uint64_t above = stand & low_bits(hint);
    int below_z = at_or_below ? std::countr_zero(at_or_below) : -1;
    int above_z = above ? 63 - std::countl_zero(above) : -1;
    if(below_z < 0)
        return {x, y, above_z};
    if(above_z < 0 || below_z - hint <= hint - above_z)
        return {x, y, below_z};
    return {x, y, above_z};
}

bool nav_walkable(const VoxelMap& map, NavPoint p) {
    if(!map_supported(map) || p.x < 0 || p.y < 0 || p.x >= map.size_x || p.y >= map.size_y)
        return false;
    return stand_at(column_of(map, p.x, p.y), p.z);
}

bool nav_in_water(const VoxelMap& map, NavPoint p) {
    return p.z == map.size_z - 1 && nav_walkable(map, p);
}

bool nav_find_path(BotNav& nav, const VoxelMap& map, NavPoint from, NavPoint goal, const NavOptions& opt,
                   NavPath& out) {
    out = NavPath{};
    if(nav.size_x != map.size_x || nav.size_y != map.size_y || nav.size_z != map.size_z || !nav.size_x)
        return false;
    // A goal outside the map (a position from elsewhere) is taken to the nearest place inside.
    const NavPoint inside{std::clamp(goal.x, 0, map.size_x - 1), std::clamp(goal.y, 0, map.size_y - 1),
                          std::clamp(goal.z, 0, map.size_z - 1)};
    const bool from_inside = from.x >= 0 && from.y >= 0 && from.x < map.size_x && from.y < map.size_y;
    NavPoint start = !from_inside              ? NavPoint{from.x, from.y, NAV_NONE}
                     : nav_walkable(map, from) ? from
                                               : resolve(map, from, 1);
    NavPoint target = nav_walkable(map, inside) ? inside : resolve(map, inside, GOAL_RADIUS);
    out.start = start;
    out.goal = target;
    if(start.z == NAV_NONE)
        return false;
    if(target.z == NAV_NONE) {
        // Nothing to stand on near the goal: head for its column all the same.
        target = inside;
        out.goal = inside;
    }
    if(start == target) {
        out.found = true;
        return true;
    }

    const int budget = std::max(1, opt.max_expanded);
    // Each expanded point adds a few neighbours. The node array never grows past its reserve, so
    // references into it stay valid while neighbours are added.
    const size_t node_limit = std::min((size_t)budget * 16, (size_t)1 << 24);
    nav.nodes.clear();
    if(nav.nodes.capacity() < node_limit)
        nav.nodes.reserve(node_limit);
    if(++nav.stamp == 0) {
        for(BotNav::Column& c : nav.columns)
            c.stamp = 0;
        nav.stamp = 1;
    }
    const uint32_t stamp = nav.stamp;
    const int Z = nav.size_z;
    auto key_of = [&](NavPoint p) { return ((uint32_t)p.y * (uint32_t)nav.size_x + (uint32_t)p.x) * 64u + (uint32_t)p.z; };
    auto point_of = [&](uint32_t key) {
        uint32_t column = key / 64;
        return NavPoint{(int)(column % (uint32_t)nav.size_x), (int)(column / (uint32_t)nav.size_x), (int)(key % 64)};
    };
    // The node of a point, made for it when new (a column's nodes are chained from its head); -1
    // when the node array is full.
    auto node_of = [&](NavPoint p) -> int32_t {
        BotNav::Column& c = nav.columns[(size_t)p.y * (size_t)nav.size_x + (size_t)p.x];
        if(c.stamp != stamp) {
            c.stamp = stamp;
            c.head = -1;
        }
        const uint32_t key = key_of(p);
        for(int32_t i = c.head; i >= 0; i = nav.nodes[i].next)
            if(nav.nodes[i].key == key)
                return i;
        if(nav.nodes.size() >= node_limit)
            return -1;
        nav.nodes.push_back({key, c.head, INT32_MAX, -1, 0, 0});
        c.head = (int32_t)nav.nodes.size() - 1;
        return c.head;
    };
    const float weight = std::clamp(opt.heuristic_weight, 1.0f, 10.0f);
    auto heuristic = [&](NavPoint p) { return octile_units(target.x - p.x, target.y - p.y); };
    auto weighted = [&](int32_t h) { return weight == 1 ? h : (int32_t)((float)h * weight); };
    // The open list: a ring of buckets of one cost unit each, from the cheapest open estimate on.
    // The weighted estimate falls along a good path, so the ring moves back as well as forward;
    // an estimate beyond its reach goes into its far end, which only reorders a little what a
    // weighted search orders loosely anyway.
    if(nav.buckets.size() != OPEN_BUCKETS)
        nav.buckets.assign(OPEN_BUCKETS, {});
    for(int32_t b : nav.buckets_used)
        nav.buckets[b].clear();
    nav.buckets_used.clear();
    int64_t cursor = 0, farthest = 0;
    size_t open_count = 0;
    int32_t f_base = 0;
    auto ring = [](int64_t b) { return (size_t)(((b % OPEN_BUCKETS) + OPEN_BUCKETS) % OPEN_BUCKETS); };
    auto push_open = [&](int32_t f, int32_t node) {
        int64_t b = (int64_t)f - f_base;
        if(b < cursor) {
            if(farthest - b < OPEN_BUCKETS)
                cursor = b;
            else
                b = cursor;
        }
        b = std::min(b, cursor + OPEN_BUCKETS - 1);
        farthest = std::max(farthest, b);
        std::vector<int32_t>& bucket = nav.buckets[ring(b)];
        if(bucket.empty())
            nav.buckets_used.push_back((int32_t)ring(b));
        bucket.push_back(node);
        open_count++;
    };
    auto pop_open = [&] {
        while(nav.buckets[ring(cursor)].empty())
            cursor++;
        std::vector<int32_t>& bucket = nav.buckets[ring(cursor)];
        int32_t node = bucket.back();
        bucket.pop_back();
        open_count--;
        return node;
    };

    int32_t first = node_of(start);
    nav.nodes[first].g = 0;
    int32_t h0 = heuristic(start);
    f_base = weighted(h0);
    push_open(f_base, first);
    int32_t best = first;
    // Nearness for a partial path: columns to go, and a quarter for each block of height.
    int32_t best_near = h0 + COST_UNIT / 4 * std::abs(target.z - start.z);
    int32_t reached = -1;
    CachedColumns cols{nav, map};

    while(open_count && out.expanded < budget) {
        const int32_t top_node = pop_open();
        BotNav::Node& cur = nav.nodes[top_node];
        if(cur.closed)
            continue;
        cur.closed = 1;
        out.expanded++;
        const NavPoint p = point_of(cur.key);
        if(p == target) {
            reached = top_node;
            break;
        }
        int32_t near = heuristic(p) + COST_UNIT / 4 * std::abs(target.z - p.z);
        if(near < best_near || (near == best_near && cur.g < nav.nodes[best].g)) {
            best_near = near;
            best = top_node;
        }
        const int32_t g = cur.g;
        const int32_t parent = top_node;
        bool table_full = false;
        expand(cols, opt, p, &target, [&](NavPoint to, NavMove move, float cost) {
            if(to.z < 0 || to.z >= Z)
                return;
            for(const NavPoint& a : opt.avoid)
                if(a == to)
                    cost += opt.avoid_cost;
            const int32_t units = std::max(cost_units(cost), (int32_t)1);
            int32_t s = node_of(to);
            if(s < 0) {
                table_full = true;
                return;
            }
            BotNav::Node& n = nav.nodes[s];
            int32_t ng = g + units;
            if(n.closed || ng >= n.g)
                return;
            n.g = ng;
            n.parent = parent;
            n.move = move;
            int32_t h = heuristic(to);
            push_open(ng + weighted(h), s);
        });
        if(table_full)
            break;
    }

    int32_t end = reached >= 0 ? reached : best;
    out.found = reached >= 0;
    out.partial = !out.found;
    out.cost = (float)nav.nodes[end].g / COST_UNIT;
    for(int32_t s = end; nav.nodes[s].parent >= 0; s = nav.nodes[s].parent) {
        NavStep step;
        step.to = point_of(nav.nodes[s].key);
        step.move = (NavMove)nav.nodes[s].move;
        step.work = work_of(point_of(nav.nodes[nav.nodes[s].parent].key), step.to, step.move);
        out.steps.push_back(step);
    }
    std::reverse(out.steps.begin(), out.steps.end());
    return out.found;
}

bool nav_step_allowed(const VoxelMap& map, NavPoint from, const NavStep& step, const NavOptions& opt) {
    if(!map_supported(map) || from.x < 0 || from.y < 0 || from.x >= map.size_x || from.y >= map.size_y)
        return false;
    bool allowed = false;
    const bool work = step.move == NAV_DIG || step.move == NAV_BUILD;
    expand(MapColumns{map}, opt, from, nullptr, [&](NavPoint to, NavMove move, float) {
        if(!(to == step.to))
            return;
        // Once the block work is done the step is an ordinary move.
        if(move == step.move || (work && move != NAV_DIG && move != NAV_BUILD))
            allowed = true;
    });
    return allowed;
}

int nav_path_broken_at(const VoxelMap& map, const NavPath& path, int first, const NavOptions& opt) {
    for(int i = std::max(0, first); i < (int)path.steps.size(); i++) {
        NavPoint from = i ? path.steps[i - 1].to : path.start;
        if(!nav_step_allowed(map, from, path.steps[i], opt))
            return i;
    }
    return -1;
}

int nav_dig_cells(const VoxelMap& map, NavPoint from, const NavStep& step, NavPoint cells[3]) {
    if(step.move != NAV_DIG || !map_supported(map))
        return 0;
    const NavPoint& to = step.to;
    int n = 0;
    auto add = [&](int x, int y, int z) {
        if(diggable(z, map.size_z) && x >= 0 && y >= 0 && x < map.size_x && y < map.size_y && vxl_is_solid(map, x, y, z))
            cells[n++] = {x, y, z};
    };
    if(to.x == from.x && to.y == from.y) {
        add(from.x, from.y, from.z + 1);
    } else {
        for(int k = 0; k < 3; k++)
            add(to.x, to.y, to.z - k);
    }
    return n;
}

NavPoint nav_point_at(float x, float y, float z, bool crouching) {
    // Standing still the feet hover a hair above the floor, so they are in the cell above it.
    float feet = z + (crouching ? FEET_BELOW_CROUCHING : FEET_BELOW_STANDING) - 0.05f;
    auto cell = [](float v) { return std::isfinite(v) ? (int)std::floor(std::clamp(v, -1e6f, 1e6f)) : 0; };
    return {cell(x), cell(y), cell(feet)};
}

void nav_point_position(NavPoint p, float& x, float& y, float& z) {
    x = (float)p.x + 0.5f;
    y = (float)p.y + 0.5f;
    z = (float)(p.z + 1) - FEET_BELOW_STANDING - 0.01f;
}

NavFollowState nav_follow(NavFollow& f, const NavPath& path, const VoxelMap& map, float x, float y, float z,
                          bool crouching, bool airborne, float dt, NavControl& out) {
    out = NavControl{};
    const int count = (int)path.steps.size();
    const NavPoint at = nav_point_at(x, y, z, crouching);
    float vx = 0, vy = 0;
    if(f.has_last && dt > 0) {
        vx = (x - f.last_x) / dt;
        vy = (y - f.last_y) / dt;
    }
    f.last_x = x;
    f.last_y = y;
    f.has_last = true;

    auto heading = [&](int i) {
        NavPoint a = i ? path.steps[i - 1].to : path.start, b = path.steps[i].to;
        return std::pair{b.x - a.x, b.y - a.y};
    };
    // Whether the player may run on through the end of step i: the next step goes on the same way
    // and neither is a drop of more than a block (a running player would fly over the columns
    // where the path comes down).
    auto small_drop = [&](int i) {
        NavPoint a = i ? path.steps[i - 1].to : path.start;
        return path.steps[i].move != NAV_DROP || path.steps[i].to.z - a.z <= 1;
    };
    auto runs_on = [&](int i) {
        if(i + 1 >= count || heading(i + 1) != heading(i) || !small_drop(i) || !small_drop(i + 1))
            return false;
        NavMove m = path.steps[i + 1].move;
        return m == NAV_WALK || m == NAV_SWIM || m == NAV_DROP;
    };
    // The player is where a step ends when it stands in that column at that height or up to two
    // higher: the body is wider than a column's middle, so a corner can rest on a neighbour.
    auto stands_at = [&](NavPoint p) { return at.x == p.x && at.y == p.y && at.z <= p.z && at.z >= p.z - 2; };
    if(!airborne) {
        // Progress is the last step of the next few whose end the player stands at: a fast player
        // flies over the columns of a slope it runs down. Before a turn the player first comes
        // near the middle, so that the next leg does not cut a corner.
        // A step with block work is made only once the work is done, and nothing beyond it before.
        int made = -1;
        for(int i = f.next; i < std::min(count, f.next + FOLLOW_WINDOW); i++) {
            const NavStep& step = path.steps[i];
            NavPoint before = i ? path.steps[i - 1].to : path.start;
            NavPoint cells[3];
            if(step.move == NAV_BUILD && !vxl_is_solid(map, step.work.x, step.work.y, step.work.z))
                break;
            if(step.move == NAV_DIG && nav_dig_cells(map, before, step, cells) > 0)
                break;
            // Down the same column (a dug floor), the place before it is a block higher.
            bool down = step.to.x == before.x && step.to.y == before.y && step.to.z > before.z;
            if(stands_at(step.to) && !(down && at.z <= before.z))
                made = i;
        }
        if(made >= 0) {
            const NavPoint& e = path.steps[made].to;
            float off = std::hypot((float)e.x + 0.5f - x, (float)e.y + 0.5f - y);
            if(made > f.next || made + 1 == count || runs_on(made) || off < 0.4f) {
                f.next = made + 1;
                f.step_time = 0;
            }
        }
    }
    if(f.next >= count)
        return NAV_FOLLOW_ARRIVED;
    const NavStep& s = path.steps[f.next];
    const NavPoint from = f.next ? path.steps[f.next - 1].to : path.start;
    f.step_time += dt;

    if(!airborne) {
        // Off the path: not beside any of the points the next few steps pass through.
        bool near = false;
        for(int i = f.next - 1; i < std::min(count, f.next + FOLLOW_WINDOW) && !near; i++) {
            NavPoint p = i < 0 ? path.start : path.steps[i].to;
            near = std::max(std::abs(at.x - p.x), std::abs(at.y - p.y)) <= 1 && at.z <= p.z + 1 && at.z >= p.z - 2;
        }
        if(!near)
            return NAV_FOLLOW_OFF_PATH;
    }

    float limit = NAV_STUCK_SECONDS;
    NavPoint cells[3];
    int dig = nav_dig_cells(map, from, s, cells);
    if(s.move == NAV_DIG)
        limit += WORK_SECONDS * 3;
    if(s.move == NAV_BUILD)
        limit += WORK_SECONDS;
    const bool creep = s.move == NAV_DROP && !runs_on(f.next) && overshoot_falls_deeper(map, from, s.to);
    if(creep)
        limit += 1 / CREEP_SPEED;
    if(f.step_time > limit)
        return NAV_FOLLOW_STUCK;

    // Steering. On a straight run the player heads for the middle of the column; where it has to
    // stop or turn it heads so that it would come to rest there (a quarter second of its speed
    // ahead of it), which brakes it in time.
    float tx = (float)s.to.x + 0.5f, ty = (float)s.to.y + 0.5f;
    const bool run = runs_on(f.next) && s.move != NAV_DIG && s.move != NAV_BUILD;
    float ex = tx - x, ey = ty - y;
    if(!run && !airborne) {
        ex -= vx * STOP_SECONDS;
        ey -= vy * STOP_SECONDS;
    }
    float len = std::hypot(ex, ey);
    if(len > 1e-4f) {
        out.dir_x = ex / len;
        out.dir_y = ey / len;
    } else {
        auto [hx, hy] = heading(f.next);
        float hl = std::hypot((float)hx, (float)hy);
        if(hl > 0) {
            out.dir_x = (float)hx / hl;
            out.dir_y = (float)hy / hl;
        }
    }
    // Near its resting point the player sneaks: one step of walking moves that point by about 0.13
    // blocks, of sneaking by half that, fine enough to bring the body wholly over one column
    // (0.05 to spare on each side) without swinging to and fro.
    bool fine = !run && len < 0.3f;
    const float dead_band = fine ? 0.035f : 0.03f;
    out.sneak = fine;
    const bool settled = std::hypot(tx - x, ty - y) < 0.5f - BODY_HALF - 0.01f && std::hypot(vx, vy) < 0.5f;
    if(s.move == NAV_DIG && dig > 0) {
        out.dig = true;
        out.work = s.work;
        out.forward = s.to.x == from.x && s.to.y == from.y && len > dead_band; // down: come to the middle meanwhile
        return NAV_FOLLOW_MOVING;
    }
    if(s.move == NAV_BUILD && !vxl_is_solid(map, s.work.x, s.work.y, s.work.z)) {
        out.work = s.work;
        if(s.to.x == from.x && s.to.y == from.y) {
            // Under itself: from the middle of the column jump, and place the block once the feet
            // are above its cell.
            float feet = z + (crouching ? FEET_BELOW_CROUCHING : FEET_BELOW_STANDING);
            out.forward = !airborne && !settled && len > dead_band;
            out.jump = !airborne && settled;
            out.build = airborne && feet < (float)s.work.z;
        } else {
            out.build = true;
        }
        return NAV_FOLLOW_MOVING;
    }
    out.forward = run || len > dead_band;
    if(creep) {
        // Air friction barely slows a fall's drift: creep over the edge when the column beyond
        // the landing drops away further.
        float toward = vx * out.dir_x + vy * out.dir_y;
        out.sneak = true;
        out.forward = out.forward && toward < CREEP_SPEED;
    }
    if(s.move == NAV_JUMP || s.move == NAV_CROUCH_JUMP) {
        out.forward = true;
        out.sneak = false;
        if(!airborne && !crouching) {
            // Jump with the body's leading edge close to the wall, so that it rises along it, and
            // wholly inside its column sideways: a corner over a taller neighbour stops the climb.
            auto [hx, hy] = heading(f.next);
            float gap = 1, side = 1;
            if(hx) {
                gap = hx > 0 ? (float)(from.x + 1) - (x + BODY_HALF) : (x - BODY_HALF) - (float)from.x;
                side = std::abs(y - ((float)from.y + 0.5f));
            } else if(hy) {
                gap = hy > 0 ? (float)(from.y + 1) - (y + BODY_HALF) : (y - BODY_HALF) - (float)from.y;
                side = std::abs(x - ((float)from.x + 0.5f));
            }
            if(gap < 0.3f && side < 0.5f - BODY_HALF - 0.01f && at.x == from.x && at.y == from.y)
                out.jump = true;
        }
        if(airborne && s.move == NAV_CROUCH_JUMP)
            out.crouch = true;
    }
    return NAV_FOLLOW_MOVING;
}
