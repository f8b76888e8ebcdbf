// Bot navigation on small hand-built scenes and on generated maps. The scenes are walked by a
// player under the real movement step, steered by the path follower, so a move the graph offers
// but the physics cannot make fails here.
#include "bot_nav.h"
#include "mapgen.h"

#include "core/file.h"
#include "game/player.h"
#include "world/axes.h"
#include "world/world.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int MAP = 512, DEPTH = 64;
constexpr uint32_t GREY = 0x808080;

// Solid from depth top(x, y) down to the bottom; a top of 63 leaves water (the layer above it free).
VoxelMap terrain(const std::function<int(int, int)>& top) {
    VoxelMap map;
    REQUIRE(vxl_build(
        map, MAP, MAP, DEPTH, [&](int x, int y, uint64_t* words) { words[0] = ~0ull << top(x, y); },
        [](int, int, int) { return GREY; }));
    return map;
}

// Ground with its top block at depth 50: a standing player's feet are at 49.
constexpr int GROUND = 50, FEET = GROUND - 1;

void fill(VoxelMap& map, int x0, int y0, int z0, int x1, int y1, int z1, bool solid = true) {
    for(int y = y0; y <= y1; y++)
        for(int x = x0; x <= x1; x++)
            for(int z = z0; z <= z1; z++) {
                if(solid)
                    vxl_set_block(map, x, y, z, GREY);
                else
                    vxl_remove_block(map, x, y, z);
            }
}

std::vector<NavMove> moves_of(const NavPath& path) {
    std::vector<NavMove> out;
    for(const NavStep& s : path.steps)
        out.push_back(s.move);
    return out;
}

bool has_move(const NavPath& path, NavMove move) {
    for(const NavStep& s : path.steps)
        if(s.move == move)
            return true;
    return false;
}

std::string text(NavPoint p) {
    char buf[48];
    snprintf(buf, sizeof buf, "(%d,%d,%d)", p.x, p.y, p.z);
    return buf;
}

std::string describe(const NavPath& path) {
    std::string s = path.found ? "found" : path.partial ? "partial" : "none";
    for(const NavStep& step : path.steps) {
        s += ' ';
        s += nav_move_name(step.move);
        s += text(step.to);
    }
    return s;
}

NavPath find(const VoxelMap& map, NavPoint from, NavPoint goal, const NavOptions& opt = {}) {
    BotNav nav;
    nav_reset(nav, map);
    NavPath path;
    (void)nav_find_path(nav, map, from, goal, opt, path);
    return path;
}

NavOptions plain_moves() {
    NavOptions opt;
    opt.allow_dig = false;
    opt.allow_build = false;
    return opt;
}

void replace_world(const VoxelMap& map) {
    std::unique_lock lock(world_map_lock);
    world_map = map;
    world_map_replaced();
}

bool clip_four(float x, float y, float z) {
    return player_clip(x - 0.45f, y - 0.45f, z) || player_clip(x - 0.45f, y + 0.45f, z) ||
           player_clip(x + 0.45f, y - 0.45f, z) || player_clip(x + 0.45f, y + 0.45f, z);
}

