// The player model's maths without a window: spade angles, the walk pose, and the ray test
// against the body-part boxes with the choice of the nearest part.
#include "render/matrix.h"
#include "render/player_model.h"

#include <doctest/doctest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A standing player at (100, 30, 100) facing +x: its boxes lie, in world space, at
//   head  x 99.75 .. 100.35, y 30.80 .. 31.40, z 99.65 .. 100.25
//   torso x 99.85 .. 100.25, y 29.90 .. 30.80, z 99.55 .. 100.35
//   legs  x 99.85 .. 100.35, y 28.75 .. 29.95, z 99.55 .. 99.85 and 100.05 .. 100.35
// and crouched the head drops by 0.05 and the torso and legs fold in.
Player player_at(bool crouch) {
    Player p;
    p.connected = 1;
    p.alive = 1;
    p.team = 0;
    p.tool = TOOL_GUN;
    p.pos = p.eye = {100, 30, 100};
    p.orientation = p.orientation_shown = {1, 0, 0};
    // Position and eye stay at y 30 in both stances, so when the same ray gives a different
    // result, the pose alone caused it.
    p.input = crouch ? PLAYER_INPUT_CROUCH : 0;
    return p;
}

} // namespace

TEST_CASE("spade angles follow the swing and the dig") {
    struct Case {
        int kind;
        float t;
        bool local_view;
        uint8_t buttons;
        float swing, turn;
    } cases[] = {
        {1, 0.3f, true, 0, 0, 0},            // a swing is over after 0.2 s
        {1, 0.1f, true, 0, 45, 0},           // (1 - frac(0.5)) x 90
        {2, 0.2f, true, 0, 30, -11.25f},     // the dig going down
        {2, 0.5f, true, 0, 60, -22.5f},      // held at the bottom
        {2, 0.85f, true, 0, 30, -14.0625f},  // coming back up
        {2, 1.1f, true, 0, 0, 0},            // a dig is over after 1 s
        {0, 0.1f, false, PLAYER_WEAPON_PRIMARY, 30, 0},   // others: a 0 .. 60 triangle at 2.5 Hz
        {0, 0.2f, false, PLAYER_WEAPON_PRIMARY, 60, 0},
        {0, 0.5f, false, PLAYER_WEAPON_SECONDARY, 30, 0}, // at 0.5 Hz while digging
        {0, 0.1f, false, 0, 0, 0},                        // no button, no swing
        {2, 1.1f, false, PLAYER_WEAPON_PRIMARY, 0, 0},
    };
    for(const Case& c : cases) {
        CAPTURE(c.kind);
        CAPTURE(c.t);
        CAPTURE(c.local_view);
        Player p;
        p.spade_mode = (uint8_t)c.kind;
        // The clock passed below is absolute, 10 + t, so t is the time since the action began. By
        // 10 both triangle rates have also finished whole cycles, 25 at 2.5 Hz and 5 at 0.5 Hz, so
        // the phase is the same whether counted from here or from zero.
        p.spade_time = 10;
        p.weapon_input = c.buttons;
        // No case expects -1, so an output left unwritten fails even where 0 is wanted.
        float swing = -1, turn = -1;
        player_tool_angles(p, c.local_view, 10 + c.t, &swing, &turn);
        CHECK(swing == doctest::Approx(c.swing).epsilon(1e-4));
        CHECK(turn == doctest::Approx(c.turn).epsilon(1e-4));
    }
}

// The rays run along an axis, so a hit's distance is the near face minus the start: 99.65 - 90 =
// 9.65 for the head, 99.55 - 90 = 9.55 for the torso. A ray at y 31.37 meets the standing head,
// whose top is at 31.40, but passes over the crouched one at 31.35.
TEST_CASE("the ray test finds head, torso and legs, standing and crouched") {
    struct Case {
        const char* what;
        bool crouch;
        float origin[3];
        float direction[3];
        int part;
        float distance;
    } cases[] = {
        {"head", false, {99.95f, 31.1f, 90}, {0, 0, 1}, PLAYER_PART_HEAD, 9.65f},
        {"top of the head", false, {99.95f, 31.37f, 90}, {0, 0, 1}, PLAYER_PART_HEAD, 9.65f},
        {"torso", false, {99.95f, 30.3f, 90}, {0, 0, 1}, PLAYER_PART_TORSO, 9.55f},
        {"leg", false, {99.95f, 29.5f, 90}, {0, 0, 1}, PLAYER_PART_LEGS, 9.55f},
        {"between the legs", false, {90, 29.5f, 99.95f}, {1, 0, 0}, -1, 0},
        {"looking away", false, {99.95f, 30.3f, 90}, {0, 0, -1}, -1, 0},
        {"over the crouched head", true, {99.95f, 31.37f, 90}, {0, 0, 1}, -1, 0},
        {"crouched torso", true, {99.95f, 30.6f, 90}, {0, 0, 1}, PLAYER_PART_TORSO, 9.55f},
        {"crouched leg", true, {99.95f, 29.9f, 90}, {0, 0, 1}, PLAYER_PART_LEGS, 9.55f},
        {"arms in front", false, {100.5f, 30.4f, 90}, {0, 0, 1}, PLAYER_PART_ARMS, 10.35f},
    };
    for(const Case& c : cases) {
        INFO(c.what);
        Player p = player_at(c.crouch);
        PlayerModelHit hit;
        bool any = player_model_hit(p, c.origin, c.direction, 0, &hit);
        // A miss must give neither 7 nor 0, so the checks show that part -1 and distance FLT_MAX
        // are written even when nothing is hit.
        int part = 7;
        float distance = 0;
        bool chosen = player_hit_nearest(hit, &part, &distance);
        CHECK(any == (c.part >= 0));
        CHECK(chosen == any);
        CHECK(part == c.part);
        if(c.part >= 0)
            CHECK(distance == doctest::Approx(c.distance).epsilon(1e-3));
        else
            CHECK(distance == FLT_MAX);
    }
}

