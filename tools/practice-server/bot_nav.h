#pragma once
// Where a bot can go: a graph over the columns of the map whose nodes are the places a standing
// player fits, whose edges are the moves the movement step can make (walk, climb a one-block step,
// drop, jump or crouch-jump two blocks, wade), plus digging through blocks and building a block
// where that is shorter; A* over it; and a follower that turns a path into what to press.
//
// Map axes throughout (x, y horizontal, z down, 0 at the top): a NavPoint is the cell a standing
// player's feet are in, so the block under it (z + 1) is solid and the cells z, z - 1, z - 2 are
// free. The movement step reads the bottom (water) layer as the layer above it, so where that
// layer is free a player wades with its feet in the bottom cell: such points have z = size_z - 1.
// Positions outside the map are solid to the movement step, so paths never wrap around the edges.
//
// Following a path: start at `path.start`, make the steps in order; nav_follow does this per 1/60 s
// tick and says what to press. What each move needs of the player:
//   NAV_WALK, NAV_SWIM, NAV_DROP  walk toward the middle of `to` (diagonal walks cut a corner whose
//                                 side columns are free). A drop happens once the body is wholly
//                                 over the lower column, so steer to its middle.
//   NAV_STEP_UP                   walk into the step: the movement step climbs it by itself, unless
//                                 the player crouches, sprints or looks steeply down.
//   NAV_JUMP                      walk at the wall and jump close to it; rising past one block the
//                                 player climbs the second. Never sprint.
//   NAV_CROUCH_JUMP               the same under a low ceiling: jump, then crouch once airborne (the
//                                 feet come up 0.9), stand up again on the ledge.
//   NAV_DIG                       first clear `work_cells(...)` with the spade (the column dig on
//                                 `work` clears the three cells of a standing player), then walk.
//   NAV_BUILD                     first place a block at `work`, then walk (or step up) onto it.
// No sprinting anywhere on a path: a sprinting player does not climb.
#include "world/vxl.h"

#include <cstdint>
#include <vector>

struct NavPoint {
    int x = 0, y = 0, z = 0;
    bool operator==(const NavPoint&) const = default;
};
// nav_stand_point's answer for a column without a place to stand.
constexpr int NAV_NONE = -1;

enum NavMove : uint8_t { NAV_WALK, NAV_STEP_UP, NAV_DROP, NAV_JUMP, NAV_CROUCH_JUMP, NAV_SWIM, NAV_DIG, NAV_BUILD };
constexpr int NAV_MOVE_COUNT = 8;
// "walk", "step_up", ...: for logs and tests.
const char* nav_move_name(NavMove move);

// The highest drop the movement step lands from without damage (blocks).
constexpr int NAV_SAFE_DROP = 9;

struct NavStep {
    NavPoint to;
    NavMove move = NAV_WALK;
    // NAV_BUILD: the cell to place a block in. NAV_DIG: the middle of the cells to clear (see
    // nav_dig_cells). Otherwise `to`.
    NavPoint work;
};

struct NavOptions {
    bool allow_dig = true;
    bool allow_build = true;
    int max_expanded = 20000;
    // Costs in blocks walked (a walk to a side neighbour costs 1).
    float dig_cost = 3;    // per block dug
    float build_cost = 5;  // per block placed
    float water_cost = 1.5f; // per block waded: the water's friction makes wading slower
    int max_drop = NAV_SAFE_DROP;
    // Points to keep away from (a place a bot got stuck at, a spot under fire): entering one costs
    // `avoid_cost` more.
    std::vector<NavPoint> avoid;
    float avoid_cost = 40;
    // Above 1 the search takes a slightly longer path for far fewer expanded points.
    float heuristic_weight = 1;
};

struct NavPath {
    std::vector<NavStep> steps;
    bool found = false;   // the steps reach `goal`
    bool partial = false; // the goal was out of reach (or of the budget): the steps reach the point nearest to it
    int expanded = 0;
    float cost = 0;
    NavPoint start; // where the steps start: `from`, or the standing point nav_find_path took for it
    NavPoint goal;  // the standing point taken for the goal
};