// Walks a player along the path under the movement step for at most `ticks` steps of 1/60 s,
// pressing what the follower says and doing its block work at once. The crouch rules are the
// first-person step's. Returns the follower's last state; `why` says where it ended.
// With `goal` set, a player that is stuck or off the path plans again from where it is, as a bot
// does, up to `replans` times.
NavFollowState walk(const VoxelMap& map, NavPath path, int ticks = 60 * 30, std::string* why = nullptr,
                    const NavPoint* goal = nullptr, int replans = 0, int* replanned = nullptr, int* hurt = nullptr) {
    replace_world(map);
    BotNav nav;
    nav_reset(nav, map);
    Player pl;
    pl.alive = pl.connected = 1;
    float x, y, z;
    nav_point_position(path.start, x, y, z);
    player_set_wire_position(pl, {x, y, z});
    pl.orientation = axes_direction_from_wire({1, 0, 0});
    NavFollow follow;
    NavFollowState state = NAV_FOLLOW_MOVING;
    for(int t = 0; t < ticks; t++) {
        Vec3f w = player_wire_position(pl);
        bool crouched = pl.input & PLAYER_INPUT_CROUCH;
        NavControl c;
        {
            std::shared_lock lock(world_map_lock);
            state = nav_follow(follow, path, world_map, w.x, w.y, w.z, crouched, pl.airborne, 1 / 60.0f, c);
        }
        if(goal && replans > 0 && !pl.airborne && (state == NAV_FOLLOW_STUCK || state == NAV_FOLLOW_OFF_PATH)) {
            replans--;
            if(replanned)
                ++*replanned;
            std::shared_lock lock(world_map_lock);
            NavPath again;
            (void)nav_find_path(nav, world_map, nav_point_at(w.x, w.y, w.z, crouched), *goal, NavOptions{}, again);
            if(!again.steps.empty()) {
                path = std::move(again);
                follow = NavFollow{};
                continue;
            }
        }
        if(state != NAV_FOLLOW_MOVING || t == ticks - 1) {
            if(why && follow.next < (int)path.steps.size()) {
                NavPoint from = follow.next ? path.steps[follow.next - 1].to : path.start;
                *why = "state " + std::to_string(state) + " at step " + std::to_string(follow.next) + " " +
                       nav_move_name(path.steps[follow.next].move) + " " + text(from) + " -> " +
                       text(path.steps[follow.next].to) + ", player at " +
                       text(nav_point_at(w.x, w.y, w.z, crouched)) + " " + std::to_string(w.x) + " " +
                       std::to_string(w.y) + " " + std::to_string(w.z);
            }
            return state;
        }
        if(c.dig || c.build) {
            std::unique_lock lock(world_map_lock);
            const NavStep& s = path.steps[follow.next];
            NavPoint from = follow.next ? path.steps[follow.next - 1].to : path.start;
            if(c.dig) {
                NavPoint cells[3];
                int n = nav_dig_cells(world_map, from, s, cells);
                for(int i = 0; i < n; i++) {
                    vxl_remove_block(world_map, cells[i].x, cells[i].y, cells[i].z);
                    nav_block_changed(nav, world_map, cells[i].x, cells[i].y, cells[i].z);
                }
            } else {
                vxl_set_block(world_map, c.work.x, c.work.y, c.work.z, GREY);
                nav_block_changed(nav, world_map, c.work.x, c.work.y, c.work.z);
            }
        }
        pl.orientation = axes_direction_from_wire({c.dir_x, c.dir_y, 0});
        uint8_t input = (c.forward ? PLAYER_INPUT_FORWARD : 0) | (c.sneak ? PLAYER_INPUT_SNEAK : 0);
        if(c.crouch && !crouched) {
            if(!pl.airborne)
                player_set_wire_position(pl, {w.x, w.y, w.z + 0.9f});
            crouched = true;
        } else if(!c.crouch && crouched) {
            if(pl.airborne && !clip_four(w.x, w.y, w.z + 2.25f)) {
                crouched = false;
            } else if(!clip_four(w.x, w.y, w.z - 1.35f)) {
                player_set_wire_position(pl, {w.x, w.y, w.z - 0.9f});
                crouched = false;
            }
        }
        if(crouched)
            input |= PLAYER_INPUT_CROUCH;
        pl.input = input;
        if(c.jump && !pl.airborne)
            pl.jump = 1;
        // The fall speed the step computes, to see landings that would hurt.
        float fall = (-pl.velocity.y + 0.016666668f) / 1.0166667f;
        player_move(pl, false);
        if(hurt && pl.velocity.y == 0 && player_fall_damage(fall) > 0)
            ++*hurt;
    }
    return state;
}

} // namespace

