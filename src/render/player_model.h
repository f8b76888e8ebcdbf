#pragma once
// Players drawn from their body-part models, the first-person arms and tool, and the ray test
// against the body-part boxes that finds which part the crosshair is on.
#include "game/player.h"
#include "render/matrix.h"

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
// boxes placed as the third-person model is; true when any was hit. model_matrix is unchanged.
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

// Draws one player; `index` is its slot. Needs the GL context and the models; writes the casing
// ejection point.
void player_render(Player* player, int index);