// The per-map cache: solidity and standing places of each column as the movement step sees them,
// made when first needed and dropped for a column when a block in it changes; and the search's
// scratch space. Owned by the server's per-map state and reset with it.
struct BotNav {
    int size_x = 0, size_y = 0, size_z = 0;
    std::vector<uint64_t> solid;  // per column, bit z: the movement step finds cell z solid
    std::vector<uint64_t> stand;  // per column, bit z: a standing player fits with its feet in z
    std::vector<uint8_t> known;   // per column: the two masks are up to date
    // Search scratch: an open-addressing table of visited points, a heap of open ones.
    struct Slot {
        uint32_t key = 0, stamp = 0;
        float g = 0;
        int32_t parent = -1;
        uint8_t move = 0, closed = 0;
    };
    std::vector<Slot> slots;
    uint32_t stamp = 0;
    struct Open {
        float f, h;
        int32_t slot;
    };
    std::vector<Open> open;
};

void nav_reset(BotNav& nav, const VoxelMap& map);
// After any edit of block (x, y, z): forgets what the cache knew of that column.
void nav_block_changed(BotNav& nav, const VoxelMap& map, int x, int y, int z);
// A* from `from` to `goal`. Points that are not standing places are taken to the nearest one (the
// goal within a few columns). True when the path reaches the goal; otherwise `out` holds the way
// to the reached point nearest to the goal (partial), or no steps when there is no start.
[[nodiscard]] bool nav_find_path(BotNav& nav, const VoxelMap& map, NavPoint from, NavPoint goal, const NavOptions& opt,
                                 NavPath& out);

// Where a player would stand in column x, y nearest to z_hint (ties go to the lower place, where a
// falling player ends); z = NAV_NONE when the column has none or lies outside the map.
NavPoint nav_stand_point(const VoxelMap& map, int x, int y, int z_hint);
// A standing player fits at p, with something under its feet.
bool nav_walkable(const VoxelMap& map, NavPoint p);
// The point is wading depth: the feet are in the bottom layer.
bool nav_in_water(const VoxelMap& map, NavPoint p);

// Whether `step` is a move the rules allow from `from` on the map as it is now (NAV_DIG and
// NAV_BUILD: with their block work still to do or already done). A follower checks the rest of its
// path with it after blocks change.
bool nav_step_allowed(const VoxelMap& map, NavPoint from, const NavStep& step, const NavOptions& opt);
// The index of the first step at or after `first` that is no longer allowed, or -1.
int nav_path_broken_at(const VoxelMap& map, const NavPath& path, int first, const NavOptions& opt);
// The cells a NAV_DIG step clears (solid ones only; empty when done), at most 3.
int nav_dig_cells(const VoxelMap& map, NavPoint from, const NavStep& step, NavPoint cells[3]);

// Wire positions of a player (the position servers and packets carry: 2.25 above the feet when
// standing, 1.35 when crouching) and the points they stand at.
NavPoint nav_point_at(float x, float y, float z, bool crouching);
// The position of a player standing in the middle of p's cell, feet on its floor.
void nav_point_position(NavPoint p, float& x, float& y, float& z);

// Following a path, one tick at a time.
struct NavFollow {
    int next = 0;          // the step being made
    float step_time = 0;   // seconds spent on it
    bool jumped = false;   // the jump of the current step was pressed
};
enum NavFollowState : uint8_t {
    NAV_FOLLOW_MOVING,
    NAV_FOLLOW_ARRIVED,
    NAV_FOLLOW_STUCK,    // the step takes far longer than it should: plan again, maybe avoiding it
    NAV_FOLLOW_OFF_PATH, // the player is neither where the step starts nor where it ends
};
// What to do this tick. dir_x, dir_y: the horizontal direction to look and walk in (unit length,
// wire axes); look level (a steep look down stops climbing). dig / build: aim at `work` and dig
// it with the spade / place a block there instead of walking.
struct NavControl {
    float dir_x = 1, dir_y = 0;
    bool forward = false, jump = false, crouch = false;
    bool dig = false, build = false;
    NavPoint work;
};
// Seconds after which a step counts as stuck: moves take well under one, block work a few.
constexpr float NAV_STUCK_SECONDS = 2.5f;
// Advances `follow` along `path` for a player at wire position (x, y, z) and says what to press.
NavFollowState nav_follow(NavFollow& follow, const NavPath& path, const VoxelMap& map, float x, float y, float z,
                          bool crouching, bool airborne, float dt, NavControl& out);