TEST_CASE("standing places follow the movement step's idea of the column") {
    VoxelMap map = terrain([](int x, int) { return x < 10 ? GROUND : 63; });
    // A roof three cells above the ground leaves room to stand; two cells do not.
    fill(map, 3, 3, GROUND - 4, 3, 3, GROUND - 4);
    fill(map, 4, 4, GROUND - 3, 4, 4, GROUND - 3);
    CHECK(nav_walkable(map, {2, 2, FEET}));
    CHECK_FALSE(nav_walkable(map, {2, 2, FEET - 1})); // in the air
    CHECK_FALSE(nav_walkable(map, {2, 2, GROUND}));   // in the ground
    CHECK(nav_walkable(map, {3, 3, FEET}));
    CHECK_FALSE(nav_walkable(map, {4, 4, FEET}));
    // With the layer above the bottom free, a player wades with its feet in the bottom layer.
    CHECK(nav_walkable(map, {20, 20, 63}));
    CHECK(nav_in_water(map, {20, 20, 63}));
    CHECK_FALSE(nav_in_water(map, {2, 2, FEET}));
    // Outside the map is solid to the movement step: nowhere to stand.
    CHECK_FALSE(nav_walkable(map, {-1, 2, FEET}));
    CHECK(nav_stand_point(map, 512, 2, FEET).z == NAV_NONE);

    // The nearest place in a column, and the lower one on a tie (where a falling player ends).
    fill(map, 5, 5, GROUND - 8, 5, 5, GROUND - 8); // a shelf: places at 49 and 41
    CHECK(nav_stand_point(map, 5, 5, 0).z == GROUND - 9);
    CHECK(nav_stand_point(map, 5, 5, 44).z == GROUND - 9);
    CHECK(nav_stand_point(map, 5, 5, 45).z == FEET);
    CHECK(nav_stand_point(map, 5, 5, 63).z == FEET);
    fill(map, 6, 6, 0, 6, 6, 63);
    CHECK(nav_stand_point(map, 6, 6, 30).z == NAV_NONE);
}

TEST_CASE("each move the movement step can make, walked by a player under it") {
    struct Case {
        const char* name;
        std::function<void(VoxelMap&)> scene; // on ground at 50 everywhere; the walk goes from x 4 to x 12 at y 8
        int goal_feet;
        NavMove expect;
    };
    const Case cases[] = {
        {"a one-block step is climbed without a jump",
         [](VoxelMap& m) { fill(m, 8, 0, GROUND - 1, 20, 20, GROUND - 1); }, FEET - 1, NAV_STEP_UP},
        {"a two-block ledge takes a jump",
         [](VoxelMap& m) { fill(m, 8, 0, GROUND - 2, 20, 20, GROUND - 1); }, FEET - 2, NAV_JUMP},
        {"under a low ceiling the two blocks take a crouch-jump",
         [](VoxelMap& m) {
             fill(m, 8, 0, GROUND - 2, 20, 20, GROUND - 1);
             fill(m, 0, 0, GROUND - 5, 7, 20, GROUND - 5); // four free cells above the approach
         },
         FEET - 2, NAV_CROUCH_JUMP},
        {"a pit is dropped into",
         [](VoxelMap& m) { fill(m, 8, 0, GROUND, 20, 20, GROUND + 5, false); }, FEET + 6, NAV_DROP},
    };
    for(const Case& c : cases) {
        INFO(std::string(c.name));
        VoxelMap map = terrain([](int, int) { return GROUND; });
        c.scene(map);
        NavPath path = find(map, {4, 8, FEET}, {12, 8, c.goal_feet}, plain_moves());
        CAPTURE(describe(path));
        REQUIRE(path.found);
        CHECK(has_move(path, c.expect));
        CHECK(path.steps.back().to == NavPoint{12, 8, c.goal_feet});
        CHECK(walk(map, path) == NAV_FOLLOW_ARRIVED);
    }
}

