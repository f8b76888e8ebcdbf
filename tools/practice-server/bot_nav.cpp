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
// Seconds a follower allows for one block of work before it calls the step stuck.
constexpr float WORK_SECONDS = 3;
// How far from the goal's column nav_find_path looks for a place to stand.
constexpr int GOAL_RADIUS = 8;
// The player's half width and the heights of its position above the feet (wire axes).
constexpr float BODY_HALF = 0.45f;
constexpr float FEET_BELOW_STANDING = 2.25f;
constexpr float FEET_BELOW_CROUCHING = 1.35f;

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
        size_t i = (size_t)x + (size_t)nav.size_x * y;
        if(!nav.known[i]) {
            Col c = column_of(map, x, y);
            nav.solid[i] = c.solid;
            nav.stand[i] = c.stand;
            nav.known[i] = 1;
        }
        return {nav.solid[i], nav.stand[i]};
    }
    int size_z() const { return nav.size_z; }
};

constexpr int DIRS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Every move from p, as emit(to, move, cost). p need not be a standing place on the map as it is
// (a dig or a build the path makes first leads there); its own column is read only for headroom.
template <class Columns, class Emit>
void expand(const Columns& cols, const NavOptions& opt, NavPoint p, Emit&& emit) {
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
            if(head4)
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
    if(opt.allow_dig && diggable(z + 1, Z) && !air_at(here, z + 1, Z)) {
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

float octile(int dx, int dy) {
    dx = std::abs(dx);
    dy = std::abs(dy);
    return (float)std::max(dx, dy) + (COST_DIAGONAL - 1) * (float)std::min(dx, dy);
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
                long d = (long)dx * dx + (long)dy * dy + (long)(s.z - p.z) * (s.z - p.z);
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
    size_t columns = (size_t)map.size_x * map.size_y;
    nav.solid.assign(columns, 0);
    nav.stand.assign(columns, 0);
    nav.known.assign(columns, 0);
}

void nav_block_changed(BotNav& nav, const VoxelMap& map, int x, int y, int z) {
    (void)map;
    (void)z;
    if(x >= 0 && y >= 0 && x < nav.size_x && y < nav.size_y)
        nav.known[(size_t)x + (size_t)nav.size_x * y] = 0;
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
    NavPoint start = nav_walkable(map, from) ? from : resolve(map, from, 1);
    NavPoint target = nav_walkable(map, goal) ? goal : resolve(map, goal, GOAL_RADIUS);
    out.start = start;
    out.goal = target;
    if(start.z == NAV_NONE)
        return false;
    if(target.z == NAV_NONE) {
        // Nothing to stand on near the goal: head for its column all the same.
        target = goal;
        out.goal = goal;
    }
    if(start == target) {
        out.found = true;
        return true;
    }

    const int budget = std::max(1, opt.max_expanded);
    size_t capacity = 4096;
    while(capacity < (size_t)budget * 8 && capacity < (1u << 22))
        capacity *= 2;
    if(nav.slots.size() != capacity) {
        nav.slots.assign(capacity, BotNav::Slot{});
        nav.stamp = 0;
    }
    if(++nav.stamp == 0) {
        for(BotNav::Slot& s : nav.slots)
            s.stamp = 0;
        nav.stamp = 1;
    }
    const uint32_t stamp = nav.stamp;
    const size_t mask = capacity - 1;
    const size_t full = capacity / 4 * 3;
    size_t used = 0;
    const int Z = nav.size_z;
    auto key_of = [&](NavPoint p) { return ((uint32_t)p.y * (uint32_t)nav.size_x + (uint32_t)p.x) * 64u + (uint32_t)p.z; };
    auto point_of = [&](uint32_t key) {
        uint32_t column = key / 64;
        return NavPoint{(int)(column % (uint32_t)nav.size_x), (int)(column / (uint32_t)nav.size_x), (int)(key % 64)};
    };
    // The slot of a key, claimed for it when new; -1 when the table is full.
    auto slot_of = [&](uint32_t key) -> int32_t {
        size_t i = (key * 2654435761u) & mask;
        while(nav.slots[i].stamp == stamp) {
            if(nav.slots[i].key == key)
                return (int32_t)i;
            i = (i + 1) & mask;
        }
        if(used >= full)
            return -1;
        used++;
        nav.slots[i] = {key, stamp, INFINITY, -1, 0, 0};
        return (int32_t)i;
    };
    auto heuristic = [&](NavPoint p) { return octile(target.x - p.x, target.y - p.y); };
    auto later = [](const BotNav::Open& a, const BotNav::Open& b) { return a.f > b.f || (a.f == b.f && a.h > b.h); };

    nav.open.clear();
    const float weight = std::max(1.0f, opt.heuristic_weight);
    int32_t first = slot_of(key_of(start));
    nav.slots[first].g = 0;
    float h0 = heuristic(start);
    nav.open.push_back({h0 * weight, h0, first});
    int32_t best = first;
    float best_near = h0 + 0.25f * (float)std::abs(target.z - start.z);
    int32_t reached = -1;
    CachedColumns cols{nav, map};

    while(!nav.open.empty() && out.expanded < budget) {
        std::pop_heap(nav.open.begin(), nav.open.end(), later);
        BotNav::Open top = nav.open.back();
        nav.open.pop_back();
        BotNav::Slot& cur = nav.slots[top.slot];
        if(cur.closed)
            continue;
        cur.closed = 1;
        out.expanded++;
        const NavPoint p = point_of(cur.key);
        if(p == target) {
            reached = top.slot;
            break;
        }
        float near = top.h + 0.25f * (float)std::abs(target.z - p.z);
        if(near < best_near || (near == best_near && cur.g < nav.slots[best].g)) {
            best_near = near;
            best = top.slot;
        }
        const float g = cur.g;
        const int32_t parent = top.slot;
        bool table_full = false;
        expand(cols, opt, p, [&](NavPoint to, NavMove move, float cost) {
            if(to.z < 0 || to.z >= Z)
                return;
            for(const NavPoint& a : opt.avoid)
                if(a == to)
                    cost += opt.avoid_cost;
            int32_t s = slot_of(key_of(to));
            if(s < 0) {
                table_full = true;
                return;
            }
            BotNav::Slot& n = nav.slots[s];
            float ng = g + cost;
            if(n.closed || ng >= n.g)
                return;
            n.g = ng;
            n.parent = parent;
            n.move = move;
            float h = heuristic(to);
            nav.open.push_back({ng + h * weight, h, s});
            std::push_heap(nav.open.begin(), nav.open.end(), later);
        });
        if(table_full)
            break;
    }

    int32_t end = reached >= 0 ? reached : best;
    out.found = reached >= 0;
    out.partial = !out.found;
    out.cost = nav.slots[end].g;
    for(int32_t s = end; nav.slots[s].parent >= 0; s = nav.slots[s].parent) {
        NavStep step;
        step.to = point_of(nav.slots[s].key);
        step.move = (NavMove)nav.slots[s].move;
        step.work = work_of(point_of(nav.slots[nav.slots[s].parent].key), step.to, step.move);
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
    expand(MapColumns{map}, opt, from, [&](NavPoint to, NavMove move, float) {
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
    auto centre_distance = [&](NavPoint p) { return std::hypot((float)p.x + 0.5f - x, (float)p.y + 0.5f - y); };
    auto heading = [&](int i) {
        NavPoint a = i ? path.steps[i - 1].to : path.start, b = path.steps[i].to;
        return std::pair{b.x - a.x, b.y - a.y};
    };
    if(!airborne) {
        // A step is made once the player stands where it ends; near the middle of it before a turn,
        // so that the next leg does not cut a corner.
        for(int i = f.next; i < std::min(count, f.next + 4); i++) {
            if(!(path.steps[i].to == at))
                continue;
            bool straight_on = i + 1 < count && heading(i + 1) == heading(i) &&
                               (path.steps[i + 1].move == NAV_WALK || path.steps[i + 1].move == NAV_SWIM);
            if(i + 1 == count || straight_on || centre_distance(at) < 0.4f) {
                f = NavFollow{i + 1, 0, false};
            }
            break;
        }
    }
    if(f.next >= count)
        return NAV_FOLLOW_ARRIVED;
    const NavStep& s = path.steps[f.next];
    const NavPoint from = f.next ? path.steps[f.next - 1].to : path.start;
    f.step_time += dt;

    int off_from = std::max(std::abs(at.x - from.x), std::abs(at.y - from.y));
    int off_to = std::max(std::abs(at.x - s.to.x), std::abs(at.y - s.to.y));
    if(!airborne && std::min(off_from, off_to) > 1)
        return NAV_FOLLOW_OFF_PATH;
    if(!airborne && (at.z > std::max(from.z, s.to.z) + 1 || at.z < std::min(from.z, s.to.z) - 1))
        return NAV_FOLLOW_OFF_PATH;

    float limit = NAV_STUCK_SECONDS;
    NavPoint cells[3];
    int dig = nav_dig_cells(map, from, s, cells);
    if(s.move == NAV_DIG)
        limit += WORK_SECONDS * 3;
    if(s.move == NAV_BUILD)
        limit += WORK_SECONDS;
    if(f.step_time > limit)
        return NAV_FOLLOW_STUCK;

    float dx = (float)s.to.x + 0.5f - x, dy = (float)s.to.y + 0.5f - y;
    float len = std::hypot(dx, dy);
    if(len > 1e-4f) {
        out.dir_x = dx / len;
        out.dir_y = dy / len;
    } else {
        auto [hx, hy] = heading(f.next);
        float hl = std::hypot((float)hx, (float)hy);
        if(hl > 0) {
            out.dir_x = (float)hx / hl;
            out.dir_y = (float)hy / hl;
        }
    }
    if(s.move == NAV_DIG && dig > 0) {
        out.dig = true;
        out.work = s.work;
        return NAV_FOLLOW_MOVING;
    }
    if(s.move == NAV_BUILD && !vxl_is_solid(map, s.work.x, s.work.y, s.work.z)) {
        out.build = true;
        out.work = s.work;
        return NAV_FOLLOW_MOVING;
    }
    out.forward = len > 0.05f;
    if(s.move == NAV_JUMP || s.move == NAV_CROUCH_JUMP) {
        if(!airborne && !crouching) {
            // Jump with the body's leading edge close to the wall, so that it rises along it.
            auto [hx, hy] = heading(f.next);
            float gap = 1;
            if(hx)
                gap = hx > 0 ? (float)(from.x + 1) - (x + BODY_HALF) : (x - BODY_HALF) - (float)from.x;
            else if(hy)
                gap = hy > 0 ? (float)(from.y + 1) - (y + BODY_HALF) : (y - BODY_HALF) - (float)from.y;
            if(gap < 0.3f && (at.x == from.x && at.y == from.y))
                out.jump = true;
        }
        if(airborne && s.move == NAV_CROUCH_JUMP)
            out.crouch = true;
    }
    return NAV_FOLLOW_MOVING;
}
