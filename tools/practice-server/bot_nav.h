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
// Following a path: nav_follow, once per 1/60 s tick with the player's wire position, says what to
// press; the caller turns NavControl into the player's input bits (forward, sneak, jump, crouch)
// and its orientation (dir_x, dir_y, level), does the block work it asks for, and plans again on
// NAV_FOLLOW_STUCK (adding the step's end to NavOptions::avoid) or NAV_FOLLOW_OFF_PATH, and when
// nav_path_broken_at finds a step that a block change has ruled out. What each move needs:
//   NAV_WALK, NAV_SWIM  walk to the middle of `to`; on a straight run through it, at full speed.
//                       A diagonal cuts a corner whose side columns are free.
//   NAV_DROP            walk off the edge. The fall starts only once the body is wholly over the
//                       lower column, and a fall keeps its drift, so the follower brakes to the
//                       column's middle (and creeps over an edge whose overshoot would fall deeper).
//   NAV_STEP_UP         walk into the step: the movement step climbs it by itself, unless the
//                       player crouches, sprints or looks steeply down.
//   NAV_JUMP            press against the wall, wholly inside the column, and jump: rising past
//                       one block the player climbs the second.
//   NAV_CROUCH_JUMP     the same under a low ceiling: crouch once airborne (the feet come up 0.9
//                       while the head stays), and stand up on the ledge.
//   NAV_DIG             first clear nav_dig_cells (the spade's column dig on `work` clears the
//                       three cells of a standing player), then walk in. Down through the floor
//                       (`to` below the start): dig the one block `work` (the column dig would take
//                       the block under it too), come to the middle of the column and fall.
//   NAV_BUILD           first place a block at `work`, then walk or step up onto it; in place
//                       (`to` above the start): jump from the middle, and place it under the feet.
// Never sprint on a path: a sprinting player does not climb.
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
    // Highest drop taken. Two below the safe height: a player resting on a corner of a higher
    // neighbour starts its fall up to two blocks above the point it stands at.
    int max_drop = NAV_SAFE_DROP - 2;
    // Points to keep away from (a place a bot got stuck at, a spot under fire): entering one costs
    // `avoid_cost` more.
    std::vector<NavPoint> avoid;
    float avoid_cost = 40;
    // Above 1 the search takes a slightly longer path (at most this factor) for far fewer
    // expanded points: on hilly ground climbs cost more than the straight-line guess, and a search
    // that trusts the guess fully widens over every hill. 1 gives shortest paths.
    float heuristic_weight = 1.5f;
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
// scratch space, which all bots of a map share (searches run one at a time). Owned by the server's
// per-map state and reset with it; a fresh one knows no map until nav_reset. About 6 MiB for a
// 512 x 512 map, plus 20 bytes per point of the largest search budget times 16.
struct BotNav {
    int size_x = 0, size_y = 0, size_z = 0;
    // Per column, x fastest. solid: bit z when the movement step finds cell z solid; stand: bit z
    // when a standing player fits with its feet in z; both all ones while not yet known. stamp and
    // head: the search that last visited the column and its first point there.
    struct Column {
        uint64_t solid = ~0ull, stand = ~0ull;
        uint32_t stamp = 0;
        int32_t head = -1;
    };
    std::vector<Column> columns;
    // Search scratch: the points visited (each column's chained from its head), and the open ones.
    struct Node {
        uint32_t key = 0;
        int32_t next = -1;
        int32_t g = 0; // cost so far in 1/64 blocks
        int32_t parent = -1;
        uint8_t move = 0, closed = 0;
    };
    std::vector<Node> nodes;
    uint32_t stamp = 0;
    // Open points by estimated total cost, a bucket per cost unit in a ring that follows the
    // search; each bucket a stack (last in, first out: the deeper point first, which keeps the
    // search on a straight line across open ground).
    std::vector<std::vector<int32_t>> buckets;
    std::vector<int32_t> buckets_used;
};

void nav_reset(BotNav& nav, const VoxelMap& map);
// After any edit of block (x, y, z), a falling group's blocks included: forgets what the cache
// knew of that column.
void nav_block_changed(BotNav& nav, const VoxelMap& map, int x, int y, int z);
// A* from `from` to `goal`. Points that are not standing places are taken to the nearest one (the
// goal within a few columns). True when the path reaches the goal; otherwise `out` holds the way
// to the reached point nearest to the goal (partial), or no steps when there is no start. The time
// grows with opt.max_expanded (about 0.15 to 0.25 us per point): an unreachable goal spends it all.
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
    int next = 0;        // the step being made
    float step_time = 0; // seconds spent on it
    // The position of the last tick, for the speed: the follower steers by where the player
    // would come to rest, as a walking player slides about two blocks after letting go.
    float last_x = 0, last_y = 0;
    bool has_last = false;
};
enum NavFollowState : uint8_t {
    NAV_FOLLOW_MOVING,
    NAV_FOLLOW_ARRIVED,
    NAV_FOLLOW_STUCK,    // the step takes far longer than it should: plan again, maybe avoiding it
    NAV_FOLLOW_OFF_PATH, // the player is neither where the step starts nor where it ends
};
// What to do this tick. dir_x, dir_y: the horizontal direction to look and walk in (unit length,
// wire axes); look level (a steep look down stops climbing). sneak: hold it, for the fine moves
// into the middle of a column. dig / build: aim at `work` and dig it with the spade / place a
// block there instead of walking.
struct NavControl {
    float dir_x = 1, dir_y = 0;
    bool forward = false, jump = false, crouch = false, sneak = false;
    bool dig = false, build = false;
    NavPoint work;
};
// Seconds after which a step counts as stuck: moves take well under one, block work a few.
constexpr float NAV_STUCK_SECONDS = 2.5f;
// Advances `follow` along `path` for a player at wire position (x, y, z) and says what to press.
// A path without steps is arrived at at once.
NavFollowState nav_follow(NavFollow& follow, const NavPath& path, const VoxelMap& map, float x, float y, float z,
                          bool crouching, bool airborne, float dt, NavControl& out);