// The ties pin down the precedence: arms and legs each keep a tie with the torso, and the torso
// keeps one with the head. Searching the parts in another order could change the part reported at
// equal distances.
TEST_CASE("the nearest part replaces the choice only when strictly nearer") {
    struct Case {
        const char* what;
        PlayerModelHit hit;
        int part;
    };
    // Sets only leg2 of the two legs. leg1 keeps its default, which must mean no hit, or it could
    // win a case meant for another part.
    auto make = [](bool head, float hd, bool torso, float td, bool leg, float ld, bool arms, float ad) {
        PlayerModelHit h;
        h.head = head, h.head_distance = hd;
        h.torso = torso, h.torso_distance = td;
        h.leg2 = leg, h.leg2_distance = ld;
        h.arms = arms, h.arms_distance = ad;
        return h;
    };
    Case cases[] = {
        {"arms and torso tie: arms stay", make(false, 0, true, 5, false, 0, true, 5), PLAYER_PART_ARMS},
        {"torso and head tie: torso stays", make(true, 5, true, 5, false, 0, false, 0), PLAYER_PART_TORSO},
        {"leg and torso tie: legs stay", make(false, 0, true, 5, true, 5, false, 0), PLAYER_PART_LEGS},
        {"head nearer", make(true, 4.9f, true, 5, true, 5, true, 5), PLAYER_PART_HEAD},
        {"a far arm loses to a leg", make(false, 0, false, 0, true, 6, true, 7), PLAYER_PART_LEGS},
    };
    for(const Case& c : cases) {
        INFO(c.what);
        int part = -1;
        float distance = 0;
        REQUIRE(player_hit_nearest(c.hit, &part, &distance));
        CHECK(part == c.part);
    }
}

TEST_CASE("the ray test leaves the model matrix as it found it") {
    glm_mat4_identity(model_matrix);
    vec3 shift = {3, 4, 5};
    // A translation rather than the identity, so that a ray test which resets the matrix instead
    // of restoring it is caught.
    glm_translate(model_matrix, shift);
    mat4 before;
    glm_mat4_copy(model_matrix, before);
    int depth = matrix_stack_depth;
    Player p = player_at(false);
    p.tool = TOOL_SPADE;
    p.weapon_input = PLAYER_WEAPON_PRIMARY;
    const float origin[3] = {99.95f, 30.3f, 90}, direction[3] = {0, 0, 1};
    PlayerModelHit hit;
    // The ray is in world space and must hit despite the shift: were the boxes moved by (3, 4, 5),
    // the torso would start at x 102.85 and a ray at x 99.95 would miss.
    CHECK(player_model_hit(p, origin, direction, 1, &hit));
    // Compared byte for byte, so undoing the transforms with their inverses would not be enough if
    // it left rounding errors.
    CHECK(memcmp(before, model_matrix, sizeof(mat4)) == 0);
    CHECK(matrix_stack_depth == depth);
    glm_mat4_identity(model_matrix);
}

// The swing depends on the velocity relative to the heading: moving along +x is running ahead when
// facing +x but strafing when facing -z. Looking straight up leaves no horizontal part to
// normalise, and the angles must still be finite.
TEST_CASE("legs swing about x when running ahead and about z when strafing, facing any way") {
    struct Case {
        Vec3f orientation, velocity;
        bool about_x, about_z;
    } cases[] = {
        {{1, 0, 0}, {0.2f, 0, 0}, true, false},
        {{0, 0, 1}, {0, 0, 0.2f}, true, false},   // facing exactly along z
        {{0, 0, -1}, {0.2f, 0, 0}, false, true},  // strafing while facing along z
        {{1, 0, 0}, {0, 0, -0.2f}, false, true},
        {{0, 1, 0}, {0.2f, 0, 0.2f}, false, false}, // looking straight up: no heading
    };
    for(const Case& c : cases) {
        Player p = player_at(false);
        p.orientation = p.orientation_shown = c.orientation;
        p.velocity = c.velocity;
        p.step_time = 0;
        p.step_phase = 1;
        float ax = NAN, az = NAN;
        player_leg_angles(p, 0.4, &ax, &az); // ramp 0.6
        CHECK(std::isfinite(ax));
        CHECK(std::isfinite(az));
        // A size above 1 counts as a swing, which leaves room for rounding on the axis at rest.
        // Comparing with the flag checks both that the right axis moves and that the other does
        // not.
        CHECK((std::fabs(ax) > 1) == c.about_x);
        CHECK((std::fabs(az) > 1) == c.about_z);
        // The hit test of such a pose is finite as well.
        const float origin[3] = {99.95f, 29.5f, 90}, direction[3] = {0, 0, 1};
        PlayerModelHit hit;
        (void)player_model_hit(p, origin, direction, 0.4, &hit);
        // Checked whether or not the leg was hit: a NaN distance compares false with everything
        // and would upset the choice of the nearest part.
        CHECK(std::isfinite(hit.leg1_distance));
        CHECK(std::isfinite(hit.leg2_distance));
    }
}

TEST_CASE("a zero view direction looks along +x instead of breaking the pose") {
    Player p = player_at(false);
    p.orientation_shown = {0, 0, 0};
    Vec3f d = player_head_direction(p);
    CHECK(d.x == 1);
    CHECK(d.y == 0);
    CHECK(d.z == 0);
    // NaN needs its own case because it compares false with everything: a guard such as length <
    // limit would catch the zero vector but let NaN through.
    p.orientation_shown = {NAN, 0, 0};
    CHECK(player_head_direction(p).x == 1);
}