TEST_CASE("water is waded, and climbing out takes a jump: the wading depth is a block lower") {
    // Land on the layer above the bottom, a channel of water across x 4..9.
    VoxelMap map = terrain([](int x, int) { return x >= 4 && x <= 9 ? 63 : 62; });
    NavPath path = find(map, {2, 8, 61}, {12, 8, 61}, plain_moves());
    CAPTURE(describe(path));
    REQUIRE(path.found);
    CHECK(moves_of(path) == std::vector<NavMove>{NAV_WALK, NAV_DROP, NAV_SWIM, NAV_SWIM, NAV_SWIM, NAV_SWIM, NAV_SWIM,
                                                 NAV_JUMP, NAV_WALK, NAV_WALK});
    CHECK(path.steps[1].to.z == 63);
    CHECK(walk(map, path) == NAV_FOLLOW_ARRIVED);
}

TEST_CASE("what the movement step cannot climb is not offered") {
    struct Case {
        const char* name;
        std::function<void(VoxelMap&)> scene; // on ground at 50; the way is from x 4 to x 12 at y 8
        int from_feet, goal_feet;
    };
    const Case cases[] = {
        {"a wall three blocks high", [](VoxelMap& m) { fill(m, 8, 0, GROUND - 3, 8, 511, GROUND - 1); }, FEET, FEET},
        {"a step under a ceiling the head would rise into",
         [](VoxelMap& m) {
             fill(m, 8, 0, GROUND - 1, 20, 511, GROUND - 1);
             fill(m, 0, 0, GROUND - 4, 7, 511, GROUND - 4); // room to stand, no more
         },
         FEET, FEET - 1},
        {"two blocks under the same ceiling",
         [](VoxelMap& m) {
             fill(m, 8, 0, GROUND - 2, 20, 511, GROUND - 1);
             fill(m, 0, 0, GROUND - 4, 7, 511, GROUND - 4);
         },
         FEET, FEET - 2},
        {"a drop of more than the safe height", [](VoxelMap& m) { fill(m, 0, 0, GROUND - 12, 7, 511, GROUND - 1); },
         FEET - 12, FEET},
    };
    for(const Case& c : cases) {
        INFO(std::string(c.name));
        VoxelMap map = terrain([](int, int) { return GROUND; });
        c.scene(map);
        const NavPoint from{4, 8, c.from_feet};
        REQUIRE(nav_walkable(map, from));
        NavPath path = find(map, from, {12, 8, c.goal_feet}, plain_moves());
        CAPTURE(describe(path));
        CHECK_FALSE(path.found);
        CHECK(path.partial);
        for(const NavStep& s : path.steps)
            CHECK(s.to.x < 8);
    }
}

TEST_CASE("three blocks up is out of reach of every jump: dig through, or build a step") {
    // A wall of three blocks across the whole map with the high ground behind it.
    auto scene = [] {
        VoxelMap map = terrain([](int x, int) { return x < 8 ? GROUND : GROUND - 3; });
        return map;
    };
    VoxelMap map = scene();
    const NavPoint from{4, 8, FEET}, goal{12, 8, FEET - 3};

    NavPath none = find(map, from, goal, plain_moves());
    CHECK_FALSE(none.found);
    CHECK(none.partial);
    CHECK(none.steps.back().to.x == 7); // as near as it gets: at the foot of the wall

    NavOptions build = plain_moves();
    build.allow_build = true;
    NavPath built = find(map, from, goal, build);
    CAPTURE(describe(built));
    REQUIRE(built.found);
    CHECK(has_move(built, NAV_BUILD));
    CHECK(walk(map, built) == NAV_FOLLOW_ARRIVED);

    NavOptions dig = plain_moves();
    dig.allow_dig = true;
    NavPath dug = find(map, from, goal, dig);
    CAPTURE(describe(dug));
    REQUIRE(dug.found);
    CHECK(has_move(dug, NAV_DIG));
    CHECK(walk(map, dug) == NAV_FOLLOW_ARRIVED);
}

