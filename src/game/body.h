#pragma once
// A player's body: where each part sits (the pose the renderer draws and the weapons aim at), the
// ray test against the body-part boxes, the spade's animation and where a gun ejects its casing.
// Matrices are cglm's column-major mat4; nothing here touches the renderer's matrices.
#include "game/player.h"

#include <cglm/cglm.h>

#include <cstdint>

// A box in a model's own voxel coordinates; the third axis of each triple is vertical.
struct Hitbox {
    float pivot_x = 0, pivot_y = 0, pivot_z = 0;
    int32_t size_x = 0, size_y = 0, size_z = 0;
    float scale = 1;
};

// Rotates `m` so that the model's +x axis points along (dx, dy, dz). A zero vector turns nothing.
void body_point_to(mat4 m, float dx, float dy, float dz);
// Ray (world space) against the box as `m` places it; touching counts. On a hit, `distance` is the
// entry point's distance measured in model units (world units for a rigid placement), 0 when the
// origin is inside. A singular matrix hits nothing.
[[nodiscard]] bool body_ray_hits_box(mat4 m, const Hitbox& box, const float origin[3], const float direction[3],
                                     float* distance);

// Body-part codes of a hit.
enum { PLAYER_PART_TORSO = 0, PLAYER_PART_HEAD = 1, PLAYER_PART_ARMS = 2, PLAYER_PART_LEGS = 3 };

// Which boxes one ray hit, with the distance of each hit.
struct PlayerModelHit {
    bool head = false, torso = false, leg1 = false, leg2 = false, arms = false;
    float head_distance = 0, torso_distance = 0, leg1_distance = 0, leg2_distance = 0, arms_distance = 0;
};

// The boxes, in the models' own voxel units.
extern const Hitbox PLAYER_BOX_HEAD;
extern const Hitbox PLAYER_BOX_TORSO;
extern const Hitbox PLAYER_BOX_TORSO_CROUCH;
extern const Hitbox PLAYER_BOX_LEG;
extern const Hitbox PLAYER_BOX_LEG_CROUCH;
extern const Hitbox PLAYER_BOX_ARMS;
extern const Hitbox PLAYER_BOX_ARMS_SECOND;

// The spade's animation in degrees (swing about x, turn about y) at time `now`. `local_view`: the
// local player seen through its own eyes, which has its own, sharper swing.
void player_tool_angles(const Player& player, bool local_view, double now, float* swing, float* turn);

// Tests the ray (world space; `direction` need not be unit length) against the player's body-part
// boxes placed as the third-person model is; true when any was hit.
[[nodiscard]] bool player_model_hit(const Player& player, const float origin[3], const float direction[3],
                                    double now, PlayerModelHit* out);
// The nearest part of a hit record: arms first, then each leg, the torso and the head, each
// replacing the choice only when strictly nearer. False (code -1) when nothing was hit.
[[nodiscard]] bool player_hit_nearest(const PlayerModelHit& hit, int* part, float* distance);

// Both of the above as the weapons' hit test takes them (weapon_body_test).
bool player_body_test(const Player& player, const float origin[3], const float direction[3], double now, int* part,
                      float* distance);

// Pieces of the pose, exposed for tests.
// Unit view direction; a zero or broken orientation_shown looks along +x.
Vec3f player_head_direction(const Player& player);
// Walk ramp, -1 .. 1 within one step (unbounded once the step is older than its period).
float player_walk_ramp(const Player& player, double now);
// Forward and sideways speed along the player's heading (both x 4 as the legs use them); 0 for
// an orientation without a horizontal part.
void player_walk_speeds(const Player& player, float* forward, float* sideways);
// The legs' swing in degrees: (about x, about z) of the first leg; the second swings opposite.
void player_leg_angles(const Player& player, double now, float* about_x, float* about_z);

// The sizes of the body parts that place them, in voxels (the models' own, or the boxes').
struct PlayerBodyShape {
    float head_scale = 0.1f, head_pivot_z = 0.5f;
    float torso_size_x = 0, torso_size_z = 0;
    float leg_size_x = 0;
};
// Where each part of the third-person body sits: built once, for drawing and for the hit test
// alike. `height` lifts the body above the eye point. The arms carry the sprint tilt and the
// spade's swing.
struct PlayerBodyPose {
    mat4 head, torso, legs[2], arms;
};
void player_body_pose(const Player& player, double now, float height, const PlayerBodyShape& shape,
                      PlayerBodyPose* out);

// Height of the drawn body above the eye: the local player's own view sits higher.
[[nodiscard]] float player_body_height(const Player& player, bool local);

// Where the arms and the tool in hand are drawn for slot `index`: the third-person pose's arms, or,
// seen through the player's own eyes (`first_person`), the view model with its bob, kick, sprint
// tilt and raise. `eye_y` is the eye height the view model is drawn at.
void player_arms_place(const Player& player, int index, bool first_person, double now, float eye_y, mat4 out);
// The tool's place: the arms' place moved to the hand.
void player_tool_place(const mat4 arms, mat4 out);

// Where a gun held by slot `index` ejects its casing, and the direction it flies, as the player is
// drawn now.
void player_casing_point(const Player& player, int index, double now, Vec3f* position, Vec3f* direction);