TEST_CASE("the top of a pole is reached by building up in place, then a jump across") {
    VoxelMap map = terrain([](int, int) { return GROUND; });
    fill(map, 10, 10, GROUND - 5, 10, 10, GROUND - 1);
    const NavPoint top{10, 10, FEET - 5};
    REQUIRE(nav_walkable(map, top));
    NavOptions build = plain_moves();
    build.allow_build = true;
    NavPath path = find(map, {4, 10, FEET}, top, build);
    CAPTURE(describe(path));
    REQUIRE(path.found);
    int in_place = 0;
    NavPoint at = path.start;
    for(const NavStep& s : path.steps) {
        in_place += s.move == NAV_BUILD && s.to.x == at.x && s.to.y == at.y;
        at = s.to;
    }
    CHECK(in_place >= 3);
    CHECK(walk(map, path) == NAV_FOLLOW_ARRIVED);
}

TEST_CASE("points to avoid are kept away from while another way is not much longer") {
    VoxelMap map = terrain([](int, int) { return GROUND; });
    NavOptions opt;
    NavPath straight = find(map, {10, 10, FEET}, {30, 10, FEET}, opt);
    REQUIRE(straight.found);
    CHECK(straight.steps.size() == 20);
    opt.avoid = {{20, 10, FEET}, {20, 9, FEET}, {20, 11, FEET}};
    NavPath around = find(map, {10, 10, FEET}, {30, 10, FEET}, opt);
    REQUIRE(around.found);
    for(const NavStep& s : around.steps)
        for(const NavPoint& a : opt.avoid)
            CHECK_FALSE(s.to == a);
    CHECK(around.steps.size() <= 24);
}

TEST_CASE("a hollow under the ground is reached by digging down through its roof") {
    // Ground at 46 over a hollow of three cells at 50..52.
    VoxelMap map = terrain([](int, int) { return GROUND - 4; });
    fill(map, 12, 8, GROUND, 12, 8, GROUND + 2, false);
    const NavPoint hollow{12, 8, GROUND + 2};
    REQUIRE(nav_walkable(map, hollow));
    NavOptions dig = plain_moves();
    dig.allow_dig = true;
    NavPath path = find(map, {4, 8, GROUND - 5}, hollow, dig);
    CAPTURE(describe(path));
    REQUIRE(path.found);
    for(size_t i = path.steps.size() - 4; i < path.steps.size(); i++) {
        CHECK(path.steps[i].move == NAV_DIG);
        CHECK(path.steps[i].to.x == 12);
    }
    CHECK(walk(map, path) == NAV_FOLLOW_ARRIVED);
}

TEST_CASE("a closed box is entered by digging, and only then") {
    VoxelMap map = terrain([](int, int) { return GROUND; });
    fill(map, 20, 20, GROUND - 5, 26, 26, GROUND - 1); // walls and roof
    fill(map, 21, 21, GROUND - 4, 25, 25, GROUND - 1, false);
    const NavPoint from{10, 23, FEET}, inside{23, 23, FEET};
    REQUIRE(nav_walkable(map, inside));

    NavPath shut = find(map, from, inside, plain_moves());
    CHECK_FALSE(shut.found);
    CHECK(shut.partial);
    CHECK(shut.expanded > 0);
    // The nearest reachable place is at the foot of the box's wall, five blocks high.
    NavPoint near = shut.steps.back().to;
    CHECK(near.x == 19);
    CHECK(near.y == 23);

    NavOptions dig = plain_moves();
    dig.allow_dig = true;
    NavPath open = find(map, from, inside, dig);
    CAPTURE(describe(open));
    REQUIRE(open.found);
    CHECK(has_move(open, NAV_DIG));
    for(const NavStep& s : open.steps)
        if(s.move == NAV_DIG)
            CHECK(s.work.z < 62);
    CHECK(walk(map, open) == NAV_FOLLOW_ARRIVED);
}

TEST_CASE("digging never goes through the two bottom layers") {
    // Land on the layer above the bottom, water beside it at x < 4.
    VoxelMap map = terrain([](int x, int) { return x < 4 ? 63 : 62; });
    const NavOptions opt;
    CHECK_FALSE(nav_step_allowed(map, {6, 5, 61}, {{6, 5, 63}, NAV_DIG, {6, 5, 62}}, opt)); // down through it
    CHECK_FALSE(nav_step_allowed(map, {3, 5, 63}, {{4, 5, 63}, NAV_DIG, {4, 5, 62}}, opt)); // sideways from the water
    CHECK(nav_step_allowed(map, {3, 5, 63}, {{4, 5, 61}, NAV_JUMP, {4, 5, 61}}, opt));
    // A dug step costs more than the jump, and the one beside it is refused anyway.
    NavPath path = find(map, {1, 5, 63}, {8, 5, 61}, opt);
    REQUIRE(path.found);
    for(const NavStep& s : path.steps)
        CHECK(s.move != NAV_DIG);
}

TEST_CASE("goals that are no standing place are taken to the nearest one") {
    VoxelMap map = terrain([](int x, int) { return x < 40 ? GROUND : GROUND - 2; });
    fill(map, 30, 30, 0, 30, 30, 63); // a pillar to the sky: nowhere to stand in it
    struct Case {
        NavPoint goal, taken;
    } cases[] = {
        {{10, 10, 20}, {10, 10, FEET}},       // in the air: the ground below
        {{10, 10, 58}, {10, 10, FEET}},       // in the ground: the surface above
        {{30, 30, FEET}, {29, 30, FEET}},     // inside the pillar: beside it
        {{45, 10, FEET}, {45, 10, FEET - 2}}, // on the higher ground
        {{-7, 10, FEET}, {0, 10, FEET}},      // beyond the edge: the nearest place inside
        {{2000000000, 10, -2000000000}, {511, 10, FEET - 2}},
    };
    for(const Case& c : cases) {
        INFO(text(c.goal));
        NavPath path = find(map, {5, 5, FEET}, c.goal);
        CHECK(path.found);
        CHECK(path.goal.z == c.taken.z);
        CHECK(std::max(std::abs(path.goal.x - c.taken.x), std::abs(path.goal.y - c.taken.y)) <= 1);
        CHECK(nav_walkable(map, path.goal));
        CHECK(path.steps.back().to == path.goal);
    }
}

TEST_CASE("a start outside the map gives no path") {
    VoxelMap map = terrain([](int, int) { return GROUND; });
    for(NavPoint from : {NavPoint{-1, 5, FEET}, NavPoint{5, 512, FEET}, NavPoint{-2000000000, 2000000000, 0}}) {
        NavPath path = find(map, from, {10, 10, FEET});
        CHECK_FALSE(path.found);
        CHECK_FALSE(path.partial);
        CHECK(path.steps.empty());
    }
}

TEST_CASE("a budget too small for the goal gives the way to the nearest point reached") {
    VoxelMap map = terrain([](int, int) { return GROUND; });
    NavOptions opt;
    opt.max_expanded = 50;
    NavPath path = find(map, {10, 10, FEET}, {400, 10, FEET}, opt);
    CHECK_FALSE(path.found);
    CHECK(path.partial);
    CHECK(path.expanded <= 50);
    REQUIRE_FALSE(path.steps.empty());
    CHECK(path.steps.back().to.x > 20); // it went toward the goal
    CHECK(path.steps.back().to.y == 10);
}

TEST_CASE("a block change reaches the graph through nav_block_changed") {
    // A wall four high across the whole map with a gap at y 90; the goal straight across it.
    VoxelMap map = terrain([](int, int) { return GROUND; });
    fill(map, 20, 0, GROUND - 4, 20, MAP - 1, GROUND - 1);
    fill(map, 20, 90, GROUND - 4, 20, 90, GROUND - 1, false);
    BotNav nav;
    nav_reset(nav, map);
    const NavOptions opt = plain_moves();
    const NavPoint from{15, 10, FEET}, goal{25, 10, FEET};
    NavPath around;
    REQUIRE(nav_find_path(nav, map, from, goal, opt, around));
    CHECK(around.steps.size() > 100);

    SUBCASE("a dug hole opens the short way") {
        for(int z = GROUND - 3; z <= GROUND - 1; z++) {
            vxl_remove_block(map, 20, 10, z);
            nav_block_changed(nav, map, 20, 10, z);
        }
        CHECK(nav_path_broken_at(map, around, 0, opt) == -1); // the long way still works
        NavPath through;
        REQUIRE(nav_find_path(nav, map, from, goal, opt, through));
        CHECK(through.steps.size() <= 11);
    }
    SUBCASE("a built wall closes the only way") {
        for(int z = GROUND - 4; z <= GROUND - 1; z++) {
            vxl_set_block(map, 20, 90, z, GREY);
            nav_block_changed(nav, map, 20, 90, z);
        }
        int broken = nav_path_broken_at(map, around, 0, opt);
        CHECK(broken >= 0);
        CHECK(around.steps[broken].to.x == 20); // the step through the closed gap
        NavPath again;
        CHECK_FALSE(nav_find_path(nav, map, from, goal, opt, again));
        CHECK(again.partial);
    }
}

TEST_CASE("the follower notices a player that makes no progress or has left the path") {
    VoxelMap map = terrain([](int, int) { return GROUND; });
    NavPath path = find(map, {10, 10, FEET}, {14, 10, FEET});
    REQUIRE(path.found);
    NavFollow follow;
    NavControl c;
    float x, y, z;
    nav_point_position(path.start, x, y, z);
    REQUIRE(nav_follow(follow, path, map, x, y, z, false, false, 1 / 60.0f, c) == NAV_FOLLOW_MOVING);
    CHECK(c.forward);
    CHECK(c.dir_x > 0.9f);
    // Held in place, as by a player in the way.
    NavFollowState state = NAV_FOLLOW_MOVING;
    int ticks = 0;
    for(; ticks < 60 * 10 && state == NAV_FOLLOW_MOVING; ticks++)
        state = nav_follow(follow, path, map, x, y, z, false, false, 1 / 60.0f, c);
    CHECK(state == NAV_FOLLOW_STUCK);
    CHECK(ticks <= 60 * NAV_STUCK_SECONDS + 1);

    NavFollow elsewhere;
    nav_point_position({30, 30, FEET}, x, y, z);
    CHECK(nav_follow(elsewhere, path, map, x, y, z, false, false, 1 / 60.0f, c) == NAV_FOLLOW_OFF_PATH);
}

namespace {

// Checks a path against the rules on a copy of the map on which the path's block work is done as
// it goes: each step goes to a neighbouring column (or down the same one by digging), the height
// changes as its move allows, and both ends are standing places when the player is there.
void check_path_rules(VoxelMap map, const NavPath& path, const NavOptions& opt) {
    REQUIRE(nav_walkable(map, path.start));
    NavPoint at = path.start;
    for(const NavStep& s : path.steps) {
        INFO(std::string(nav_move_name(s.move)) << " " << text(at) << " -> " << text(s.to));
        int dx = s.to.x - at.x, dy = s.to.y - at.y, dz = s.to.z - at.z;
        REQUIRE(std::abs(dx) <= 1);
        REQUIRE(std::abs(dy) <= 1);
        bool cardinal = std::abs(dx) + std::abs(dy) == 1;
        REQUIRE(nav_step_allowed(map, at, s, opt));
        switch(s.move) {
            case NAV_WALK:
            case NAV_SWIM:
                CHECK(dz == 0);
                CHECK((dx != 0 || dy != 0));
                CHECK((s.move == NAV_SWIM) == (s.to.z == 63));
                break;
            case NAV_STEP_UP: CHECK(cardinal); CHECK(dz == -1); break;
            case NAV_JUMP:
            case NAV_CROUCH_JUMP: CHECK(cardinal); CHECK(dz == -2); break;
            case NAV_DROP:
                CHECK(cardinal);
                CHECK(dz >= 1);
                CHECK(dz <= opt.max_drop);
                break;
            case NAV_DIG: {
                CHECK((cardinal || (dx == 0 && dy == 0 && dz > 0)));
                NavPoint cells[3];
                int n = nav_dig_cells(map, at, s, cells);
                CHECK(n > 0);
                for(int i = 0; i < n; i++) {
                    CHECK(cells[i].z <= 61);
                    vxl_remove_block(map, cells[i].x, cells[i].y, cells[i].z);
                }
                break;
            }
            case NAV_BUILD:
                CHECK((cardinal || (dx == 0 && dy == 0 && dz == -1)));
                CHECK(!vxl_is_solid(map, s.work.x, s.work.y, s.work.z));
                vxl_set_block(map, s.work.x, s.work.y, s.work.z, GREY);
                break;
        }
        CHECK(nav_walkable(map, s.to));
        at = s.to;
    }
}

void check_random_paths(const VoxelMap& map, uint32_t seed, int pairs) {
    BotNav nav;
    nav_reset(nav, map);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coord(0, MAP - 1);
    NavOptions opt;
    int found = 0, walked = 0, arrived = 0, replanned = 0, hurt = 0;
    for(int i = 0; i < pairs; i++) {
        NavPoint a = nav_stand_point(map, coord(random), coord(random), 0);
        NavPoint b = nav_stand_point(map, coord(random), coord(random), 0);
        if(a.z == NAV_NONE || b.z == NAV_NONE)
            continue;
        NavPath path;
        found += nav_find_path(nav, map, a, b, opt, path);
        INFO(text(a) << " -> " << text(b));
        check_path_rules(map, path, opt);
        // A sample is walked under the movement step as well.
        if(walked < 40 && !path.steps.empty()) {
            walked++;
            std::string why;
            NavPoint end = path.steps.back().to;
            bool ok = walk(map, path, 60 * 240, &why, &end, 5, &replanned, &hurt) == NAV_FOLLOW_ARRIVED;
            arrived += ok;
            if(!ok)
                MESSAGE(why);
        }
    }
    MESSAGE(found << " of " << pairs << " paths reach their goal; " << arrived << " of " << walked << " walked, "
                  << replanned << " plans made again on the way, " << hurt << " hurting landings");
    CHECK(found > 0);
    CHECK(arrived == walked);
    CHECK(hurt == 0); // no landing on the way takes health
}

} // namespace

TEST_CASE("every step of paths on generated maps is a move the rules allow") {
    VoxelMap map;
    SUBCASE("generated") {
        REQUIRE(mapgen_generate(map, 7));
        check_random_paths(map, 1, 40);
    }
    SUBCASE("dense") {
        REQUIRE(mapgen_dense(map, 3));
        check_random_paths(map, 2, 40);
    }
    SUBCASE("flat") {
        REQUIRE(mapgen_flat(map));
        check_random_paths(map, 3, 10);
    }
}

TEST_CASE("every step of paths on the shared real map is a move the rules allow") {
    std::string path = std::string(GM_SHARED_DIR) + "/maps/hallway.vxl";
    auto file = file_try_load(path.c_str());
    if(!file) {
        MESSAGE("skipped: " << path << " is not present");
        return;
    }
    VoxelMap map;
    REQUIRE(vxl_create(map, MAP, MAP, DEPTH, file->data(), file->size()));
    check_random_paths(map, 4, 40);
}
